#include "serve.h"

#include "profile_reader.h"
#include "profile_server.h"
#include "served_rack_device.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rack_tool {

namespace {

using rack::Clock;
using namespace std::chrono_literals;

// More than enough for the hosts on one plant network; each further
// connection is closed at once.
constexpr size_t kMaxConnections = 64;
// A connection that sends nothing for this long is closed, so that idle
// ones cannot keep others out for ever.
constexpr Clock::duration kIdleTimeout = 60s;
// The time a request may take to arrive whole once it has begun.
constexpr Clock::duration kRequestTimeout = 1s;
// A reply the peer does not take within this time closes its connection.
constexpr timeval kSendTimeout = {1, 0};
// The MBAP header: transaction, protocol, length (the bytes after it), unit.
constexpr int kMbapLength = 7;

int wakePipe[2] = {-1, -1};

void onSignal(int signal) {
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &number, 1);
}

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "trelvik-rack: %s\n", line);
}

std::string addressText(const sockaddr_storage &address) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        port = ntohs(v4.sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        port = ntohs(v6.sin6_port);
    }
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool isLoopback(const sockaddr_storage &address) {
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) ||
               (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127);
    }
    return false;
}

std::string rtuText(const rack::LinkSpec &linkSpec) {
    return linkSpec.device + " at " + std::to_string(linkSpec.baud) + "," + linkSpec.parity + "," +
           std::to_string(linkSpec.dataBits) + "," + std::to_string(linkSpec.stopBits);
}

enum class Buffered { Whole, Partial, Broken };

// Whether a whole request waits in the socket, judged by the length its
// MBAP header announces, so that modbus_receive never waits for the rest of
// a request and holds up the other connections meanwhile.
Buffered requestBuffered(int fd, int &needed) {
    // One look at all that is there tells both the length the header
    // announces and whether that much has come.
    uint8_t waiting[MODBUS_TCP_MAX_ADU_LENGTH];
    ssize_t peeked = recv(fd, waiting, sizeof waiting, MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0)
        return peeked < 0 && (errno == EAGAIN || errno == EINTR) ? Buffered::Partial
                                                                 : Buffered::Broken;
    needed = kMbapLength;
    if (peeked < kMbapLength)
        return Buffered::Partial;
    int length = waiting[4] << 8 | waiting[5];
    // A length no request can have: libmodbus refuses the bytes at once.
    if (length < 2 || 6 + length > MODBUS_TCP_MAX_ADU_LENGTH)
        return Buffered::Whole;
    needed = 6 + length;
    return peeked >= needed ? Buffered::Whole : Buffered::Partial;
}

// poll() reports the socket readable only once this many bytes are there.
void wakeAt(int fd, int bytes) {
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

class Service {
public:
    Service() = default;
    // The rack's own map, or the imitation a profile describes.
    bool choose(const ServeOptions &options);
    ~Service();

    bool listen(const rack::LinkSpec &linkSpec);
    bool openSerial(const rack::LinkSpec &linkSpec);
    int run();

private:
    struct Connection {
        int fd;
        std::string peer;
        Clock::time_point lastRequest;
        std::optional<Clock::time_point> begunAt; // a request has begun to arrive
        bool waitingForMore = false;
    };

    void accept();
    // False when the connection is to be closed.
    bool receive(Connection &connection);
    void answer(modbus_t *context, const uint8_t *request, int length, const std::string &peer);
    void drop(size_t index, const char *why);
    Clock::time_point nextDeadline() const;
    void expireConnections();

    Clock::time_point now_ = Clock::now(); // the rack's clock: still during one request
    std::unique_ptr<rack::ServedDevice> device_;
    modbus_mapping_t mapping_{};
    modbus_t *tcp_ = nullptr;
    int listenFd_ = -1;
    std::string listenText_;
    modbus_t *rtu_ = nullptr;
    std::string rtuText_;
    std::vector<Connection> connections_;
};

Service::~Service() {
    for (const Connection &connection : connections_)
        close(connection.fd);
    if (listenFd_ >= 0)
        close(listenFd_);
    if (tcp_)
        modbus_free(tcp_);
    if (rtu_) {
        modbus_close(rtu_);
        modbus_free(rtu_);
    }
}

bool Service::choose(const ServeOptions &options) {
    auto now = [this] { return now_; };
    if (options.profile.empty() || options.profile == "trelvik") {
        if (!options.modules.empty()) {
            say("--modules needs --profile: the simulated rack's modules are fixed");
            return false;
        }
        device_ = std::make_unique<rack::ServedRackDevice>(
            rack::defaultLayout(), rack::StateFile(rack::StateFile::defaultPath()), now);
    } else {
        rack::ProfileReading reading = rack::findProfile(options.profile);
        if (!reading.profile) {
            say("profile %s", reading.errors.front().text().c_str());
            return false;
        }
        std::string error;
        device_ = rack::ProfileServer::create(*reading.profile, options.modules, now, error);
        if (!device_) {
            say("cannot serve %s: %s", options.profile.c_str(), error.c_str());
            return false;
        }
    }
    mapping_.nb_registers = 0x10000;
    mapping_.tab_registers = device_->registers();
    return true;
}

bool Service::listen(const rack::LinkSpec &linkSpec) {
    std::string where =
        linkSpec.host.find(':') != std::string::npos ? "[" + linkSpec.host + "]" : linkSpec.host;
    where += ":" + std::to_string(linkSpec.port);
    tcp_ = modbus_new_tcp_pi(linkSpec.host.c_str(), std::to_string(linkSpec.port).c_str());
    if (tcp_)
        listenFd_ = modbus_tcp_pi_listen(tcp_, static_cast<int>(kMaxConnections));
    if (listenFd_ < 0) {
        say("cannot listen on %s: %s", where.c_str(), std::strerror(errno));
        return false;
    }
    fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&bound), &size);
    listenText_ = addressText(bound);
    if (!isLoopback(bound))
        say("warning: %s is not a loopback address, and Modbus has no authentication: anyone "
            "who reaches it can change the outputs",
            listenText_.c_str());
    // A partly read request must not wait for its rest inside libmodbus.
    modbus_set_byte_timeout(tcp_, 0, 50000);
    return true;
}

