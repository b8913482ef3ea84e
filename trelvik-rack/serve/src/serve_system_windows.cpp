// serve's loop on Windows: WSAPoll, a loopback datagram socket that wakes
// it (the console control handler and the log's writer send it a byte),
// Winsock's calls and errors, and stderr written by a thread of its own
// from a bounded buffer, since a pipe handle cannot be written without
// blocking. The serial line is serial_line_windows.cpp's.
#include "serve_system.h"

#include "system_facts.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace rack_tool {

namespace {

constexpr DWORD kNoStop = ~DWORD{0};
std::atomic<DWORD> stopEvent{kNoStop};
SOCKET wakeSocket = INVALID_SOCKET;

void wakeLoop() {
    const char byte = 0;
    send(wakeSocket, &byte, 1, 0);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopEvent = event;
    wakeLoop();
    return TRUE;
}

const char *eventName(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        return "Ctrl-C";
    case CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    default:
        return "the console closing";
    }
}

std::string socketErrorText(int error) {
    return rack::system::errorText(rack::system::win32Error(static_cast<DWORD>(error)));
}

// Non-blocking, and not handed to child processes.
void prepare(SOCKET socket) {
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

Transfer transferred(int result, bool receiving) {
    Transfer transfer;
    if (result > 0) {
        transfer.bytes = static_cast<size_t>(result);
        return transfer;
    }
    if (result == 0) {
        transfer.outcome = receiving ? Transfer::Ended : Transfer::WouldBlock;
        return transfer;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
        transfer.outcome = Transfer::WouldBlock;
    } else if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN) {
        transfer.outcome = Transfer::Reset;
    } else {
        transfer.outcome = Transfer::Failed;
        transfer.error = socketErrorText(error);
    }
    return transfer;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

} // namespace

bool startServeSystem(std::string &error) {
    WSADATA data;
    if (int failure = WSAStartup(MAKEWORD(2, 2), &data)) {
        error = socketErrorText(failure);
        return false;
    }
    // Bound to loopback and connected to itself: a byte sent is a byte the
    // loop's WSAPoll sees.
    wakeSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof self;
    if (wakeSocket == INVALID_SOCKET ||
        bind(wakeSocket, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
        getsockname(wakeSocket, reinterpret_cast<sockaddr *>(&self), &size) != 0 ||
        connect(wakeSocket, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
        error = lastSocketError();
        return false;
    }
    prepare(wakeSocket);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return true;
}

Pollable wakePollable() {
    return wakeSocket;
}

std::string takeWake() {
    char bytes[64];
    while (recv(wakeSocket, bytes, sizeof bytes, 0) > 0) {
    }
    const DWORD event = stopEvent;
    return event == kNoStop ? std::string() : eventName(event);
}

std::string lastSocketError() {
    return socketErrorText(WSAGetLastError());
}

Socket listenOn(const rack::LinkSpec &address, int backlog, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (int failure = getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(),
                                  &hints, &found)) {
        error = socketErrorText(failure);
        return kNoSocket;
    }
    SOCKET listener = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // No other program may take the same port while this one listens.
    BOOL exclusive = TRUE;
    bool listening =
        listener != INVALID_SOCKET &&
        setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&exclusive), sizeof exclusive) == 0 &&
        bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
        ::listen(listener, backlog) == 0;
    freeaddrinfo(found);
    if (!listening) {
        error = lastSocketError();
        if (listener != INVALID_SOCKET)
            closesocket(listener);
        return kNoSocket;
    }
    prepare(listener);
    return listener;
}

sockaddr_storage localAddress(Socket socket) {
    sockaddr_storage bound{};
    int size = sizeof bound;
    getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &size);
    return bound;
}

Socket acceptOne(Socket listener, sockaddr_storage &peer) {
    int size = sizeof peer;
    SOCKET socket = accept(listener, reinterpret_cast<sockaddr *>(&peer), &size);
    if (socket != INVALID_SOCKET)
        prepare(socket);
    return socket;
}

Transfer receiveSome(Socket socket, uint8_t *bytes, size_t size) {
    return transferred(recv(socket, reinterpret_cast<char *>(bytes), static_cast<int>(size), 0),
                       true);
}

Transfer sendSome(Socket socket, const uint8_t *bytes, size_t size) {
    return transferred(
        send(socket, reinterpret_cast<const char *>(bytes), static_cast<int>(size), 0), false);
}

void closeSocket(Socket socket) {
    closesocket(socket);
}

// WSAPoll takes no entry without a socket: those are left out, and their
// indexes never ready.
struct Poller::Entries {
    std::vector<WSAPOLLFD> polled;
    std::vector<size_t> at; // each index's place in `polled`, or kAbsent
    static constexpr size_t kAbsent = ~size_t{0};
};

Poller::Poller() : entries_(std::make_unique<Entries>()) {}
Poller::~Poller() = default;

void Poller::clear() {
    entries_->polled.clear();
    entries_->at.clear();
}

size_t Poller::add(Pollable pollable, bool read, bool write) {
    if (pollable == kNoPollable) {
        entries_->at.push_back(Entries::kAbsent);
    } else {
        const SHORT events = static_cast<SHORT>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
        entries_->at.push_back(entries_->polled.size());
        entries_->polled.push_back({pollable, events, 0});
    }
    return entries_->at.size() - 1;
}

