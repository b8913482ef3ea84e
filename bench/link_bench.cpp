// The round trip of one command through the module library, as the program
// makes it: open the link, one read, close it. On the built-in rack, over
// Modbus TCP on loopback to trelvik-rack serve, and over Modbus RTU at
// 115200 baud through a pseudo-terminal pair made by socat. Each reports the
// median and 99th percentile of the single round trips beside the mean.
#include <benchmark/benchmark.h>

#include "module_library.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string scratchDirectory() {
    static std::string path = [] {
        std::string pattern = std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return path;
}

pid_t spawn(std::vector<std::string> argv, const std::string &errPath) {
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        setenv("XDG_STATE_HOME", scratchDirectory().c_str(), 1);
        std::vector<char *> args;
        for (std::string &arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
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

// trelvik-rack serve (and socat, for RTU), started once for the whole run.
struct Served {
    pid_t socat = -1, server = -1;
    std::string tcpLink, rtuLink;

    Served() {
        const std::string dir = scratchDirectory();
        socat = spawn({"socat", "pty,raw,echo=0,link=" + dir + "/rack-end",
                       "pty,raw,echo=0,link=" + dir + "/host-end"},
                      dir + "/socat.log");
        for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/host-end"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server = spawn({TRELVIK_RACK_PATH, "serve", "--listen", "127.0.0.1:0", "--rtu",
                        dir + "/rack-end,115200,N,8,1"},
                       dir + "/serve.log");
        const std::regex listening("on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 500 && tcpLink.empty(); ++i) {
            std::smatch match;
            std::string log = readAll(dir + "/serve.log");
            if (std::regex_search(log, match, listening))
                tcpLink = "tcp:127.0.0.1:" + match[1].str();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        rtuLink = "rtu:" + dir + "/host-end,115200,N,8,1";
    }
    ~Served() {
        for (pid_t pid : {server, socat}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        std::filesystem::remove_all(scratchDirectory());
    }
};

Served &served() {
    static Served instance;
    return instance;
}

void roundTrips(benchmark::State &state, rack::ModuleLibrary &library) {
    std::vector<double> micros;
    for (auto _ : state) {
        auto start = Clock::now();
        uint32_t handle = library.open(u"");
        float value = 0;
        bool read = library.readOutput(handle, 1, 0, 4, &value);
        library.close(handle);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!read) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

rack::ModuleLibrary libraryOn(std::string link) {
    return rack::ModuleLibrary(
        [] {
            return rack::Rack(rack::defaultLayout(),
                              rack::StateFile(scratchDirectory() + "/builtin/rack.txt"),
                              &rack::Clock::now);
        },
        [link] {
            return rack::DefaultLink{link, "the test", ""};
        });
}

void BM_RoundTripBuiltin(benchmark::State &state) {
    rack::ModuleLibrary library = libraryOn("builtin");
    roundTrips(state, library);
}

void BM_RoundTripTcpLoopback(benchmark::State &state) {
    if (served().tcpLink.empty()) {
        state.SkipWithError("trelvik-rack serve did not start");
        return;
    }
    rack::ModuleLibrary library = libraryOn(served().tcpLink);
    roundTrips(state, library);
}

void BM_RoundTripRtu115200(benchmark::State &state) {
    if (served().tcpLink.empty()) {
        state.SkipWithError("trelvik-rack serve did not start");
        return;
    }
    rack::ModuleLibrary library = libraryOn(served().rtuLink);
    roundTrips(state, library);
}

BENCHMARK(BM_RoundTripBuiltin)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripTcpLoopback)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripRtu115200)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
