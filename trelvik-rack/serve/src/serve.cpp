#include "serve.h"

#include "modbus_responder.h"
#include "profile_reader.h"
#include "profile_server.h"
#include "rtu_framing.h"
#include "rtu_over_tcp_listener.h"
#include "rack_events.h"
#include "serve_log.h"
#include "served_connection.h"
#include "served_rack_device.h"
#include "state_file.h"
#include "tcp_framing.h"
#include "trace_log.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <algorithm>
#include <array>
#include <cerrno>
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

// Connection places. When all are taken, a new connection takes the place of
// the one idle the longest, so that abandoned connections cannot keep
// masters out.
constexpr size_t kMaxConnections = 64;
// A connection that made a request within this time is not closed to make
// room for a new one: when all places are held by such masters, the new
// connection is.
constexpr Clock::duration kActiveMaster = 1s;
// Answers a peer has not taken yet, beyond what the kernel holds for it: a
// peer that lets more pile up does not read, and its connection is closed.
constexpr size_t kMaxOutput = 16 * 1024;
// What one read takes from one connection, so that each gets its turn.
constexpr size_t kReadChunk = 1024;
// A serial sender that stops inside a frame for this long has abandoned it.
constexpr Clock::duration kFrameAbandoned = 100ms;
// Reopening a serial device that went away: first after this, doubling up
// to the most.
constexpr Clock::duration kFirstReopen = 1s;
constexpr Clock::duration kLongestReopen = 30s;

int wakePipe[2] = {-1, -1};

void onSignal(int signal) {
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &number, 1);
}

std::string hostText(const sockaddr_storage &address) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return host;
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    }
    return "[" + std::string(host) + "]";
}

std::string addressText(const sockaddr_storage &address) {
    int port = 0;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return hostText(address) + ":" + std::to_string(port);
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

void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes what the descriptor takes without waiting; false when it is gone.
bool sendSome(int fd, std::vector<uint8_t> &output, bool socket) {
    while (!output.empty()) {
        ssize_t sent = socket ? send(fd, output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : write(fd, output.data(), output.size());
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        output.erase(output.begin(), output.begin() + sent);
    }
    return true;
}

class Service {
public:
    // `now` is the device's clock, which stands still during one request.
    Service(std::unique_ptr<rack::ServedDevice> device, int unit, Clock::time_point &now)
        : now_(now), device_(std::move(device)), responder_(*device_, rack::programIdentity()),
          unit_(unit), rtuFraming_(responder_, unit) {
        setRunningLog(&log_);
    }
    ~Service();

    bool listen(const rack::LinkSpec &linkSpec);
    bool openSerial(const rack::LinkSpec &linkSpec);
    bool listenRtuOverTcp(const rack::LinkSpec &linkSpec);
    int run();

private:
    struct Connection {
        Connection(rack::ModbusResponder &responder, int unit, Clock::time_point now)
            : timing(now), framing(responder, unit) {}
        int fd = -1;
        std::string peer; // address and port
        std::string host; // address alone: what connection lines are limited by
        RequestTiming timing;
        rack::TcpFraming framing;
    };

    void accept();
    // False when the connection is to be closed; `why` then says why, if
    // it is worth a line.
    bool receive(Connection &connection, std::string &why);
    bool transmit(Connection &connection, std::string &why);
    void drop(size_t index, const std::string &why);
    void logRefusals(const std::string &peer, std::vector<rack::ModbusResponder::Refusal> &all);
    Clock::time_point nextDeadline() const;
    void expireConnections();
    // Logs the modules whose safe state the memory cannot take, and when it
    // has taken it after all.
    void reportSafeStates();

    bool connectSerial();
    void receiveSerial();
    void loseSerial(const std::string &why);

    ServeLog log_{STDERR_FILENO};
    Clock::time_point &now_;
    // The simulated rack in its own map, or the imitation of another
    // maker's device that a profile describes.
    std::unique_ptr<rack::ServedDevice> device_;
    rack::ModbusResponder responder_;
    int unit_;
    modbus_t *tcp_ = nullptr; // for the listening socket only
    int listenFd_ = -1;
    std::string listenText_;
    std::optional<RackEvents> events_; // once it listens
    std::vector<std::unique_ptr<Connection>> connections_;

    std::optional<rack::LinkSpec> rtuSpec_;
    std::string rtuText_;
    modbus_t *rtu_ = nullptr;
    int rtuFd_ = -1;
    rack::RtuFraming rtuFraming_;
    Clock::time_point lastSerialByte_;
    std::optional<Clock::time_point> reopenAt_;
    Clock::duration reopenDelay_ = kFirstReopen;
    std::vector<uint8_t> rtuOutput_;
    std::array<bool, rack::kSlotCount> safeStateUnstored_{};
    std::optional<RtuOverTcpListener> rtuOverTcp_;
};

// A safe state the memory could not take is tried again this often.
constexpr Clock::duration kSafeStateRetry = 1s;

Service::~Service() {
    for (const auto &connection : connections_)
        close(connection->fd);
    if (listenFd_ >= 0)
        close(listenFd_);
    if (tcp_)
        modbus_free(tcp_);
    if (rtu_) {
        modbus_close(rtu_);
        modbus_free(rtu_);
    }
}

bool Service::listen(const rack::LinkSpec &linkSpec) {
    std::string where =
        linkSpec.host.find(':') != std::string::npos ? "[" + linkSpec.host + "]" : linkSpec.host;
    where += ":" + std::to_string(linkSpec.port);
    tcp_ = modbus_new_tcp_pi(linkSpec.host.c_str(), std::to_string(linkSpec.port).c_str());
    if (tcp_)
        listenFd_ = modbus_tcp_pi_listen(tcp_, static_cast<int>(kMaxConnections));
    if (listenFd_ < 0) {
        log_.line("cannot listen on " + where + ": " + std::strerror(errno));
        return false;
    }
    fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
    setNonBlocking(listenFd_);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&bound), &size);
    listenText_ = addressText(bound);
    events_.emplace("tcp:" + listenText_);
    if (!isLoopback(bound))
        log_.line("warning: " + listenText_ +
                  " is not a loopback address, and Modbus has no authentication: anyone who "
                  "reaches it can change the outputs");
    return true;
}

