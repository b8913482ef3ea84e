// trelvik-rack discover: what answers on a serial line, behind a TCP host
// or gateway, or on a range of hosts, and the link text that reaches each
// device found. It speaks Modbus itself, through the client room, not
// through the twelve calls: an address nobody answers is what it looks for.
#include "bus_sweep.h"
#include "host_range.h"
#include "json_text.h"
#include "modbus_connection.h"
#include "module_facts.h"
#include "profile.h"
#include "subcommands.h"
#include "tool_arguments.h"
#include "visible_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rack_tool {

namespace {

constexpr const char *kUsage =
    "trelvik-rack discover LINK [--units A-B] [--bauds LIST] [--parities LIST]\n"
    "    [--turnaround MS] [--json]\n";
constexpr const char *kHelp =
    "Finds the Modbus devices on a link: asks every unit address with one read\n"
    "of holding register 0 and classes each as answered, answered with an\n"
    "exception (a device is there), absent (a gateway's exception 10 or 11) or\n"
    "silent. Each device found is asked what it is (Read Device Identification,\n"
    "and the registers a profile names to tell its device apart), and the link\n"
    "text with the matching profile is proposed. Nothing is written.\n"
    "\n"
    "  rtu:DEVICE      every unit (--units, default 1-247) at every line setting\n"
    "                  (--bauds, default 9600,19200,38400,57600,115200; --parities\n"
    "                  of N, E and O, default E,N; 8 data bits, 1 stop bit); each\n"
    "                  address waits what its request and answer take at the\n"
    "                  line's character time, and a turnaround of at least 50 ms\n"
    "                  that grows with the slowest answer seen, up to 250 ms\n"
    "  tcp:HOST[:PORT] every unit behind one device or gateway (port 502)\n"
    "  rtuovertcp:HOST[:PORT]  every unit on the line behind a transparent\n"
    "                  serial server, at the server's line settings\n"
    "  tcp:A.B.C.D/N   every host of the range (/16 to /32), at most 16 at once,\n"
    "                  and on each the units of --units (default 1); the range is\n"
    "                  swept as given: only sweep a network that is yours to sweep\n"
    "\n"
    "--turnaround MS gives each device that long at least to start its answer\n"
    "(50 ms on a serial line, 100 ms over TCP, by default), for slow ones.\n"
    "\n"
    "Before it starts it says on stderr how long the sweep may take at most;\n"
    "on a terminal it shows its progress. --json prints one object whose\n"
    "\"devices\" lists each device found.\n";

constexpr int kSerialFloorMs = 50;
constexpr int kSerialCapMs = 250;
constexpr int kTcpFloorMs = 100;
constexpr int kTcpCapMs = 1000;
constexpr int kConnectMs = 1000;
constexpr int kRangeConnectMs = 300;
constexpr int kConnectionsAtOnce = 16;

bool onTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

std::string secondsText(double seconds) {
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%d min %d s", static_cast<int>(seconds) / 60,
                      static_cast<int>(seconds) % 60);
    return text;
}

