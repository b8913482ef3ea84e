// serve's loop on POSIX: ppoll, a self-pipe the signal handler writes the
// signal's number into, libmodbus for listening and for setting up the
// serial line, and stderr made non-blocking while the log lives.
#include "serve_system.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace rack_tool {

namespace {

int wakePipe[2] = {-1, -1};

void onSignal(int signal) {
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &number, 1);
}

void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A read or write's result as the loop wants it; EINTR is the caller's.
Transfer transferred(ssize_t result, bool hungUpOnNothing) {
    Transfer transfer;
    if (result > 0) {
        transfer.bytes = static_cast<size_t>(result);
    } else if (result == 0) {
        transfer.outcome = hungUpOnNothing ? Transfer::Ended : Transfer::WouldBlock;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        transfer.outcome = Transfer::WouldBlock;
    } else if (errno == ECONNRESET || errno == EPIPE) {
        transfer.outcome = Transfer::Reset;
    } else {
        transfer.outcome = Transfer::Failed;
        transfer.error = std::strerror(errno);
    }
    return transfer;
}

} // namespace

bool startServeSystem(std::string &error) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

Pollable wakePollable() {
    return wakePipe[0];
}

std::string takeWake() {
    unsigned char number = 0;
    if (read(wakePipe[0], &number, 1) == 1)
        return strsignal(number);
    return {};
}

std::string lastSocketError() {
    return std::strerror(errno);
}

Socket listenOn(const rack::LinkSpec &address, int backlog, std::string &error) {
    modbus_t *tcp = modbus_new_tcp_pi(address.host.c_str(), std::to_string(address.port).c_str());
    int fd = tcp ? modbus_tcp_pi_listen(tcp, backlog) : -1;
    const int failure = errno;
    // The context is for listening alone: the socket outlives it.
    if (tcp)
        modbus_free(tcp);
    if (fd < 0) {
        error = std::strerror(failure);
        return kNoSocket;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    setNonBlocking(fd);
    return fd;
}

sockaddr_storage localAddress(Socket socket) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &size);
    return bound;
}

Socket acceptOne(Socket listener, sockaddr_storage &peer) {
    socklen_t size = sizeof peer;
    int fd =
        accept4(listener, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return fd < 0 ? kNoSocket : fd;
}

Transfer receiveSome(Socket socket, uint8_t *bytes, size_t size) {
    return transferred(recv(socket, bytes, size, MSG_DONTWAIT), true);
}

Transfer sendSome(Socket socket, const uint8_t *bytes, size_t size) {
    ssize_t sent;
    do
        sent = send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return transferred(sent, false);
}

void closeSocket(Socket socket) {
    close(socket);
}

struct Poller::Entries {
    std::vector<pollfd> polled;
};

Poller::Poller() : entries_(std::make_unique<Entries>()) {}
Poller::~Poller() = default;

void Poller::clear() {
    entries_->polled.clear();
}

size_t Poller::add(Pollable pollable, bool read, bool write) {
    // poll skips a negative descriptor: its entry is never ready.
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    entries_->polled.push_back({pollable, events, 0});
    return entries_->polled.size() - 1;
}

int Poller::wait(std::chrono::microseconds wait, std::string &error) {
    std::vector<pollfd> &polled = entries_->polled;
    const timespec timeout = {static_cast<time_t>(wait.count() / 1000000),
                              static_cast<long>(wait.count() % 1000000 * 1000)};
    int ready = ppoll(polled.data(), polled.size(), &timeout, nullptr);
    if (ready < 0 && errno == EINTR)
        return 0; // a signal: its byte waits in the wake pipe
    if (ready < 0)
        error = std::string("poll: ") + std::strerror(errno);
    return ready;
}

Ready Poller::ready(size_t index) const {
    const short events = entries_->polled[index].revents;
    Ready ready;
    ready.readable = events & POLLIN;
    ready.writable = events & POLLOUT;
    ready.hungUp = events & (POLLHUP | POLLERR);
    ready.invalid = events & POLLNVAL;
    return ready;
}

// libmodbus sets the line up (termios, and RS-485 where asked); the loop
// reads and writes its descriptor itself.
struct SerialLine::Device {
    modbus_t *context = nullptr;
    int fd = -1;
};

SerialLine::SerialLine() : device_(std::make_unique<Device>()) {}

SerialLine::~SerialLine() {
    close();
}

bool SerialLine::open(const rack::LinkSpec &settings, std::string &error) {
    close();
    modbus_t *context = modbus_new_rtu(settings.device.c_str(), settings.baud, settings.parity,
                                       settings.dataBits, settings.stopBits);
    if (!context || modbus_connect(context) != 0) {
        error = std::strerror(errno);
        if (context)
            modbus_free(context);
        return false;
    }
    device_->context = context;
    device_->fd = modbus_get_socket(context);
    fcntl(device_->fd, F_SETFD, FD_CLOEXEC);
    setNonBlocking(device_->fd);
    return true;
}

void SerialLine::close() {
    if (!device_->context)
        return;
    modbus_close(device_->context);
    modbus_free(device_->context);
    device_->context = nullptr;
    device_->fd = -1;
}

bool SerialLine::isOpen() const {
    return device_->context != nullptr;
}

Pollable SerialLine::pollable() const {
    return device_->fd;
}

Transfer SerialLine::read(uint8_t *bytes, size_t size) {
    Transfer transfer = transferred(::read(device_->fd, bytes, size), true);
    // A line has no peer to reset it: whatever went wrong is worth a line.
    if (transfer.outcome == Transfer::Reset) {
        transfer.outcome = Transfer::Failed;
        transfer.error = std::strerror(errno);
    }
    return transfer;
}

Transfer SerialLine::write(const uint8_t *bytes, size_t size) {
    ssize_t written;
    do
        written = ::write(device_->fd, bytes, size);
    while (written < 0 && errno == EINTR);
    Transfer transfer = transferred(written, false);
    if (transfer.outcome == Transfer::Reset) {
        transfer.outcome = Transfer::Failed;
        transfer.error = std::strerror(errno);
    }
    return transfer;
}

struct LogOutput::Writer {
    int savedFlags = -1;
};

LogOutput::LogOutput() : writer_(std::make_unique<Writer>()) {
    int flags = fcntl(STDERR_FILENO, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) &&
        fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)
        writer_->savedFlags = flags;
}

LogOutput::~LogOutput() {
    if (writer_->savedFlags >= 0)
        fcntl(STDERR_FILENO, F_SETFL, writer_->savedFlags);
}

size_t LogOutput::write(const char *bytes, size_t size) {
    for (;;) {
        ssize_t written = ::write(STDERR_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        return written > 0 ? static_cast<size_t>(written) : 0;
    }
}

Pollable LogOutput::pollable() const {
    return STDERR_FILENO;
}

bool LogOutput::waitForRoom(std::chrono::milliseconds wait) {
    pollfd writable = {STDERR_FILENO, POLLOUT, 0};
    return poll(&writable, 1, static_cast<int>(wait.count())) > 0;
}

std::string localTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32], zone[8];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, now.tv_nsec / 1000000, zone,
                  zone + 3);
    return text;
}

} // namespace rack_tool
