// trelvik-rack serve's one loop, on every system: the connection table and
// its limits, accepting and eviction, framing, the serial line's silences,
// the rate-limited log and the rack's events. What differs between systems
// is behind serve_system.h.
#include "serve_system.h" // first: on Windows, Winsock ahead of windows.h

#include "serve.h"

#include "modbus_responder.h"
#include "peer_address.h"
#include "profile_link.h"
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

#include <algorithm>
#include <array>
#include <memory>
#include <string>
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

std::string rtuText(const rack::LinkSpec &linkSpec) {
    return linkSpec.device + " at " + std::to_string(linkSpec.baud) + "," + linkSpec.parity + "," +
           std::to_string(linkSpec.dataBits) + "," + std::to_string(linkSpec.stopBits);
}

// Writes what `write` takes of `output` now: Moved when all went,
// WouldBlock when the rest waits, or what ended it.
template <typename Write> Transfer writeSome(std::vector<uint8_t> &output, Write write) {
    while (!output.empty()) {
        Transfer written = write(output.data(), output.size());
        if (written.outcome != Transfer::Moved)
            return written;
        output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written.bytes));
    }
    return {};
}

bool stillOpen(const Transfer &transfer) {
    return transfer.outcome == Transfer::Moved || transfer.outcome == Transfer::WouldBlock;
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
        Socket socket = kNoSocket;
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

    bool connectSerial(std::string &error);
    void receiveSerial();
    // Sends the answers the framing made, whether bytes or the line's
    // silence completed their frames.
    void answerSerial();
    void transmitSerial();
    void loseSerial(const std::string &why);

    ServeLog log_;
    Clock::time_point &now_;
    // The simulated rack in its own map, or the imitation of another
    // maker's device that a profile describes.
    std::unique_ptr<rack::ServedDevice> device_;
    rack::ModbusResponder responder_;
    int unit_;
    Socket listener_ = kNoSocket;
    std::string listenText_;
    std::optional<RackEvents> events_; // once it listens
    std::vector<std::unique_ptr<Connection>> connections_;

    std::optional<rack::LinkSpec> rtuSpec_;
    std::string rtuText_;
    SerialLine serial_;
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
        closeSocket(connection->socket);
    if (listener_ != kNoSocket)
        closeSocket(listener_);
}

bool Service::listen(const rack::LinkSpec &linkSpec) {
    std::string where =
        linkSpec.host.find(':') != std::string::npos ? "[" + linkSpec.host + "]" : linkSpec.host;
    where += ":" + std::to_string(linkSpec.port);
    std::string error;
    listener_ = listenOn(linkSpec, static_cast<int>(kMaxConnections), error);
    if (listener_ == kNoSocket) {
        log_.line("cannot listen on " + where + ": " + error);
        return false;
    }
    const sockaddr_storage bound = localAddress(listener_);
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
    std::string error;
    if (!rtuOverTcp_->listen(linkSpec, error)) {
        log_.line("cannot listen for RTU over TCP on " + linkSpec.host + ":" +
                  std::to_string(linkSpec.port) + ": " + error);
        return false;
    }
    return true;
}

bool Service::connectSerial(std::string &error) {
    if (!serial_.open(*rtuSpec_, error))
        return false;
    rtuFraming_.abandon();
    rtuOutput_.clear();
    return true;
}

bool Service::openSerial(const rack::LinkSpec &linkSpec) {
    rtuSpec_ = linkSpec;
    rtuText_ = rtuText(linkSpec);
    std::string error;
    if (!connectSerial(error)) {
        log_.line("cannot open " + linkSpec.device + ": " + error);
        return false;
    }
    return true;
}

void Service::loseSerial(const std::string &why) {
    serial_.close();
    reopenAt_ = now_ + reopenDelay_;
    log_.line("lost " + rtuText_ + ": " + why + "; opening it again in " +
              std::to_string(std::chrono::ceil<std::chrono::seconds>(reopenDelay_).count()) + " s");
    reopenDelay_ = std::min(reopenDelay_ * 2, kLongestReopen);
}

void Service::receiveSerial() {
    uint8_t bytes[512];
    const Transfer got = serial_.read(bytes, sizeof bytes);
    if (got.outcome == Transfer::WouldBlock)
        return;
    if (got.outcome != Transfer::Moved) {
        loseSerial(got.outcome == Transfer::Failed ? got.error : "the device hung up");
        return;
    }
    lastSerialByte_ = now_;
    rtuFraming_.take(bytes, got.bytes);
    answerSerial();
}