bool Service::openSerial(const rack::LinkSpec &linkSpec) {
    rtuText_ = rtuText(linkSpec);
    rtu_ = modbus_new_rtu(linkSpec.device.c_str(), linkSpec.baud, linkSpec.parity,
                          linkSpec.dataBits, linkSpec.stopBits);
    if (!rtu_ || modbus_set_slave(rtu_, device_->serialUnit()) != 0 || modbus_connect(rtu_) != 0) {
        say("cannot open %s: %s", linkSpec.device.c_str(), std::strerror(errno));
        return false;
    }
    // The bytes of one frame follow each other closely on a serial line.
    modbus_set_byte_timeout(rtu_, 0, 100000);
    return true;
}

void Service::accept() {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::string text = addressText(peer);
    if (connections_.size() >= kMaxConnections) {
        say("refused connection from %s: %zu connections open already", text.c_str(),
            connections_.size());
        close(fd);
        return;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
    connections_.push_back({fd, text, now_, std::nullopt, false});
    say("connection from %s (%zu open)", text.c_str(), connections_.size());
}

void Service::answer(modbus_t *context, const uint8_t *request, int length,
                     const std::string &peer) {
    int header = modbus_get_header_length(context);
    int trailer = context == rtu_ ? 2 : 0;
    int unit = request[header - 1];
    // Broadcasts on a serial line get no answer; none is applied either.
    if (context == rtu_ && unit == 0)
        return;
    int outcome =
        device_->answer(unit, request + header, static_cast<size_t>(length - header - trailer));
    if (outcome == rack::ServedDevice::kApplied) {
        modbus_reply(context, request, length, &mapping_);
        return;
    }
    int function = request[header];
    int address =
        length - header - trailer >= 3 ? request[header + 1] << 8 | request[header + 2] : 0;
    say("refused %s: function %d at %d: %.*s (exception %d)", peer.c_str(), function, address,
        static_cast<int>(device_->lastRefusal().size()), device_->lastRefusal().data(), outcome);
    modbus_reply_exception(context, request, static_cast<unsigned>(outcome));
}

bool Service::receive(Connection &connection) {
    int needed = 0;
    switch (requestBuffered(connection.fd, needed)) {
    case Buffered::Broken:
        return false;
    case Buffered::Partial:
        if (!connection.begunAt)
            connection.begunAt = now_;
        connection.waitingForMore = true;
        wakeAt(connection.fd, needed);
        return true;
    case Buffered::Whole:
        break;
    }
    if (connection.waitingForMore) {
        wakeAt(connection.fd, 1);
        connection.waitingForMore = false;
    }
    connection.begunAt.reset();
    connection.lastRequest = now_;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(tcp_, connection.fd);
    int length = modbus_receive(tcp_, request);
    if (length < 0) {
        if (errno != ECONNRESET)
            say("dropped %s: %s", connection.peer.c_str(), modbus_strerror(errno));
        return false;
    }
    // libmodbus does not look at the protocol identifier: bytes that carry
    // another one are not Modbus, and whatever follows them is not either.
    if (length > 0 && (request[2] != 0 || request[3] != 0)) {
        say("dropped %s: not Modbus (protocol %d)", connection.peer.c_str(),
            request[2] << 8 | request[3]);
        return false;
    }
    if (length > 0)
        answer(tcp_, request, length, connection.peer);
    return true;
}

void Service::drop(size_t index, const char *why) {
    if (why)
        say("dropped %s: %s", connections_[index].peer.c_str(), why);
    close(connections_[index].fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

Clock::time_point Service::nextDeadline() const {
    Clock::time_point next = now_ + kIdleTimeout;
    if (std::optional<Clock::time_point> expiry = device_->nextExpiry())
        next = std::min(next, *expiry);
    for (const Connection &connection : connections_) {
        next = std::min(next, connection.lastRequest + kIdleTimeout);
        if (connection.begunAt)
            next = std::min(next, *connection.begunAt + kRequestTimeout);
    }
    return next;
}

void Service::expireConnections() {
    for (size_t i = connections_.size(); i-- > 0;) {
        const Connection &connection = connections_[i];
        if (connection.begunAt && now_ >= *connection.begunAt + kRequestTimeout)
            drop(i, "a request did not arrive whole within a second");
        else if (now_ >= connection.lastRequest + kIdleTimeout)
            drop(i, "idle for a minute");
    }
}

int Service::run() {
    std::string memory = rack::StateFile::defaultPath();
    if (dynamic_cast<rack::ServedRackDevice *>(device_.get()))
        say("serving the simulated rack on %s%s%s, memory in %s", listenText_.c_str(),
            rtu_ ? " and " : "", rtu_ ? rtuText_.c_str() : "",
            memory.empty() ? "(nowhere: no home directory)" : memory.c_str());
    else
        say("serving %s on %s%s%s, its memory only while it runs", device_->description().c_str(),
            listenText_.c_str(), rtu_ ? " and " : "", rtu_ ? rtuText_.c_str() : "");
    std::vector<pollfd> polled;
    int signal = 0;
    while (signal == 0) {
        now_ = Clock::now();
        device_->catchUp();
        expireConnections();
        polled.clear();
        polled.push_back({wakePipe[0], POLLIN, 0});
        polled.push_back({listenFd_, POLLIN, 0});
        polled.push_back({rtu_ ? modbus_get_socket(rtu_) : -1, POLLIN, 0});
        for (const Connection &connection : connections_)
            polled.push_back({connection.fd, POLLIN, 0});
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline() - now_);
        int ready = poll(polled.data(), polled.size(),
                         static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 60000)));
        if (ready < 0 && errno != EINTR) {
            say("stopped: poll: %s", std::strerror(errno));
            return 1;
        }
        if (ready <= 0)
            continue;
        now_ = Clock::now();
        if (polled[0].revents & POLLIN) {
            unsigned char number = 0;
            if (read(wakePipe[0], &number, 1) == 1)
                signal = number;
        }
        if ((polled[2].revents & (POLLERR | POLLHUP)) && !(polled[2].revents & POLLIN)) {
            // A device that hung up (unplugged, or its pseudo-terminal's other
            // side gone) would wake the loop at once for ever.
            say("lost %s: the device hung up; serving TCP only", rtuText_.c_str());
            modbus_close(rtu_);
            modbus_free(rtu_);
            rtu_ = nullptr;
        } else if (polled[2].revents & POLLIN) {
            uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
            int length = modbus_receive(rtu_, request);
            if (length > 0)
                answer(rtu_, request, length, rtuText_);
            else if (length < 0 && errno != ETIMEDOUT)
                modbus_flush(rtu_);
        }
        // Connections from the back, so that closing one moves none still to come.
        for (size_t i = connections_.size(); i-- > 0;) {
            short events = polled[3 + i].revents;
            if (events == 0)
                continue;
            now_ = Clock::now();
            if (!receive(connections_[i]))
                drop(i, nullptr);
        }
        if (polled[1].revents & POLLIN)
            accept();
    }
    say("stopped by %s", strsignal(signal));
    return 0;
}

} // namespace

int serve(const ServeOptions &options) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        say("cannot start: %s", std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service;
    if (!service.choose(options) || !service.listen(options.listen))
        return 1;
    if (options.rtu && !service.openSerial(*options.rtu))
        return 1;
    return service.run();
}

} // namespace rack_tool
