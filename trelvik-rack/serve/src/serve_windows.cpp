// trelvik-rack serve on Windows: the simulated rack as a Modbus TCP server,
// its requests framed and answered by the same socket-free pieces as on
// Linux, around a Winsock loop of its own (WSAPoll). Ctrl-C, Ctrl-Break and
// the console closing end it. Modbus RTU and the imitation of other devices
// (--profile) are not served here.
#include <winsock2.h> // ahead of windows.h, which would bring the older winsock.h
#include <ws2tcpip.h>

#include "serve.h"

#include "modbus_responder.h"
#include "served_rack_device.h"
#include "served_connection.h"
#include "state_file.h"
#include "system_facts.h"
#include "tcp_framing.h"
#include "trace_log.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rack_tool {

namespace {

using rack::Clock;
using namespace std::chrono_literals;

constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxOutput = 16 * 1024;
// How long the loop waits at most, so that it sees a console event soon.
constexpr Clock::duration kLongestWait = 200ms;

std::atomic<DWORD> stopEvent{~DWORD{0}};

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopEvent = event;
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

void say(const std::string &text) {
    std::fprintf(stderr, "trelvik-rack: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string socketErrorText() {
    return rack::system::errorText(rack::system::win32Error(WSAGetLastError()));
}

std::string addressText(const sockaddr_storage &address, bool withPort) {
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    std::string text = address.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : host;
    return withPort ? text + ":" + port : text;
}

bool isLoopback(const sockaddr_storage &address) {
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(address).sin_addr.s_net == 127;
    if (address.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr);
    return false;
}

void setNonBlocking(SOCKET socket) {
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
}

class Service {
public:
    explicit Service(int unit)
        : device_(rack::defaultLayout(), rack::StateFile(rack::StateFile::defaultPath()),
                  [this] { return now_; }),
          responder_(device_, rack::programIdentity()), unit_(unit) {}
    ~Service() {
        for (const auto &connection : connections_)
            closesocket(connection->socket);
        if (listener_ != INVALID_SOCKET)
            closesocket(listener_);
    }

    bool listen(const rack::LinkSpec &linkSpec);
    int run();

private:
    struct Connection {
        Connection(rack::ModbusResponder &responder, int unit, Clock::time_point now)
            : timing(now), framing(responder, unit) {}
        SOCKET socket = INVALID_SOCKET;
        std::string peer;
        RequestTiming timing;
        rack::TcpFraming framing;
    };

    void accept();
    bool receive(Connection &connection, std::string &why);
    bool transmit(Connection &connection, std::string &why);
    void drop(size_t index, const std::string &why);
    void expireConnections();
    Clock::time_point nextDeadline() const;

    Clock::time_point now_ = Clock::now();
    rack::ServedRackDevice device_;
    rack::ModbusResponder responder_;
    int unit_;
    SOCKET listener_ = INVALID_SOCKET;
    std::string listenText_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

bool Service::listen(const rack::LinkSpec &linkSpec) {
    std::string where =
        linkSpec.host.find(':') != std::string::npos ? "[" + linkSpec.host + "]" : linkSpec.host;
    where += ":" + std::to_string(linkSpec.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (int error = getaddrinfo(linkSpec.host.c_str(), std::to_string(linkSpec.port).c_str(),
                                &hints, &found)) {
        say("cannot listen on " + where + ": " +
            rack::system::errorText(rack::system::win32Error(static_cast<DWORD>(error))));
        return false;
    }
    listener_ = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // No other program may take the same port while this one listens.
    BOOL exclusive = TRUE;
    bool listening =
        listener_ != INVALID_SOCKET &&
        setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&exclusive), sizeof exclusive) == 0 &&
        bind(listener_, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
        ::listen(listener_, static_cast<int>(kMaxConnections)) == 0;
    freeaddrinfo(found);
    if (!listening) {
        say("cannot listen on " + where + ": " + socketErrorText());
        return false;
    }
    setNonBlocking(listener_);
    sockaddr_storage bound{};
    int size = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&bound), &size);
    listenText_ = addressText(bound, true);
    if (!isLoopback(bound))
        say("warning: " + listenText_ +
            " is not a loopback address, and Modbus has no authentication: anyone who reaches "
            "it can change the outputs");
    return true;
}

void Service::accept() {
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        int size = sizeof peer;
        SOCKET socket = ::accept(listener_, reinterpret_cast<sockaddr *>(&peer), &size);
        if (socket == INVALID_SOCKET)
            return;
        setNonBlocking(socket);
        if (connections_.size() >= kMaxConnections) {
            auto idlest = std::min_element(
                connections_.begin(), connections_.end(), [](const auto &a, const auto &b) {
                    return a->timing.lastRequest() < b->timing.lastRequest();
                });
            drop(static_cast<size_t>(idlest - connections_.begin()),
                 "its place taken by a new connection (" + std::to_string(kMaxConnections) +
                     " places, all taken)");
        }
        auto connection = std::make_unique<Connection>(responder_, unit_, now_);
        connection->socket = socket;
        connection->peer = addressText(peer, true);
        say("connection from " + connection->peer + " (" + std::to_string(connections_.size() + 1) +
            " open)");
        connections_.push_back(std::move(connection));
    }
}