std::optional<std::vector<int>> unitList(std::string_view text) {
    size_t dash = text.find('-');
    std::optional<long long> first = wholeInteger(text.substr(0, dash));
    std::optional<long long> last =
        dash == std::string_view::npos ? first : wholeInteger(text.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > 255 || *first > *last)
        return std::nullopt;
    std::vector<int> units;
    for (long long unit = *first; unit <= *last; ++unit)
        units.push_back(static_cast<int>(unit));
    return units;
}

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    ~Progress() { clear(); }
    void show(const std::string &line) {
        if (!shown_)
            return;
        std::lock_guard<std::mutex> hold(mutex_);
        std::fprintf(stderr, "\r%-72.72s", line.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void clear() {
        if (drawn_)
            std::fprintf(stderr, "\r%72s\r", "");
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::mutex mutex_;
};

// The least and the most a device is given to start its answer.
struct Turnaround {
    int serialFloorMs = kSerialFloorMs, serialCapMs = kSerialCapMs;
    int tcpFloorMs = kTcpFloorMs, tcpCapMs = kTcpCapMs;
};

struct Sweep {
    Turnaround turnaround;
    std::string link;
    std::vector<FoundDevice> devices;
    SweepCounts counts;
};

std::string lineText(const LineSetting &line) {
    return std::to_string(line.baud) + "," + line.parity;
}

// Every unit at every line setting of a serial device.
bool sweepSerial(const rack::LinkSpec &given, const std::vector<LineSetting> &lines,
                 const std::vector<int> &units, Progress &progress, Sweep &sweep) {
    const std::vector<rack::Profile> profiles = identifiableProfiles();
    double budget = 0;
    for (const LineSetting &line : lines)
        budget += static_cast<double>(units.size()) *
                  ProbeTiming(ProbeTiming::serialWire(line), sweep.turnaround.serialFloorMs,
                              sweep.turnaround.serialCapMs)
                      .mostMs() /
                  1000.0;
    std::string settings;
    for (const LineSetting &line : lines)
        settings += (settings.empty() ? "" : " ") + lineText(line);
    std::fprintf(stderr,
                 "trelvik-rack: discover asks %zu units at %zu line settings (%s): at most %s\n",
                 units.size(), lines.size(), settings.c_str(), secondsText(budget).c_str());
    for (const LineSetting &line : lines) {
        rack::LinkSpec linkSpec = given;
        linkSpec.baud = line.baud;
        linkSpec.parity = line.parity;
        linkSpec.dataBits = 8;
        linkSpec.stopBits = 1;
        ProbeTiming timing(ProbeTiming::serialWire(line), sweep.turnaround.serialFloorMs,
                           sweep.turnaround.serialCapMs);
        linkSpec.timeoutMs = timing.timeoutMs();
        std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(linkSpec);
        if (!connection) {
            std::fprintf(stderr, "trelvik-rack: cannot open %s: %s\n",
                         visibleText(given.device).c_str(), std::strerror(errno));
            return false;
        }
        const std::string base = "rtu:" + given.device + "," + lineText(line) + ",8,1";
        UnitSweep asked{*connection, timing, units, base,
                        [&](const std::string &where, int unit, size_t found) {
                            progress.show(where + ": unit " + std::to_string(unit) + ", " +
                                          std::to_string(found) + " found");
                        }};
        std::string problem;
        std::optional<std::vector<FoundDevice>> found = sweepUnits(asked, sweep.counts, problem);
        if (!found) {
            progress.clear();
            std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
            return false;
        }
        linkSpec.timeoutMs.reset();
        const int slowMs = rack::responseTimeoutMs(linkSpec);
        for (FoundDevice &device : *found) {
            device.line = line;
            identifyDevice(*connection, profiles, base, slowMs, device);
            sweep.devices.push_back(std::move(device));
        }
    }
    return true;
}

// The units behind one host. Nothing found, and false, when it cannot be
// reached; `quiet` leaves that unsaid (a range's hosts mostly are not there).
bool sweepHost(rack::LinkSpec::Kind kind, const std::string &host, int port,
               const std::vector<int> &units, int connectMs,
               const std::vector<rack::Profile> &profiles, Progress *progress, Sweep &sweep,
               std::string &problem) {
    rack::LinkSpec linkSpec;
    linkSpec.kind = kind;
    linkSpec.host = host;
    linkSpec.port = port;
    linkSpec.timeoutMs = connectMs;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(linkSpec);
    if (!connection) {
        problem = "cannot reach " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // A connect is one round trip: the answers may take some of them.
    const auto connect =
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ProbeTiming timing(
        std::chrono::microseconds(0),
        std::max(sweep.turnaround.tcpFloorMs, 10 * static_cast<int>(connect.count())),
        sweep.turnaround.tcpCapMs);
    const std::string base = (kind == rack::LinkSpec::Kind::RtuOverTcp ? "rtuovertcp:" : "tcp:") +
                             (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                             (port != 502 ? ":" + std::to_string(port) : "");
    UnitSweep asked{*connection, timing, units, base, nullptr};
    if (progress)
        asked.progress = [&](const std::string &where, int unit, size_t found) {
            progress->show(where + ": unit " + std::to_string(unit) + ", " + std::to_string(found) +
                           " found");
        };
    std::optional<std::vector<FoundDevice>> found = sweepUnits(asked, sweep.counts, problem);
    if (!found)
        return false;
    for (FoundDevice &device : *found) {
        device.host = host;
        device.port = port;
        identifyDevice(*connection, profiles, base, sweep.turnaround.tcpCapMs, device);
        sweep.devices.push_back(std::move(device));
    }
    return true;
}

bool sweepRange(const HostRange &range, const std::vector<int> &units, Progress &progress,
                Sweep &sweep) {
    const std::vector<rack::Profile> profiles = identifiableProfiles();
    const uint32_t hosts = range.last - range.first + 1;
    const double rounds = (hosts + kConnectionsAtOnce - 1) / kConnectionsAtOnce;
    const double budget =
        rounds * (kRangeConnectMs + static_cast<double>(units.size()) * sweep.turnaround.tcpCapMs) /
        1000.0;
    std::fprintf(stderr,
                 "trelvik-rack: discover asks %u hosts (%s to %s), %zu units each, %d at once: at "
                 "most %s\n",
                 hosts, dotted(range.first).c_str(), dotted(range.last).c_str(), units.size(),
                 kConnectionsAtOnce, secondsText(budget).c_str());
    std::atomic<uint32_t> next{0}, done{0};
    std::vector<Sweep> perHost(hosts, Sweep{sweep.turnaround, {}, {}, {}});
    auto work = [&] {
        for (uint32_t index = next++; index < hosts; index = next++) {
            std::string problem;
            sweepHost(rack::LinkSpec::Kind::Tcp, dotted(range.first + index), range.port, units,
                      kRangeConnectMs, profiles, nullptr, perHost[index], problem);
            uint32_t finished = ++done;
            progress.show(std::to_string(finished) + " of " + std::to_string(hosts) +
                          " hosts asked");
        }
    };
    std::vector<std::thread> workers;
    for (uint32_t i = 0; i < std::min<uint32_t>(hosts, kConnectionsAtOnce); ++i)
        workers.emplace_back(work);
    for (std::thread &worker : workers)
        worker.join();
    for (Sweep &host : perHost) {
        for (FoundDevice &device : host.devices)
            sweep.devices.push_back(std::move(device));
        sweep.counts.answered += host.counts.answered;
        sweep.counts.exception += host.counts.exception;
        sweep.counts.absent += host.counts.absent;
        sweep.counts.silent += host.counts.silent;
    }
    return true;
}

std::string deviceJson(const FoundDevice &device) {
    std::string out = "{\"unit\":" + std::to_string(device.unit) +
                      ",\"answer\":" + jsonString(presenceName(device.answer));
    if (device.answer == Presence::Exception)
        out += ",\"exception\":" + std::to_string(device.exception);
    out += ",\"link\":" + (device.link.empty() ? std::string("null") : jsonString(device.link));
    out += ",\"profiles\":[";
    for (size_t i = 0; i < device.profiles.size(); ++i)
        out += (i ? "," : "") + jsonString(device.profiles[i]);
    out += "]";
    if (device.line)
        out += ",\"baud\":" + std::to_string(device.line->baud) +
               ",\"parity\":" + jsonString(std::string(1, device.line->parity));
    else
        out += ",\"host\":" + jsonString(device.host) + ",\"port\":" + std::to_string(device.port);
    if (device.identification) {
        const std::vector<std::string> &objects = *device.identification;
        out += ",\"identification\":{\"vendor\":" + jsonString(objects[0]) +
               ",\"product_code\":" + jsonString(objects[1]) +
               ",\"revision\":" + jsonString(objects[2]) + "}";
    }
    return out + "}";
}

void printSweep(const Sweep &sweep, double seconds) {
    const SweepCounts &c = sweep.counts;
    std::printf("Link: %s, swept in %s\n%ld answered, %ld answered with an exception, %ld absent "
                "(a gateway said so), %ld silent\n",
                visibleText(sweep.link).c_str(), secondsText(seconds).c_str(), c.answered,
                c.exception, c.absent, c.silent);
    if (sweep.devices.empty()) {
        std::printf("\nNo device found.\n");
        return;
    }
    std::printf("\n");
    for (const FoundDevice &device : sweep.devices) {
        std::string where =
            device.line ? device.line->parity == 'N'
                              ? std::to_string(device.line->baud) + " N"
                              : std::to_string(device.line->baud) + " " + device.line->parity
                        : visibleText(device.host) + ":" + std::to_string(device.port);
        std::string answer = device.answer == Presence::Answered
                                 ? "answered"
                                 : "answered with exception " + std::to_string(device.exception);
        std::printf("unit %d at %s: %s", device.unit, where.c_str(), answer.c_str());
        if (device.identification) {
            const std::vector<std::string> &o = *device.identification;
            std::printf(", identifies as \"%s\" \"%s\" \"%s\"", visibleText(o[0]).c_str(),
                        visibleText(o[1]).c_str(), visibleText(o[2]).c_str());
        }
        std::printf("\n");
        if (device.link.empty()) {
            std::printf("  no profile tells it apart\n");
            continue;
        }
        std::printf("  link %s", visibleText(device.link).c_str());
        for (size_t i = 1; i < device.profiles.size(); ++i)
            std::printf("%s%s", i == 1 ? " (or profile " : ", ",
                        visibleText(device.profiles[i]).c_str());
        std::printf("%s\n", device.profiles.size() > 1 ? ")" : "");
    }
}

} // namespace

const SubcommandTexts discoverTexts = {kUsage, kHelp};

int discoverCommand(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(
        argc, argv, 2, {"--units", "--bauds", "--parities", "--turnaround"}, {"--json"}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    if (arguments->words.size() != 1)
        return usageError("", kUsage);
    const std::string &text = arguments->words.front();
    std::optional<HostRange> range = hostRange(text, problem);
    if (!problem.empty())
        return usageError(problem, kUsage);
    std::optional<rack::LinkSpec> linkSpec = range ? std::nullopt : rack::parseLinkText(text);
    if (!range && (!linkSpec || linkSpec->kind == rack::LinkSpec::Kind::Builtin ||
                   !linkSpec->profile.empty() || linkSpec->unit))
        return usageError("not a link to sweep: " + text, kUsage);
    const bool serial = linkSpec && linkSpec->kind == rack::LinkSpec::Kind::Rtu;

    std::optional<std::vector<int>> units =
        unitList(arguments->option("--units").value_or(range ? "1" : "1-247"));
    if (!units)
        return usageError("not a unit or units A-B from 1 to 255: " + *arguments->option("--units"),
                          kUsage);
    if (!serial && (arguments->option("--bauds") || arguments->option("--parities")))
        return usageError("--bauds and --parities are for a serial line", kUsage);
    std::vector<int> bauds = {9600, 19200, 38400, 57600, 115200};
    std::vector<char> parities = {'E', 'N'};
    if (serial && linkSpec->serialFieldsGiven >= 1)
        bauds = {linkSpec->baud};
    if (serial && linkSpec->serialFieldsGiven >= 2)
        parities = {linkSpec->parity};
    if (std::optional<std::string> given = arguments->option("--bauds")) {
        bauds.clear();
        for (std::string_view field : splitFields(*given)) {
            std::optional<long long> baud = wholeInteger(field);
            if (!baud || *baud < 50 || *baud > 4000000)
                return usageError("not a baud rate: " + std::string(field), kUsage);
            bauds.push_back(static_cast<int>(*baud));
        }
    }
    if (std::optional<std::string> given = arguments->option("--parities")) {
        parities.clear();
        for (std::string_view field : splitFields(*given)) {
            if (field != "N" && field != "E" && field != "O")
                return usageError("not a parity (N, E or O): " + std::string(field), kUsage);
            parities.push_back(field.front());
        }
    }

    Progress progress(onTerminal());
    Sweep sweep;
    if (std::optional<std::string> given = arguments->option("--turnaround")) {
        std::optional<long long> ms = wholeInteger(*given);
        if (!ms || *ms < 1 || *ms > 10000)
            return usageError("not a time from 1 to 10000 ms: " + *given, kUsage);
        Turnaround &t = sweep.turnaround;
        t.serialFloorMs = t.tcpFloorMs = static_cast<int>(*ms);
        t.serialCapMs = std::max(t.serialCapMs, t.serialFloorMs);
        t.tcpCapMs = std::max(t.tcpCapMs, t.tcpFloorMs);
    }
    sweep.link = text;
    const auto start = std::chrono::steady_clock::now();
    bool swept = false;
    if (range) {
        swept = sweepRange(*range, *units, progress, sweep);
    } else if (serial) {
        std::vector<LineSetting> lines;
        for (int baud : bauds)
            for (char parity : parities)
                lines.push_back({baud, parity});
        swept = sweepSerial(*linkSpec, lines, *units, progress, sweep);
    } else {
        std::fprintf(stderr, "trelvik-rack: discover asks %zu units behind %s: at most %s\n",
                     units->size(), visibleText(text).c_str(),
                     secondsText(kConnectMs / 1000.0 + static_cast<double>(units->size()) *
                                                           sweep.turnaround.tcpCapMs / 1000.0)
                         .c_str());
        swept = sweepHost(linkSpec->kind, linkSpec->host, linkSpec->port, *units, kConnectMs,
                          identifiableProfiles(), &progress, sweep, problem);
        if (!swept) {
            progress.clear();
            std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
        }
    }
    progress.clear();
    if (!swept)
        return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (arguments->has("--json")) {
        const SweepCounts &c = sweep.counts;
        std::printf("{\"link\":%s,\"seconds\":%s,\"answered\":%ld,\"exception\":%ld,"
                    "\"absent\":%ld,\"silent\":%ld,\"devices\":[",
                    jsonString(text).c_str(), numberText(seconds).c_str(), c.answered, c.exception,
                    c.absent, c.silent);
        for (size_t i = 0; i < sweep.devices.size(); ++i)
            std::printf("%s%s", i ? "," : "", deviceJson(sweep.devices[i]).c_str());
        std::printf("]}\n");
        return 0;
    }
    printSweep(sweep, seconds);
    return 0;
}

} // namespace rack_tool
