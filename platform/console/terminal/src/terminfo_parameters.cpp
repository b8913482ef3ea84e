// A parameterized terminfo string with its parameters put in, as
// terminfo(5) describes the % codes: a stack machine over integers, with
// printf-style output, variables and an if-then-else.
#include "console/terminfo_description.h"

#include <cctype>
#include <cstdio>

namespace console::terminfo {

namespace {

constexpr int kStackDepth = 32;

// The static variables (%PA ... %gZ) keep their values from one string to
// the next; the dynamic ones (%Pa ... %gz) are the string's own.
int staticVariables[26];

// After a false %t or a %e met while doing the then-part: on past the
// matching %e (when `toElse`) or %;, nested conditionals skipped whole.
const char *SkipConditional(const char *s, bool toElse) {
    int level = 0;
    while (*s != '\0') {
        if (*s++ != '%')
            continue;
        char c = *s;
        if (c == '\0')
            break;
        ++s;
        if (c == '?')
            ++level;
        else if (c == ';' && level-- == 0)
            return s;
        else if (c == 'e' && level == 0 && toElse)
            return s;
    }
    return s;
}

// A number in plain decimal, as "%d" writes it, without the C library's
// formatter: nearly every number a description asks for is one.
void AppendDecimal(int value, std::string *out) {
    char digits[12];
    size_t length = 0;
    long long n = value;
    const bool negative = n < 0;
    if (negative)
        n = -n;
    do {
        digits[length++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (negative)
        out->push_back('-');
    while (length > 0)
        out->push_back(digits[--length]);
}

} // namespace

std::string Parameterized(const char *cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7,
                          int p8, int p9) {
    std::string out;
    if (cap == nullptr)
        return out;
    int params[9] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
    int dynamicVariables[26] = {};
    int stack[kStackDepth];
    int depth = 0;
    auto push = [&](int v) {
        if (depth < kStackDepth)
            stack[depth++] = v;
    };
    auto pop = [&] { return depth > 0 ? stack[--depth] : 0; };

    const char *s = cap;
    while (*s != '\0') {
        if (*s != '%') {
            // Plain text up to the next code, appended at once.
            const char *text = s;
            while (*s != '\0' && *s != '%')
                ++s;
            out.append(text, size_t(s - text));
            continue;
        }
        ++s;
        const char c = *s;
        if (c == '\0')
            break;
        ++s;
        switch (c) {
        case '%':
            out += '%';
            break;
        case 'c': {
            // A NUL cannot be sent within a string: it goes as 0200.
            int v = pop();
            out += v == 0 ? '\200' : char(v);
            break;
        }
        case 'p':
            if (*s >= '1' && *s <= '9')
                push(params[*s - '1']);
            if (*s != '\0')
                ++s;
            break;
        case 'P':
        case 'g': {
            int *slot = std::islower(static_cast<unsigned char>(*s))   ? &dynamicVariables[*s - 'a']
                        : std::isupper(static_cast<unsigned char>(*s)) ? &staticVariables[*s - 'A']
                                                                       : nullptr;
            if (slot != nullptr) {
                if (c == 'P')
                    *slot = pop();
                else
                    push(*slot);
            }
            if (*s != '\0')
                ++s;
            break;
        }
        case '\'':
            if (*s != '\0') {
                push(static_cast<unsigned char>(*s));
                ++s;
            }
            if (*s == '\'')
                ++s;
            break;
        case '{': {
            int v = 0;
            bool negative = *s == '-';
            if (negative)
                ++s;
            for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
                v = v * 10 + (*s - '0');
            if (*s == '}')
                ++s;
            push(negative ? -v : v);
            break;
        }
        case 'l':
            // The length of a string parameter; the console has none.
            pop();
            push(0);
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case 'm':
        case '&':
        case '|':
        case '^':
        case '=':
        case '<':
        case '>':
        case 'A':
        case 'O': {
            int b = pop(), a = pop();
            switch (c) {
            case '+':
                push(a + b);
                break;
            case '-':
                push(a - b);
                break;
            case '*':
                push(a * b);
                break;
            case '/':
                push(b != 0 ? a / b : 0);
                break;
            case 'm':
                push(b != 0 ? a % b : 0);
                break;
            case '&':
                push(a & b);
                break;
            case '|':
                push(a | b);
                break;
            case '^':
                push(a ^ b);
                break;
            case '=':
                push(a == b);
                break;
            case '<':
                push(a < b);
                break;
            case '>':
                push(a > b);
                break;
            case 'A':
                push(a && b);
                break;
            case 'O':
                push(a || b);
                break;
            }
            break;
        }
        case '!':
            push(!pop());
            break;
        case '~':
            push(~pop());
            break;
        case 'i':
            // Counted from one: the first two parameters.
            ++params[0];
            ++params[1];
            break;
        case '?':
        case ';':
            break;
        case 't':
            if (pop() == 0)
                s = SkipConditional(s, true);
            break;
        case 'e':
            s = SkipConditional(s, false);
            break;
        default: {
            // %[[:]flags][width[.precision]][doxXs], as printf has it.
            const char *code = s - 1;
            if (*code == ':')
                ++code;
            std::string format = "%";
            while (*code == '-' || *code == '+' || *code == '#' || *code == ' ')
                format += *code++;
            while (std::isdigit(static_cast<unsigned char>(*code)) || *code == '.')
                format += *code++;
            char conversion = *code;
            if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
                conversion != 's')
                break; // not a code: dropped
            s = code + 1;
            format += conversion == 's' ? 'd' : conversion;
            if (format == "%d") {
                AppendDecimal(pop(), &out);
                break;
            }
            char number[64];
            int n = std::snprintf(number, sizeof number, format.c_str(), pop());
            if (n > 0)
                out.append(number, size_t(n) < sizeof number ? size_t(n) : sizeof number - 1);
            break;
        }
        }
    }
    return out;
}

} // namespace console::terminfo
