// trelvik-rack serve beside hostile peers: a well-behaved master (libmodbus,
// reading two registers as fast as the answers come) while, one at a time, a
// client that never reads its answers, clients that send a byte a second, a
// churn of 1,000 connections and a request flood run beside it. Prints the
// master's median and 99th-percentile round trip and failed requests, and the
// server's memory (RSS) and CPU time while idle after each.
//   hostile_peers [SECONDS]              (each case; default 3) against the
//                                        build's trelvik-rack serve
//   hostile_peers [SECONDS] -- COMMAND... against the server COMMAND starts
//                                        (e.g. trelvik-rack.exe under Wine),
//                                        which says its loopback port on stderr
//   hostile_peers [SECONDS] --port PORT [--pid PID]
//                                        against a server already running
#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

Bytes request(uint16_t transaction, uint16_t address, uint16_t count) {
    return {uint8_t(transaction >> 8),
            uint8_t(transaction),
            0,
            0,
            0,
            6,
            1,
            0x03,
            uint8_t(address >> 8),
            uint8_t(address),
            0,
            uint8_t(count)};
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The one child process of `pid`, if it has exactly one.
pid_t onlyChild(pid_t pid) {
    pid_t child = -1;
    int children = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid) {
            child = std::stoi(name);
            ++children;
        }
    }
    return children == 1 ? child : -1;
}

struct Server {
    pid_t pid = -1;      // what was started, and is stopped at the end
    pid_t measured = -1; // whose memory and CPU time are shown
    int port = 0;
    std::string directory;

    // The build's serve, or the server `command` starts, its stderr in a
    // log of its own.
    explicit Server(std::vector<std::string> command) {
        directory = std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX";
        if (!mkdtemp(directory.data()))
            std::abort();
        if (command.empty())
            command = {TRELVIK_RACK_PATH, "serve", "--listen", "127.0.0.1:0"};
        const std::string log = directory + "/serve.log";
        pid = fork();
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            setenv("XDG_STATE_HOME", directory.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &argument : command)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        const std::regex listening("on 127\\.0\\.0\\.1:([0-9]+)");
        // Wine's first start in a session takes a while.
        for (int i = 0; i < 6000 && port == 0; ++i) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            std::string s = text.str();
            if (std::regex_search(s, match, listening))
                port = std::stoi(match[1]);
            else
                std::this_thread::sleep_for(10ms);
        }
        // A command that runs the server through others (timeout, Wine's
        // loader) is measured where the chain of only children ends.
        measured = pid;
        for (pid_t child; (child = onlyChild(measured)) > 0;)
            measured = child;
    }
    // A server already running, measured when its process is known.
    Server(int runningPort, pid_t runningPid) : measured(runningPid), port(runningPort) {}
    ~Server() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::filesystem::remove_all(directory);
    }
    long rssKiB() const {
        std::ifstream status("/proc/" + std::to_string(measured) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        }
        return -1;
    }
    // User and system time so far, in clock ticks.
    long cpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(measured) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        return utime + stime;
    }
};

struct Result {
    std::vector<float> micros;
    long failed = 0;
};

Result wellBehaved(int port, Clock::time_point end) {
    Result result;
    modbus_t *context = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(context, 1);
    modbus_set_response_timeout(context, 1, 0);
    if (modbus_connect(context) != 0) {
        result.failed = -1;
        return result;
    }
    uint16_t registers[2];
    while (Clock::now() < end) {
        auto start = Clock::now();
        if (modbus_read_registers(context, 1000, 2, registers) == 2)
            result.micros.push_back(
                std::chrono::duration<float, std::micro>(Clock::now() - start).count());
        else
            ++result.failed;
    }
    modbus_close(context);
    modbus_free(context);
    return result;
}

// Each hostile peer runs until `stop`.
void neverReads(int port, const std::atomic<bool> &stop) {
    Bytes burst;
    for (int i = 0; i < 64; ++i) {
        Bytes one = request(uint16_t(i), 1100, 125);
        burst.insert(burst.end(), one.begin(), one.end());
    }
    while (!stop) {
        int fd = connectTo(port);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const timeval patience = {0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        while (!stop && send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0) {
        }
        close(fd);
    }
}

void byteASecond(int port, const std::atomic<bool> &stop) {
    // A length that promises more than ever comes.
    const Bytes slow = {0, 1, 0, 0, 0, 200, 1, 0x03, 0x04, 0x4C, 0, 2, 0, 0, 0, 0};
    std::vector<int> fds;
    for (int i = 0; i < 10; ++i)
        fds.push_back(connectTo(port));
    for (size_t at = 0; !stop; ++at) {
        for (int &fd : fds) {
            uint8_t byte = slow[at % slow.size()];
            if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                close(fd);
                fd = connectTo(port);
            }
        }
        for (int i = 0; i < 10 && !stop; ++i)
            std::this_thread::sleep_for(100ms);
    }
    for (int fd : fds)
        close(fd);
}

