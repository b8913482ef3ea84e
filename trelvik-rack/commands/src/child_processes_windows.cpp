#include "child_processes.h"

#include "file_system.h"

#include <algorithm>

#include <windows.h>

namespace rack_tool {

namespace {

// One argument as the C runtime splits a command line: quoted, each run of
// backslashes before a quote (or the closing one) doubled.
std::wstring quoted(const std::wstring &argument) {
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

} // namespace

ChildProcesses::~ChildProcesses() {
    for (const Child &child : running_) {
        WaitForSingleObject(reinterpret_cast<HANDLE>(child.process), INFINITE);
        CloseHandle(reinterpret_cast<HANDLE>(child.process));
    }
}

bool ChildProcesses::start(const std::vector<std::string> &arguments) {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return false;
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    std::wstring line = quoted(program);
    for (const std::string &argument : arguments)
        line += L" " + quoted(rack::fs::wide(argument));
    // The standard handles are given on, a pipe or a file as well as the
    // console; without a console of its own the child shares this one, and
    // a Ctrl-C there reaches it as it reaches this process.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE *const standard[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < 3; ++i) {
        *standard[i] = GetStdHandle(names[i]);
        if (*standard[i] && *standard[i] != INVALID_HANDLE_VALUE)
            SetHandleInformation(*standard[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    running_.push_back({reinterpret_cast<intptr_t>(process.hProcess), -1});
    return true;
}

bool ChildProcesses::ended(const Child &child) {
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(child.process), 0) == WAIT_TIMEOUT)
        return false;
    CloseHandle(reinterpret_cast<HANDLE>(child.process));
    return true;
}

// The signal handler only sets a flag: the wait ends at the first child's
// end or after a while, and the caller looks at the flag.
void ChildProcesses::waitForAnEnd(bool) {
    constexpr DWORD kLookEveryMilliseconds = 20;
    std::vector<HANDLE> processes;
    for (const Child &child : running_)
        processes.push_back(reinterpret_cast<HANDLE>(child.process));
    // At most MAXIMUM_WAIT_OBJECTS at once; one of the first ending is
    // enough to look again.
    WaitForMultipleObjects(
        static_cast<DWORD>(std::min<size_t>(processes.size(), MAXIMUM_WAIT_OBJECTS)),
        processes.data(), FALSE, kLookEveryMilliseconds);
}

// Only Ctrl-C reaches a Windows process as a signal, and the console gave
// it to every child already: nothing is passed on.
void ChildProcesses::passOn(int) {}

} // namespace rack_tool