void Service::answerSerial() {
    logRefusals(rtuText_, rtuFraming_.refusals());
    if (rtuFraming_.output().empty())
        return;
    if (rtuOutput_.size() + rtuFraming_.output().size() > kMaxOutput) {
        log_.fromPeer(rtuText_, "output", "answers dropped: " + rtuText_ + " takes none");
        rtuFraming_.output().clear();
    }
    rtuOutput_.insert(rtuOutput_.end(), rtuFraming_.output().begin(), rtuFraming_.output().end());
    rtuFraming_.output().clear();
    transmitSerial();
}

void Service::transmitSerial() {
    const Transfer written = writeSome(rtuOutput_, [this](const uint8_t *bytes, size_t size) {
        return serial_.write(bytes, size);
    });
    if (!stillOpen(written))
        loseSerial(written.outcome == Transfer::Failed ? written.error : "the device hung up");
}

void Service::accept() {
    // A burst of connections at once, but not without end: others wait.
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        Socket socket = acceptOne(listener_, peer);
        if (socket == kNoSocket)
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
                closeSocket(socket);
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
        connection->socket = socket;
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
    const Transfer sent =
        writeSome(connection.framing.output(), [&connection](const uint8_t *bytes, size_t size) {
            return sendSome(connection.socket, bytes, size);
        });
    if (!stillOpen(sent)) {
        if (sent.outcome == Transfer::Failed)
            why = sent.error;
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
    const Transfer got = receiveSome(connection.socket, bytes, sizeof bytes);
    switch (got.outcome) {
    case Transfer::WouldBlock:
        return true;
    case Transfer::Reset:
        return false;
    case Transfer::Failed:
        why = got.error;
        return false;
    case Transfer::Ended:
        // The peer is done sending (closed, or half-closed): what it is owed
        // goes, as far as it takes it now, and the connection ends.
        transmit(connection, why);
        if (connection.framing.midRequest())
            why = "closed in the middle of a request";
        return false;
    case Transfer::Moved:
        break;
    }
    const bool framed = takeRequests(connection.framing, connection.timing, now_, bytes, got.bytes);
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
    closeSocket(connection.socket);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

Clock::time_point Service::nextDeadline() const {
    Clock::time_point next = now_ + RequestTiming::kIdleTimeout;
    if (std::optional<Clock::time_point> expiry = device_->nextExpiry())
        next = std::min(next, *expiry);
    for (const auto &connection : connections_) {
        next = std::min(next, connection->timing.deadline());
    }
    if (serial_.isOpen() && rtuFraming_.midFrame()) {
        // The silence that ends a frame, and, once the line has been silent
        // that long with a frame still waiting for more, the one that
        // abandons it.
        const Clock::time_point silent =
            lastSerialByte_ + rack::RtuFraming::silentInterval(rtuSpec_->baud);
        next = std::min(next, now_ < silent ? silent : lastSerialByte_ + kFrameAbandoned);
    }
    if (reopenAt_)
        next = std::min(next, *reopenAt_);
    if (rtuOverTcp_)
        next = rtuOverTcp_->nextDeadline(now_, next);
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
    if (serial_.isOpen() && rtuFraming_.midFrame()) {
        const Clock::duration silence = now_ - lastSerialByte_;
        if (silence >= kFrameAbandoned)
            rtuFraming_.abandon();
        else if (silence >= rack::RtuFraming::silentInterval(rtuSpec_->baud))
            rtuFraming_.lineSilent();
        answerSerial();
    }
    if (reopenAt_ && now_ >= *reopenAt_) {
        std::string error;
        if (connectSerial(error)) {
            reopenAt_.reset();
            reopenDelay_ = kFirstReopen;
            log_.line("serving " + rtuText_ + " again");
        } else {
            reopenAt_ = now_ + reopenDelay_;
            log_.fromPeer(rtuText_, "reopen",
                          "cannot open " + rtuSpec_->device + " again: " + error);
            reopenDelay_ = std::min(reopenDelay_ * 2, kLongestReopen);
        }
    }
}

int Service::run() {
    std::string memory = rack::StateFile::defaultPath();
    const std::string andSerial = serial_.isOpen() ? " and " + rtuText_ : "";
    const std::string andRtuOverTcp = rtuOverTcp_ ? " and " + rtuOverTcp_->text() : "";
    if (dynamic_cast<rack::ServedRackDevice *>(device_.get()))
        log_.line("serving the simulated rack on " + listenText_ + andSerial + andRtuOverTcp +
                  ", memory in " + (memory.empty() ? "(nowhere: no home directory)" : memory));
    else
        log_.line("serving " + device_->description() + " on " + listenText_ + andSerial +
                  andRtuOverTcp + " as unit " + std::to_string(device_->unit()) +
                  ", its memory only while it runs");
    Poller poller;
    std::string stoppedBy;
    while (stoppedBy.empty()) {
        now_ = Clock::now();
        device_->catchUp();
        reportSafeStates();
        // Events are the simulated rack's own: an imitated device has none.
        if (auto *served = dynamic_cast<rack::ServedRackDevice *>(device_.get()); served && events_)
            events_->look(served->servedRack(),
                          [this](const std::string &event) { log_.line(event); });
        expireConnections();
        log_.flush();
        poller.clear();
        const size_t wake = poller.add(wakePollable(), true, false);
        const size_t listener = poller.add(listener_, true, false);
        const size_t serial = poller.add(serial_.pollable(), true, !rtuOutput_.empty());
        const size_t log = poller.add(log_.waiting() ? log_.pollable() : kNoPollable, false, true);
        const size_t firstConnection = log + 1;
        for (const auto &connection : connections_)
            poller.add(connection->socket, true, !connection->framing.output().empty());
        if (rtuOverTcp_)
            rtuOverTcp_->addPolled(poller);
        auto wait = std::chrono::ceil<std::chrono::microseconds>(nextDeadline() - now_);
        wait = std::clamp(wait, std::chrono::microseconds(0),
                          std::chrono::microseconds(std::chrono::seconds(60)));
        std::string error;
        const int ready = poller.wait(wait, error);
        if (ready < 0) {
            log_.line("stopped: " + error);
            return 1;
        }
        if (ready == 0)
            continue;
        now_ = Clock::now();
        if (poller.ready(wake).readable)
            stoppedBy = takeWake();
        if (const Ready line = poller.ready(serial); serial_.isOpen() && line.any()) {
            if (line.readable)
                receiveSerial();
            else if (line.hungUp || line.invalid)
                // A device that hung up (unplugged, or its pseudo-terminal's
                // other side gone) would wake the loop at once for ever.
                loseSerial("the device hung up");
            if (serial_.isOpen() && line.writable)
                transmitSerial();
        }
        // Connections from the back, so that closing one moves none still to come.
        for (size_t i = connections_.size(); i-- > 0;) {
            const Ready events = poller.ready(firstConnection + i);
            if (!events.any())
                continue;
            now_ = Clock::now();
            std::string why;
            bool open = true;
            if (events.readable || events.hungUp)
                open = receive(*connections_[i], why);
            else if (events.invalid)
                open = false;
            if (open && events.writable)
                open = transmit(*connections_[i], why);
            if (!open)
                drop(i, why);
        }
        if (rtuOverTcp_)
            rtuOverTcp_->handle(poller, now_);
        if (poller.ready(listener).readable)
            accept();
    }
    log_.line("stopped by " + stoppedBy);
    return 0;
}

// The simulated rack, or the imitation the profile names; null, said why,
// for a profile that cannot be had or modules that do not fit it.
std::unique_ptr<rack::ServedDevice> chooseDevice(const ServeOptions &options,
                                                 Clock::time_point &now,
                                                 std::optional<rack::LinkSpec> &rtu) {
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
    // The imitation talks on its device's own line settings where --rtu
    // gives none.
    if (rtu)
        rack::applyProfileDefaults(*reading.profile, *rtu);
    std::string error;
    std::unique_ptr<rack::ServedDevice> device =
        rack::ProfileServer::create(*reading.profile, options.modules, clock, error);
    if (!device)
        logLine("cannot serve " + options.profile + ": " + error);
    return device;
}

} // namespace

int serve(const ServeOptions &options) {
    if (std::string error; !startServeSystem(error)) {
        logLine("cannot start: " + error);
        return 1;
    }
    // Serve traces the rack's events.
    if (std::string refusal = rack::TraceLog(rack::TraceLog::configuredPath()).refusal();
        !refusal.empty())
        logLine(refusal);
    static Clock::time_point now = Clock::now();
    std::optional<rack::LinkSpec> rtu = options.rtu;
    std::unique_ptr<rack::ServedDevice> device = chooseDevice(options, now, rtu);
    if (!device)
        return 1;
    const int unit = options.profile.empty() ? options.unit : device->unit();
    Service service(std::move(device), unit, now);
    if (!service.listen(options.listen))
        return 1;
    if (rtu && !service.openSerial(*rtu))
        return 1;
    if (options.rtuOverTcp && !service.listenRtuOverTcp(*options.rtuOverTcp))
        return 1;
    return service.run();
}

} // namespace rack_tool
