// Copies of this tool started beside it, each with arguments of its own,
// waited for together: a signal that reaches this process while it waits
// reaches them too, so that each puts back what it moved before it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rack_tool {

class ChildProcesses {
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;
    // Those still running are waited for.
    ~ChildProcesses();

    // Starts this program with `arguments` (without the program's name),
    // sharing its standard input, output and error; false when it cannot.
    bool start(const std::vector<std::string> &arguments);
    size_t running() const { return running_.size(); }
    // Waits until a child has ended, or none is running. A signal noted
    // meanwhile is passed on to those still running, and once they all
    // ended, Interrupted is thrown.
    void waitForSome();
    // The same, until every child has ended.
    void waitForAll();

private:
    struct Child {
        intptr_t process; // its pid, or its handle on Windows
        int endWatch;     // readable once it ended (a pidfd); -1: none
    };
    // True once the child ended.
    bool ended(const Child &child);
    // Waits until a child may have ended, or a signal came while
    // `listenForSignals`.
    void waitForAnEnd(bool listenForSignals);
    void passOn(int signal);

    std::vector<Child> running_;
};

} // namespace rack_tool