int Poller::wait(std::chrono::microseconds wait, std::string &error) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    int ready = WSAPoll(entries_->polled.data(), static_cast<ULONG>(entries_->polled.size()),
                        static_cast<INT>(milliseconds.count()));
    if (ready == SOCKET_ERROR) {
        error = "WSAPoll: " + lastSocketError();
        return -1;
    }
    return ready;
}

Ready Poller::ready(size_t index) const {
    Ready ready;
    const size_t at = entries_->at[index];
    if (at == Entries::kAbsent)
        return ready;
    const SHORT events = entries_->polled[at].revents;
    ready.readable = events & (POLLRDNORM | POLLRDBAND);
    ready.writable = events & POLLWRNORM;
    ready.hungUp = events & (POLLHUP | POLLERR);
    ready.invalid = events & POLLNVAL;
    return ready;
}

// The loop hands the writer what fits in `kRoom`; the writer thread writes
// it to stderr, blocking there as long as stderr is full, and wakes the loop
// when it has room again for what the loop could not hand it.
struct LogOutput::Writer {
    static constexpr size_t kRoom = 4096;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed; // bytes came, or were written
    std::string queued;
    size_t writing = 0;  // bytes the thread is writing now
    bool wanted = false; // the loop found no room
    bool failed = false; // stderr is gone: nothing is taken any more
    bool stopping = false;

    size_t room() const { return kRoom - std::min(kRoom, queued.size() + writing); }

    static DWORD WINAPI run(void *self) {
        static_cast<Writer *>(self)->write();
        return 0;
    }

    void write() {
        EnterCriticalSection(&lock);
        for (;;) {
            while (queued.empty() && !stopping)
                SleepConditionVariableCS(&changed, &lock, INFINITE);
            if (queued.empty())
                break;
            std::string chunk;
            chunk.swap(queued);
            writing = chunk.size();
            LeaveCriticalSection(&lock);
            bool written = true;
            for (size_t at = 0; written && at < chunk.size();) {
                DWORD took = 0;
                written = WriteFile(output, chunk.data() + at,
                                    static_cast<DWORD>(chunk.size() - at), &took, nullptr) &&
                          took > 0;
                at += took;
            }
            EnterCriticalSection(&lock);
            writing = 0;
            failed = failed || !written;
            if (wanted) {
                wanted = false;
                wakeLoop();
            }
            WakeAllConditionVariable(&changed);
        }
        LeaveCriticalSection(&lock);
    }
};

LogOutput::LogOutput() : writer_(std::make_unique<Writer>()) {
    InitializeCriticalSection(&writer_->lock);
    InitializeConditionVariable(&writer_->changed);
    writer_->output = GetStdHandle(STD_ERROR_HANDLE);
    if (writer_->output && writer_->output != INVALID_HANDLE_VALUE)
        writer_->thread = CreateThread(nullptr, 0, Writer::run, writer_.get(), 0, nullptr);
    writer_->failed = !writer_->thread;
}

LogOutput::~LogOutput() {
    if (!writer_->thread)
        return;
    EnterCriticalSection(&writer_->lock);
    writer_->stopping = true;
    WakeAllConditionVariable(&writer_->changed);
    LeaveCriticalSection(&writer_->lock);
    // What it holds (why the server stopped) is worth a short wait; a writer
    // blocked on a stderr nobody reads never returns, and is left to the
    // process's end, with what it writes from.
    if (WaitForSingleObject(writer_->thread, 1000) != WAIT_OBJECT_0) {
        writer_.release();
        return;
    }
    CloseHandle(writer_->thread);
    DeleteCriticalSection(&writer_->lock);
}

size_t LogOutput::write(const char *bytes, size_t size) {
    EnterCriticalSection(&writer_->lock);
    const size_t taken = writer_->failed ? 0 : std::min(size, writer_->room());
    writer_->queued.append(bytes, taken);
    writer_->wanted = writer_->wanted || (taken < size && !writer_->failed);
    if (taken > 0)
        WakeAllConditionVariable(&writer_->changed);
    LeaveCriticalSection(&writer_->lock);
    return taken;
}

Pollable LogOutput::pollable() const {
    return kNoPollable;
}

bool LogOutput::waitForRoom(std::chrono::milliseconds wait) {
    EnterCriticalSection(&writer_->lock);
    if (writer_->room() == 0 && !writer_->failed)
        SleepConditionVariableCS(&writer_->changed, &writer_->lock,
                                 static_cast<DWORD>(std::max<long long>(wait.count(), 0)));
    const bool room = writer_->room() > 0 && !writer_->failed;
    LeaveCriticalSection(&writer_->lock);
    return room;
}

std::string localTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::optional<std::tm> local = rack::system::localTime(seconds);
    if (!local)
        return "?";
    // The C runtime's %z names the zone rather than giving its offset.
    const long long localSeconds =
        daysFromCivil(local->tm_year + 1900LL, static_cast<unsigned>(local->tm_mon + 1),
                      static_cast<unsigned>(local->tm_mday)) *
            86400 +
        local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
    const long long offset = (localSeconds - static_cast<long long>(seconds)) / 60;
    const long long magnitude = offset < 0 ? -offset : offset;
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &*local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%c%02lld:%02lld", date,
                  static_cast<long long>(milliseconds), offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

} // namespace rack_tool