std::atomic<long> churned{0};
void churn(int port, const std::atomic<bool> &stop) {
    const Bytes one = request(1, 1000, 2);
    while (!stop) {
        for (int i = 0; i < 1000 && !stop; ++i) {
            int fd = connectTo(port);
            if (fd < 0)
                continue;
            send(fd, one.data(), one.size(), MSG_NOSIGNAL);
            close(fd);
            ++churned;
        }
    }
}

void flood(int port, const std::atomic<bool> &stop) {
    std::vector<std::thread> floods;
    for (int t = 0; t < 4; ++t) {
        floods.emplace_back([&] {
            int fd = connectTo(port);
            Bytes burst;
            for (int i = 0; i < 32; ++i) {
                Bytes one = request(uint16_t(i), 1000, 2);
                burst.insert(burst.end(), one.begin(), one.end());
            }
            std::vector<uint8_t> answers(64 * 1024);
            while (!stop) {
                if (send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) <= 0)
                    break;
                recv(fd, answers.data(), answers.size(), MSG_DONTWAIT);
            }
            close(fd);
        });
    }
    for (std::thread &thread : floods)
        thread.join();
}

float percentile(std::vector<float> &values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * static_cast<double>(values.size())))];
}

} // namespace

std::unique_ptr<Server> chosenServer(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--")
            return std::make_unique<Server>(std::vector<std::string>(argv + i + 1, argv + argc));
        if (argument == "--port" && i + 1 < argc) {
            const int port = std::atoi(argv[i + 1]);
            const bool pid = i + 3 < argc && std::string(argv[i + 2]) == "--pid";
            return std::make_unique<Server>(port, pid ? std::atoi(argv[i + 3]) : -1);
        }
    }
    return std::make_unique<Server>(std::vector<std::string>());
}

int main(int argc, char **argv) {
    const int given = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 0;
    const auto seconds = std::chrono::seconds(given > 0 ? given : 3);
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<Server> running = chosenServer(argc, argv);
    Server &server = *running;
    if (server.port == 0) {
        std::fprintf(stderr, "the server did not start (or no --port)\n");
        return 1;
    }
    struct Case {
        const char *name;
        std::function<void(int, const std::atomic<bool> &)> hostile;
    };
    const Case cases[] = {
        {"alone", nullptr},
        {"a client that never reads", neverReads},
        {"ten clients sending a byte a second", byteASecond},
        {"1,000-connection churn", churn},
        {"request flood (4 pipelining clients)", flood},
    };
    std::printf("%-40s %9s %9s %9s %7s %8s %9s\n", "beside", "requests", "p50 µs", "p99 µs",
                "failed", "RSS KiB", "idle CPU");
    int status = 0;
    for (const Case &c : cases) {
        std::atomic<bool> stop{false};
        std::thread hostile;
        if (c.hostile)
            hostile = std::thread([&] { c.hostile(server.port, stop); });
        std::this_thread::sleep_for(200ms); // the hostile peer under way
        Result result = wellBehaved(server.port, Clock::now() + seconds);
        stop = true;
        if (hostile.joinable())
            hostile.join();
        // Idle: the hostile connections gone (the byte-a-second ones within
        // their second), then a second of nothing.
        std::this_thread::sleep_for(1500ms);
        const long before = server.cpuTicks();
        std::this_thread::sleep_for(1s);
        const long idle = server.cpuTicks() - before;
        const float p99 = percentile(result.micros, 0.99);
        const float p50 = percentile(result.micros, 0.50);
        std::printf("%-40s %9zu %9.0f %9.0f %7ld %8ld %6ld/%ld\n", c.name, result.micros.size(),
                    p50, p99, result.failed, server.rssKiB(), idle, sysconf(_SC_CLK_TCK));
        if (p99 > 5000 || result.failed != 0 || server.rssKiB() * 1024 >= 4000000 || idle > 0)
            status = 2;
    }
    std::printf("(churn: %ld connections)\n", churned.load());
    return status;
}
