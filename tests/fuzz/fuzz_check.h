// What the fuzz targets share: a property check that fails the run whatever
// the build type (NDEBUG leaves it in), and the input read as UTF-16 text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__,        \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// The input as little-endian UTF-16 code units, any of them (lone
// surrogates and zeros included); an odd last byte is dropped.
inline std::u16string Utf16Units(const uint8_t *data, size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    return text;
}

// Takes values off the front of the input; past its end every value is 0.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T> T Take() {
        T value{};
        const size_t count = std::min(sizeof value, size_);
        std::memcpy(&value, data_, count);
        data_ += count;
        size_ -= count;
        return value;
    }
    // A number from 0 to `limit`, both included.
    unsigned TakeUpTo(unsigned limit) { return Take<uint16_t>() % (limit + 1); }

    void Skip(size_t count) {
        count = std::min(count, size_);
        data_ += count;
        size_ -= count;
    }
    const uint8_t *Rest() const { return data_; }
    size_t RestSize() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

} // namespace fuzz
