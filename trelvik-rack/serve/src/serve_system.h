// What serve's loop asks of the system it runs on, each system answering in
// a file of its own (serve_system_posix.cpp, serve_system_windows.cpp): the
// stop signal, polling, the socket calls and their errors, the serial line,
// and stderr written without blocking. Everything above this is one loop.
#pragma once

#ifdef _WIN32
#include <winsock2.h> // ahead of windows.h, which would bring the older winsock.h
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "link_text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rack_tool {

// What the loop waits on: a socket, and on POSIX any descriptor.
#ifdef _WIN32
using Pollable = SOCKET;
inline constexpr Pollable kNoPollable = INVALID_SOCKET;
#else
using Pollable = int;
inline constexpr Pollable kNoPollable = -1;
#endif
using Socket = Pollable;
inline constexpr Socket kNoSocket = kNoPollable;

// What one read or write came to.
struct Transfer {
    enum Outcome {
        Moved,      // `bytes` moved
        WouldBlock, // nothing now: the other side is not ready
        Ended,      // the peer finished sending, or the device hung up
        Reset,      // the peer went away, not worth a line
        Failed,     // `error` gives the system's words
    };
    Outcome outcome = Moved;
    size_t bytes = 0;
    std::string error;
};

// The stop signal (SIGINT and SIGTERM; Ctrl-C, Ctrl-Break and the console
// closing) and whatever else wakes the loop from outside it, all through
// one pollable. False, with the system's words, when it cannot be set up.
bool startServeSystem(std::string &error);
Pollable wakePollable();
// After the wake pollable was readable: empties it, and says what stopped
// the server ("Terminated", "Ctrl-C"), or nothing when no stop came.
std::string takeWake();

// The system's words for the last socket call's failure.
std::string lastSocketError();

// A listening socket at the address, non-blocking and not inherited by child
// processes; kNoSocket with the system's words when it cannot listen.
Socket listenOn(const rack::LinkSpec &address, int backlog, std::string &error);
sockaddr_storage localAddress(Socket socket);
// A waiting connection, non-blocking and not inherited; kNoSocket when none
// waits.
Socket acceptOne(Socket listener, sockaddr_storage &peer);
Transfer receiveSome(Socket socket, uint8_t *bytes, size_t size);
Transfer sendSome(Socket socket, const uint8_t *bytes, size_t size);
void closeSocket(Socket socket);

// Which way a polled entry is ready.
struct Ready {
    bool readable = false;
    bool writable = false;
    bool hungUp = false; // hung up, or an error is pending on it
    bool invalid = false;
    bool any() const { return readable || writable || hungUp || invalid; }
};

class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller &) = delete;
    Poller &operator=(const Poller &) = delete;

    void clear();
    // Its index for ready(); an entry for kNoPollable is never ready.
    size_t add(Pollable pollable, bool read, bool write);
    // Waits until an entry is ready or `wait` has passed: how many are
    // ready, or -1 with the system's words.
    int wait(std::chrono::microseconds wait, std::string &error);
    Ready ready(size_t index) const;

private:
    struct Entries;
    std::unique_ptr<Entries> entries_;
};

// The serial line an RTU server answers on, set as the settings say,
// non-blocking.
class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // False, with the system's words, when the device cannot be had.
    bool open(const rack::LinkSpec &settings, std::string &error);
    void close();
    bool isOpen() const;
    // Readable when bytes came, writable when the line takes more.
    Pollable pollable() const;
    Transfer read(uint8_t *bytes, size_t size);
    Transfer write(const uint8_t *bytes, size_t size);

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

// stderr as serve's log writes it: never blocking the loop.
class LogOutput {
public:
    LogOutput();
    ~LogOutput();
    LogOutput(const LogOutput &) = delete;
    LogOutput &operator=(const LogOutput &) = delete;

    // What stderr takes of the bytes at once: 0 when it takes none now.
    size_t write(const char *bytes, size_t size);
    // To be polled for writing while bytes wait; kNoPollable where the loop
    // is woken through the wake pollable instead.
    Pollable pollable() const;
    // Waits at most `wait` for stderr to take more; false when it did not.
    bool waitForRoom(std::chrono::milliseconds wait);

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

// The local time, ISO 8601 to the millisecond with its offset:
// "2026-12-26T01:02:03.456+01:00".
std::string localTimestamp();

} // namespace rack_tool
