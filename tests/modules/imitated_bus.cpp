// Several imitated slaves on one serial line, each at its own address and
// line settings, and optionally a Modbus TCP gateway onto that line that
// answers exception 0x0B for a unit nobody answers: what discover is
// tested against.
//
//   imitated_bus --line DEVICE --master DEVICE [--gateway BAUD] SLAVE...
//   SLAVE: UNIT:PROFILE@BAUD, or UNIT:silent@BAUD
//
// A pseudo-terminal carries bytes at any setting, so the baud rate the
// master set (read from its end, --master) decides who hears a request:
// only the slaves at that rate, as on a real line where the others see
// noise. The parity cannot take part: the kernel keeps none on a
// pseudo-terminal (it clears PARENB), so a slave answers at every parity of
// its rate. A silent slave never answers. With --gateway it prints
// "gateway PORT" (a loopback port), then "ready", on standard output.
#include "modbus_responder.h"
#include "profile_reader.h"
#include "profile_server.h"
#include "rtu_framing.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct Line {
    int baud = 0;
    bool operator==(const Line &) const = default;
};

struct Slave {
    Line line;
    std::unique_ptr<rack::ProfileServer> device; // null: silent
    std::unique_ptr<rack::ModbusResponder> responder;
    std::unique_ptr<rack::RtuFraming> framing;
    int silentUnit = 0;
};

int baudOf(speed_t speed) {
    const struct {
        speed_t speed;
        int baud;
    } speeds[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                  {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                  {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    for (const auto &each : speeds)
        if (each.speed == speed)
            return each.baud;
    return 0;
}

Line lineOf(int master) {
    termios settings{};
    tcgetattr(master, &settings);
    return {baudOf(cfgetospeed(&settings))};
}

bool parseLine(const std::string &text, Line &line) {
    line.baud = std::atoi(text.c_str());
    return line.baud > 0 && std::to_string(line.baud) == text;
}

void writeAll(int fd, const std::vector<uint8_t> &bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0)
            return;
        sent += static_cast<size_t>(wrote);
    }
}

// One Modbus TCP request through the gateway: the slave at that unit on
// the gateway's line answers it, else exception 0x0B.
std::vector<uint8_t> gatewayAnswer(std::vector<Slave> &slaves, const Line &line, const uint8_t *adu,
                                   size_t size) {
    const uint8_t unit = adu[6];
    const uint8_t *pdu = adu + 7;
    const size_t length = size - 7;
    std::vector<uint8_t> response;
    bool answered = false;
    for (Slave &slave : slaves) {
        if (slave.device && slave.line == line && slave.responder->unit() == unit) {
            slave.responder->answer(pdu, length, response);
            answered = true;
            break;
        }
    }
    if (!answered)
        response = {static_cast<uint8_t>(pdu[0] | 0x80), 0x0B};
    std::vector<uint8_t> out = {adu[0],
                                adu[1],
                                0,
                                0,
                                static_cast<uint8_t>((response.size() + 1) >> 8),
                                static_cast<uint8_t>(response.size() + 1),
                                unit};
    out.insert(out.end(), response.begin(), response.end());
    return out;
}

} // namespace

int main(int argc, char **argv) {
    std::string linePath, masterPath;
    std::optional<Line> gateway;
    std::vector<Slave> slaves;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--line" || arg == "--master" || arg == "--gateway") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--line")
                linePath = value;
            else if (arg == "--master")
                masterPath = value;
            else if (Line line; parseLine(value, line))
                gateway = line;
            else
                return 2;
            continue;
        }
        size_t colon = arg.find(':'), at = arg.find('@');
        Slave slave;
        if (colon == std::string::npos || at == std::string::npos || at < colon ||
            !parseLine(arg.substr(at + 1), slave.line))
            return 2;
        const std::string unit = arg.substr(0, colon), name = arg.substr(colon + 1, at - colon - 1);
        if (name == "silent") {
            slave.silentUnit = std::atoi(unit.c_str());
        } else {
            std::optional<rack::Profile> profile = rack::builtinProfile(name);
            std::string error;
            if (profile)
                slave.device = rack::ProfileServer::create(
                    *profile, profile->slots == rack::Profile::Slots::UnitId ? unit : "",
                    [] { return rack::Clock::now(); }, error);
            if (!slave.device) {
                std::fprintf(stderr, "imitated_bus: %s: %s\n", arg.c_str(), error.c_str());
                return 2;
            }
            slave.responder =
                std::make_unique<rack::ModbusResponder>(*slave.device, rack::DeviceIdentity{});
            slave.framing =
                std::make_unique<rack::RtuFraming>(*slave.responder, slave.device->unit());
        }
        slaves.push_back(std::move(slave));
    }
    const int line = open(linePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int master = open(masterPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line < 0 || master < 0) {
        std::perror("imitated_bus");
        return 1;
    }
    termios raw{};
    tcgetattr(line, &raw);
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);

    int listener = -1;
    if (gateway) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(listener, 8) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return 1;
        std::printf("gateway %d\n", ntohs(address.sin_port));
    }
    std::printf("ready\n");
    std::fflush(stdout);

    struct Peer {
        int fd;
        std::vector<uint8_t> pending;
    };
    std::vector<Peer> peers;
    Line heard{};
    for (;;) {
        std::vector<pollfd> polled = {{line, POLLIN, 0}};
        if (listener >= 0)
            polled.push_back({listener, POLLIN, 0});
        for (const Peer &peer : peers)
            polled.push_back({peer.fd, POLLIN, 0});
        // A frame of a length its function does not tell ends in silence.
        if (poll(polled.data(), polled.size(), 5) == 0) {
            for (Slave &slave : slaves)
                if (slave.framing && slave.framing->midFrame())
                    slave.framing->lineSilent();
            continue;
        }
        if (polled[0].revents & POLLIN) {
            uint8_t bytes[512];
            ssize_t got = read(line, bytes, sizeof bytes);
            if (got > 0) {
                const Line now = lineOf(master);
                for (Slave &slave : slaves) {
                    if (!slave.framing)
                        continue;
                    // What came at other settings is noise to this slave.
                    if (now != heard)
                        slave.framing->abandon();
                    if (slave.line != now)
                        continue;
                    slave.framing->take(bytes, static_cast<size_t>(got));
                    writeAll(line, slave.framing->output());
                    slave.framing->output().clear();
                    slave.framing->refusals().clear();
                }
                heard = now;
            }
        }
        if (listener >= 0 && (polled[1].revents & POLLIN)) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0)
                peers.push_back({fd, {}});
        }
        const size_t first = listener >= 0 ? 2 : 1;
        for (size_t i = first; i < polled.size(); ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Peer &peer = peers[i - first];
            uint8_t bytes[512];
            ssize_t got = read(peer.fd, bytes, sizeof bytes);
            if (got <= 0) {
                close(peer.fd);
                peer.fd = -1;
                continue;
            }
            peer.pending.insert(peer.pending.end(), bytes, bytes + got);
            while (peer.pending.size() >= 8) {
                const size_t whole = 6 + size_t(peer.pending[4] << 8 | peer.pending[5]);
                if (peer.pending.size() < whole)
                    break;
                writeAll(peer.fd, gatewayAnswer(slaves, *gateway, peer.pending.data(), whole));
                peer.pending.erase(peer.pending.begin(),
                                   peer.pending.begin() + static_cast<long>(whole));
            }
        }
        std::erase_if(peers, [](const Peer &peer) { return peer.fd < 0; });
    }
}