bool Service::transmit(Connection &connection, std::string &why) {
    std::vector<uint8_t> &output = connection.framing.output();
    while (!output.empty()) {
        int sent = send(connection.socket, reinterpret_cast<const char *>(output.data()),
                        static_cast<int>(output.size()), 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK)
                break;
            why = socketErrorText();
            return false;
        }
        output.erase(output.begin(), output.begin() + sent);
    }
    if (output.size() > kMaxOutput) {
        why = "it does not read its answers";
        return false;
    }
    return true;
}

bool Service::receive(Connection &connection, std::string &why) {
    uint8_t bytes[4096];
    int got = recv(connection.socket, reinterpret_cast<char *>(bytes), sizeof bytes, 0);
    if (got == SOCKET_ERROR) {
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            return true;
        if (error != WSAECONNRESET && error != WSAECONNABORTED)
            why = socketErrorText();
        return false;
    }
    if (got == 0) {
        transmit(connection, why);
        if (connection.framing.midRequest())
            why = "closed in the middle of a request";
        return false;
    }
    const bool framed =
        takeRequests(connection.framing, connection.timing, now_, bytes, static_cast<size_t>(got));
    for (const rack::ModbusResponder::Refusal &refusal : connection.framing.refusals())
        say("refused " + connection.peer + ": " + refusalText(refusal));
    connection.framing.refusals().clear();
    if (!transmit(connection, why))
        return false;
    if (!framed) {
        why = std::string(connection.framing.why());
        return false;
    }
    return true;
}

void Service::drop(size_t index, const std::string &why) {
    const Connection &connection = *connections_[index];
    if (!why.empty())
        say("dropped " + connection.peer + ": " + why);
    closesocket(connection.socket);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Service::expireConnections() {
    for (size_t i = connections_.size(); i-- > 0;) {
        const Connection &connection = *connections_[i];
        if (const char *why = connection.timing.expired(now_))
            drop(i, why);
    }
}

Clock::time_point Service::nextDeadline() const {
    Clock::time_point next = now_ + kLongestWait;
    if (std::optional<Clock::time_point> expiry = device_.nextExpiry())
        next = std::min(next, *expiry);
    for (const auto &connection : connections_) {
        next = std::min(next, connection->timing.deadline());
    }
    return next;
}

int Service::run() {
    std::string memory = rack::StateFile::defaultPath();
    say("serving the simulated rack on " + listenText_ + ", memory in " +
        (memory.empty() ? "(nowhere: no home directory)" : memory));
    std::vector<WSAPOLLFD> polled;
    while (stopEvent == ~DWORD{0}) {
        now_ = Clock::now();
        device_.catchUp();
        expireConnections();
        polled.clear();
        polled.push_back({listener_, POLLRDNORM, 0});
        for (const auto &connection : connections_) {
            SHORT events = POLLRDNORM;
            if (!connection->framing.output().empty())
                events |= POLLWRNORM;
            polled.push_back({connection->socket, events, 0});
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline() - now_);
        int ready = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()),
                            static_cast<INT>(std::max<int64_t>(wait.count(), 0)));
        if (ready == SOCKET_ERROR) {
            say("stopped: WSAPoll: " + socketErrorText());
            return 1;
        }
        if (ready == 0)
            continue;
        now_ = Clock::now();
        for (size_t i = connections_.size(); i-- > 0;) {
            const SHORT events = polled[1 + i].revents;
            if (events == 0)
                continue;
            std::string why;
            bool open = true;
            if (events & (POLLRDNORM | POLLHUP | POLLERR))
                open = receive(*connections_[i], why);
            else if (events & POLLNVAL)
                open = false;
            if (open && (events & POLLWRNORM))
                open = transmit(*connections_[i], why);
            if (!open)
                drop(i, why);
        }
        if (polled[0].revents & POLLRDNORM)
            accept();
    }
    say(std::string("stopped by ") + eventName(stopEvent));
    return 0;
}

} // namespace

int serve(const ServeOptions &options) {
    if (!options.profile.empty() && options.profile != "trelvik") {
        say("serving another device's profile is not available on Windows; serve it on Linux");
        return 1;
    }
    if (options.rtuOverTcp) {
        say("serving RTU over TCP is not available on Windows; serve it on Linux");
        return 1;
    }
    if (options.rtu) {
        say("serving Modbus RTU is not available on Windows; serve TCP alone, or serve RTU on "
            "Linux");
        return 1;
    }
    // Serve traces the rack's events.
    if (std::string refusal = rack::TraceLog(rack::TraceLog::configuredPath()).refusal();
        !refusal.empty())
        say(refusal);
    WSADATA data;
    if (int error = WSAStartup(MAKEWORD(2, 2), &data)) {
        say("cannot start: " +
            rack::system::errorText(rack::system::win32Error(static_cast<DWORD>(error))));
        return 1;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    Service service(options.unit);
    if (!service.listen(options.listen))
        return 1;
    return service.run();
}

} // namespace rack_tool
