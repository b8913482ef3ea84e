// What each module profile costs: the Modbus transactions each of the
// library's calls takes over it (counters, one run of each call), and the
// round trip of one Read AO command (open, read, close) over TCP loopback
// to trelvik-rack serve --profile imitating the device.
#include <benchmark/benchmark.h>

#include "link_text.h"
#include "module_library.h"
#include "profile_link.h"
#include "profile_reader.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each profile's served imitation and a slot and channel count it holds.
struct Target {
    const char *profile;
    int slot;
    int total;
};
constexpr Target kTargets[] = {
    {"trelvik", 1, 4},
    {"wago-750-352", 1, 4},
    {"beckhoff-bk9000", 1, 2},
    {"adam-6224", 1, 4},
    {"isma-4u4a-h", 1, 4},
    {"brainboxes-ed-560", 1, 4},
    {"waveshare-ao8-current", 1, 8},
    {"waveshare-ao8-voltage", 1, 8},
};

std::string scratchDirectory() {
    static std::string path = [] {
        std::string pattern = std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return path;
}

std::string readAll(const std::string &path) {
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, count);
        std::fclose(file);
    }
    return text;
}

// One serve per profile, started at its first use, ended at exit.
class Servers {
public:
    ~Servers() {
        for (auto &[name, server] : servers_) {
            kill(server.pid, SIGTERM);
            waitpid(server.pid, nullptr, 0);
        }
        std::filesystem::remove_all(scratchDirectory());
    }
    // The link text to the profile's imitation; empty if it did not start.
    std::string link(const std::string &profile) {
        auto found = servers_.find(profile);
        if (found != servers_.end())
            return found->second.link;
        const std::string log = scratchDirectory() + "/" + profile + ".log";
        std::vector<std::string> argv = {TRELVIK_RACK_PATH, "serve", "--listen", "127.0.0.1:0"};
        if (profile != "trelvik")
            argv.insert(argv.end(), {"--profile", profile});
        pid_t pid = fork();
        if (pid == 0) {
            int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            setenv("XDG_STATE_HOME", scratchDirectory().c_str(), 1);
            std::vector<char *> args;
            for (std::string &arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        std::string link;
        const std::regex listening("on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 500 && link.empty(); ++i) {
            std::smatch match;
            std::string text = readAll(log);
            if (std::regex_search(text, match, listening))
                link = "tcp:127.0.0.1:" + match[1].str() + ",profile=" + profile;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        servers_[profile] = {pid, link};
        return link;
    }

private:
    struct Server {
        pid_t pid;
        std::string link;
    };
    std::map<std::string, Server> servers_;
};

Servers &servers() {
    static Servers instance;
    return instance;
}

// The link as the library opens it, and its connection to count on.
struct OpenLink {
    std::unique_ptr<rack::Link> link;
    rack::ModbusConnection *connection = nullptr;
};

OpenLink openLink(const std::string &text) {
    std::optional<rack::LinkSpec> parsedLink = rack::parseLinkText(text);
    rack::ProfileReading reading = rack::findProfile(parsedLink->profile);
    if (!reading.profile)
        return {};
    rack::applyProfileDefaults(*reading.profile, *parsedLink);
    std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(*parsedLink);
    if (!connection)
        return {};
    OpenLink open;
    open.connection = connection.get();
    open.link = rack::openProfileLink(std::move(*reading.profile), std::move(connection));
    return open;
}

// Each call once, on a fresh link as the program makes it (one call per
// open): the transactions it took, whether it succeeded or refused.
void BM_TransactionsPerCall(benchmark::State &state, Target target) {
    const std::string text = servers().link(target.profile);
    if (text.empty()) {
        state.SkipWithError("trelvik-rack serve did not start");
        return;
    }
    const int s = target.slot, t = target.total;
    float value = 0;
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    const std::pair<const char *, std::function<bool(rack::Link &)>> calls[] = {
        {"WriteAO", [&](rack::Link &l) { return l.writeOutput(s, 0, t, 1.0f); }},
        {"ReadAO", [&](rack::Link &l) { return l.readOutput(s, 0, t, &value); }},
        {"WritePowerOn", [&](rack::Link &l) { return l.writePowerOnValue(s, 0, t, 1.0f); }},
        {"ReadPowerOn", [&](rack::Link &l) { return l.readPowerOnValue(s, 0, t, &value); }},
        {"WriteSafe", [&](rack::Link &l) { return l.writeSafeValue(s, 0, t, 1.0f); }},
        {"ReadSafe", [&](rack::Link &l) { return l.readSafeValue(s, 0, t, &value); }},
        // A minute: every profile's watchdog takes it, and none runs out.
        {"SetWDT", [&](rack::Link &l) { return l.setWatchdogConfig(s, 1, 600, 0); }},
        {"GetWDT", [&](rack::Link &l) { return l.getWatchdogConfig(s, &enable, &timeout, &mode); }},
        {"RefreshWDT", [&](rack::Link &l) { return l.refreshWatchdog(s); }},
        {"ResetWDT", [&](rack::Link &l) { return l.resetWatchdog(s); }},
    };
    for (auto _ : state) {
        for (const auto &[name, call] : calls) {
            OpenLink open = openLink(text);
            if (!open.link) {
                state.SkipWithError("the link did not open");
                return;
            }
            long before = open.connection->transactions();
            bool carried = call(*open.link);
            // A refused call is counted under its name with "-refused".
            state.counters[std::string(name) + (carried ? "" : "-refused")] =
                static_cast<double>(open.connection->transactions() - before);
        }
        OpenLink off = openLink(text);
        if (off.link)
            off.link->setWatchdogConfig(s, 0, 0, 0);
    }
}

// Open, Read AO, close, as one command of the program.
void BM_ReadAoRoundTrip(benchmark::State &state, Target target) {
    const std::string text = servers().link(target.profile);
    if (text.empty()) {
        state.SkipWithError("trelvik-rack serve did not start");
        return;
    }
    rack::ModuleLibrary library([]() -> rack::Rack { std::abort(); },
                                [text] {
                                    return rack::DefaultLink{text, "the bench", ""};
                                });
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = Clock::now();
        uint32_t handle = library.open(u"");
        float value = 0;
        bool read = library.readOutput(handle, target.slot, 0, target.total, &value);
        library.close(handle);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!read) {
            state.SkipWithError(("the read failed: " + library.refusal()).c_str());
            break;
        }
    }
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

const bool registered = [] {
    for (const Target &target : kTargets) {
        benchmark::RegisterBenchmark(
            (std::string("BM_TransactionsPerCall/") + target.profile).c_str(),
            BM_TransactionsPerCall, target)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_ReadAoRoundTrip/") + target.profile).c_str(),
                                     BM_ReadAoRoundTrip, target)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