bool Service::listenRtuOverTcp(const rack::LinkSpec &linkSpec) {
    rtuOverTcp_.emplace(
        responder_, unit_,
        [this](const std::string &peer, const std::string &text) {
            log_.fromPeer(peer, "rtuovertcp", text);
        },
        addressText);
    if (!rtuOverTcp_->listen(linkSpec)) {
        log_.line("cannot listen for RTU over TCP on " + linkSpec.host + ":" +
                  std::to_string(linkSpec.port) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool Service::connectSerial() {
    const rack::LinkSpec &parsedLink = *rtuSpec_;
    rtu_ = modbus_new_rtu(parsedLink.device.c_str(), parsedLink.baud, parsedLink.parity,
                          parsedLink.dataBits, parsedLink.stopBits);
    if (!rtu_ || modbus_connect(rtu_) != 0) {
        int error = errno;
        if (rtu_)
            modbus_free(rtu_);
        rtu_ = nullptr;
        errno = error;
        return false;
    }
    rtuFd_ = modbus_get_socket(rtu_);
    fcntl(rtuFd_, F_SETFD, FD_CLOEXEC);
    setNonBlocking(rtuFd_);
    rtuFraming_.abandon();
    rtuOutput_.clear();
    return true;
}

bool Service::openSerial(const rack::LinkSpec &linkSpec) {
    rtuSpec_ = linkSpec;
    rtuText_ = rtuText(linkSpec);
    if (!connectSerial()) {
        log_.line("cannot open " + linkSpec.device + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void Service::loseSerial(const std::string &why) {
    modbus_close(rtu_);
    modbus_free(rtu_);
    rtu_ = nullptr;
    rtuFd_ = -1;
    reopenAt_ = now_ + reopenDelay_;
    log_.line("lost " + rtuText_ + ": " + why + "; opening it again in " +
              std::to_string(std::chrono::ceil<std::chrono::seconds>(reopenDelay_).count()) + " s");
    reopenDelay_ = std::min(reopenDelay_ * 2, kLongestReopen);
}

void Service::receiveSerial() {
    uint8_t bytes[512];
    ssize_t got = read(rtuFd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got <= 0) {
        loseSerial(got == 0 ? "the device hung up" : std::strerror(errno));
        return;
    }
    lastSerialByte_ = now_;
    rtuFraming_.take(bytes, static_cast<size_t>(got));
    logRefusals(rtuText_, rtuFraming_.refusals());
    if (rtuOutput_.size() + rtuFraming_.output().size() > kMaxOutput) {
        log_.fromPeer(rtuText_, "output", "answers dropped: " + rtuText_ + " takes none");
        rtuFraming_.output().clear();
    }
    rtuOutput_.insert(rtuOutput_.end(), rtuFraming_.output().begin(), rtuFraming_.output().end());
    rtuFraming_.output().clear();
    if (!sendSome(rtuFd_, rtuOutput_, false))
        loseSerial(std::strerror(errno));
}

void Service::accept() {
    // A burst of connections at once, but not without end: others wait.
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &size,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (connections_.size() >= kMaxConnections) {
            // The place of one that never made a request goes first, then
            // that of the one idle the longest; a master that made a request
            // within the last second keeps its place.
            auto idlest = std::min_element(
                connections_.begin(), connections_.end(), [](const auto &a, const auto &b) {
                    const bool aAsked = a->framing.requests() > 0;
                    const bool bAsked = b->framing.requests() > 0;
                    return aAsked != bAsked ? !aAsked
                                            : a->timing.lastRequest() < b->timing.lastRequest();
                });
            if ((*idlest)->framing.requests() > 0 &&
                now_ - (*idlest)->timing.lastRequest() < kActiveMaster) {
                log_.fromPeer(hostText(peer), "refused",
                              "refused a connection from " + addressText(peer) + ": all " +
                                  std::to_string(kMaxConnections) +
                                  " places held by masters that made a request in the last "
                                  "second");
                close(fd);
                continue;
            }
            const size_t index = static_cast<size_t>(idlest - connections_.begin());
            auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                now_ - (*idlest)->timing.lastRequest());
            drop(index, "its place taken by a new connection, after " +
                            std::to_string(idle.count()) + " ms without a request (" +
                            std::to_string(kMaxConnections) + " places, all taken)");
        }
        auto connection = std::make_unique<Connection>(responder_, unit_, now_);
        connection->fd = fd;
        connection->peer = addressText(peer);
        connection->host = hostText(peer);
        log_.fromPeer(connection->host, "connection",
                      "connection from " + connection->peer + " (" +
                          std::to_string(connections_.size() + 1) + " open)");
        connections_.push_back(std::move(connection));
    }
}

void Service::logRefusals(const std::string &peer,
                          std::vector<rack::ModbusResponder::Refusal> &all) {
    for (const rack::ModbusResponder::Refusal &refusal : all)
        log_.fromPeer(peer, "refused", "refused " + peer + ": " + refusalText(refusal));
    all.clear();
}

bool Service::transmit(Connection &connection, std::string &why) {
    if (!sendSome(connection.fd, connection.framing.output(), true)) {
        if (errno != ECONNRESET && errno != EPIPE)
            why = std::strerror(errno);
        return false;
    }
    if (connection.framing.output().size() > kMaxOutput) {
        why = "it does not read its answers";
        return false;
    }
    return true;
}

bool Service::receive(Connection &connection, std::string &why) {
    uint8_t bytes[kReadChunk];
    ssize_t got = recv(connection.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got < 0) {
        if (errno != ECONNRESET)
            why = std::strerror(errno);
        return false;
    }
    if (got == 0) {
        // The peer is done sending (closed, or half-closed): what it is owed
        // goes, as far as it takes it now, and the connection ends.
        transmit(connection, why);
        if (connection.framing.midRequest())
            why = "closed in the middle of a request";
        return false;
    }
    const bool framed =
        takeRequests(connection.framing, connection.timing, now_, bytes, static_cast<size_t>(got));
    logRefusals(connection.peer, connection.framing.refusals());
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
        log_.fromPeer(connection.host, "dropped", "dropped " + connection.peer + ": " + why);
    close(connection.fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

Clock::time_point Service::nextDeadline() const {
    Clock::time_point next = now_ + RequestTiming::kIdleTimeout;
    if (std::optional<Clock::time_point> expiry = device_->nextExpiry())
        next = std::min(next, *expiry);
    for (const auto &connection : connections_) {
        next = std::min(next, connection->timing.deadline());
    }
    if (rtu_ && rtuFraming_.midFrame()) {
        const int baud = rtuSpec_->baud;
        next = std::min(next, lastSerialByte_ + rack::RtuFraming::silentInterval(baud));
    }
    if (reopenAt_)
        next = std::min(next, *reopenAt_);
    if (rtuOverTcp_)
        next = rtuOverTcp_->nextDeadline(next);
    for (bool unstored : safeStateUnstored_) {
        if (unstored)
            next = std::min(next, now_ + kSafeStateRetry);
    }
    // The log's windows are in the same steady clock.
    next = std::min(next, log_.nextDue());
    return next;
}

void Service::reportSafeStates() {
    // Only the simulated rack keeps a memory that can fail to store.
    auto *served = dynamic_cast<rack::ServedRackDevice *>(device_.get());
    if (!served)
        return;
    std::array<bool, rack::kSlotCount> now{};
    for (const rack::Rack::UnstoredSafeState &unstored :
         served->servedRack().unstoredSafeStates()) {
        now[unstored.slot] = true;
        if (!safeStateUnstored_[unstored.slot])
            log_.line("the safe state of slot " + std::to_string(unstored.slot) +
                      " could not be stored (" + unstored.why + "); trying again every second");
    }
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (safeStateUnstored_[slot] && !now[slot])
            log_.line("the safe state of slot " + std::to_string(slot) + " is stored now");
    }
    safeStateUnstored_ = now;
}

void Service::expireConnections() {
    if (rtuOverTcp_)
        rtuOverTcp_->expire(now_);
    for (size_t i = connections_.size(); i-- > 0;) {
        const Connection &connection = *connections_[i];
        if (const char *why = connection.timing.expired(now_))
            drop(i, why);
    }
    if (rtu_ && rtuFraming_.midFrame()) {
        const Clock::duration silence = now_ - lastSerialByte_;
        if (silence >= kFrameAbandoned)
            rtuFraming_.abandon();
        else if (silence >= rack::RtuFraming::silentInterval(rtuSpec_->baud))
            rtuFraming_.lineSilent();
    }
    if (reopenAt_ && now_ >= *reopenAt_) {
        if (connectSerial()) {
            reopenAt_.reset();
            reopenDelay_ = kFirstReopen;
            log_.line("serving " + rtuText_ + " again");
        } else {
            reopenAt_ = now_ + reopenDelay_;
            log_.fromPeer(rtuText_, "reopen",
                          "cannot open " + rtuSpec_->device + " again: " + std::strerror(errno));
            reopenDelay_ = std::min(reopenDelay_ * 2, kLongestReopen);
        }
    }
}

int Service::run() {
    std::string memory = rack::StateFile::defaultPath();
    if (dynamic_cast<rack::ServedRackDevice *>(device_.get()))
        log_.line("serving the simulated rack on " + listenText_ +
                  (rtu_ ? " and " + rtuText_ : "") +
                  (rtuOverTcp_ ? " and " + rtuOverTcp_->text() : "") + ", memory in " +
                  (memory.empty() ? "(nowhere: no home directory)" : memory));
    else
        log_.line("serving " + device_->description() + " on " + listenText_ +
                  (rtu_ ? " and " + rtuText_ : "") +
                  (rtuOverTcp_ ? " and " + rtuOverTcp_->text() : "") + " as unit " +
                  std::to_string(device_->unit()) + ", its memory only while it runs");
    std::vector<pollfd> polled;
    int signal = 0;
    while (signal == 0) {
        now_ = Clock::now();
        device_->catchUp();
        reportSafeStates();
        // Events are the simulated rack's own: an imitated device has none.
        if (auto *served = dynamic_cast<rack::ServedRackDevice *>(device_.get()); served && events_)
            events_->look(served->servedRack(),
                          [this](const std::string &event) { log_.line(event); });
        expireConnections();
        log_.flush();
        polled.clear();
        polled.push_back({wakePipe[0], POLLIN, 0});
        polled.push_back({listenFd_, POLLIN, 0});
        polled.push_back(
            {rtuFd_, static_cast<short>(POLLIN | (rtuOutput_.empty() ? 0 : POLLOUT)), 0});
        polled.push_back({log_.waiting() ? log_.fd() : -1, POLLOUT, 0});
        constexpr size_t kFirstConnection = 4;
        for (const auto &connection : connections_) {
            short events = POLLIN;
            if (!connection->framing.output().empty())
                events |= POLLOUT;
            polled.push_back({connection->fd, events, 0});
        }
        const size_t firstRtuOverTcp = polled.size();
        if (rtuOverTcp_)
            rtuOverTcp_->addPolled(polled);
        auto wait = std::chrono::ceil<std::chrono::microseconds>(nextDeadline() - now_);
        wait = std::clamp(wait, std::chrono::microseconds(0),
                          std::chrono::microseconds(std::chrono::seconds(60)));
        const timespec timeout = {static_cast<time_t>(wait.count() / 1000000),
                                  static_cast<long>(wait.count() % 1000000 * 1000)};
        int ready = ppoll(polled.data(), polled.size(), &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            log_.line(std::string("stopped: poll: ") + std::strerror(errno));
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
        if (rtu_ && polled[2].revents) {
            const short events = polled[2].revents;
            if (events & POLLIN)
                receiveSerial();
            else if (events & (POLLERR | POLLHUP | POLLNVAL))
                // A device that hung up (unplugged, or its pseudo-terminal's
                // other side gone) would wake the loop at once for ever.
                loseSerial("the device hung up");
            if (rtu_ && (events & POLLOUT) && !sendSome(rtuFd_, rtuOutput_, false))
                loseSerial(std::strerror(errno));
        }
        // Connections from the back, so that closing one moves none still to come.
        for (size_t i = connections_.size(); i-- > 0;) {
            const short events = polled[kFirstConnection + i].revents;
            if (events == 0)
                continue;
            now_ = Clock::now();
            std::string why;
            bool open = true;
            if (events & (POLLIN | POLLHUP | POLLERR))
                open = receive(*connections_[i], why);
            else if (events & POLLNVAL)
                open = false;
            if (open && (events & POLLOUT))
                open = transmit(*connections_[i], why);
            if (!open)
                drop(i, why);
        }
        if (rtuOverTcp_)
            rtuOverTcp_->handle(polled.data() + firstRtuOverTcp, now_);
        if (polled[1].revents & POLLIN)
            accept();
    }
    log_.line(std::string("stopped by ") + strsignal(signal));
    return 0;
}

// The simulated rack, or the imitation the profile names; null, said why,
// for a profile that cannot be had or modules that do not fit it.
std::unique_ptr<rack::ServedDevice> chooseDevice(const ServeOptions &options,
                                                 Clock::time_point &now) {
    auto clock = [&now] { return now; };
    if (options.profile.empty() || options.profile == "trelvik") {
        if (!options.modules.empty()) {
            logLine("--modules needs --profile: the simulated rack's modules are fixed");
            return nullptr;
        }
        return std::make_unique<rack::ServedRackDevice>(
            rack::defaultLayout(), rack::StateFile(rack::StateFile::defaultPath()), clock);
    }
    if (options.unit != 1) {
        logLine("--unit with --profile: the profile's modules give the addresses (--modules)");
        return nullptr;
    }
    rack::ProfileReading reading = rack::findProfile(options.profile);
    if (!reading.profile) {
        logLine("profile " + reading.errors.front().text());
        return nullptr;
    }
    std::string error;
    std::unique_ptr<rack::ServedDevice> device =
        rack::ProfileServer::create(*reading.profile, options.modules, clock, error);
    if (!device)
        logLine("cannot serve " + options.profile + ": " + error);
    return device;
}

} // namespace

int serve(const ServeOptions &options) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(std::string("cannot start: ") + std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Serve traces the rack's events.
    if (std::string refusal = rack::TraceLog(rack::TraceLog::configuredPath()).refusal();
        !refusal.empty())
        logLine(refusal);
    static Clock::time_point now = Clock::now();
    std::unique_ptr<rack::ServedDevice> device = chooseDevice(options, now);
    if (!device)
        return 1;
    const int unit = options.profile.empty() ? options.unit : device->unit();
    Service service(std::move(device), unit, now);
    if (!service.listen(options.listen))
        return 1;
    if (options.rtu && !service.openSerial(*options.rtu))
        return 1;
    if (options.rtuOverTcp && !service.listenRtuOverTcp(*options.rtuOverTcp))
        return 1;
    return service.run();
}

} // namespace rack_tool
