// Load on any Modbus TCP server, as bench/modbus/client.c makes it (N
// clients, each its own libmodbus connection, reading two holding registers
// as fast as the answers come), with the latency of every request kept:
// prints requests per second, the median and the 99th percentile.
//   modbus_load HOST PORT CLIENTS SECONDS [UNIT ADDRESS]
#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
    std::vector<float> micros;
    long errors = 0;
};

void run(const char *host, int port, int unit, int address, Clock::time_point end, Client &client) {
    modbus_t *context = modbus_new_tcp(host, port);
    modbus_set_slave(context, unit);
    modbus_set_response_timeout(context, 1, 0);
    if (!context || modbus_connect(context) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return;
    }
    client.micros.reserve(1 << 20);
    uint16_t registers[2];
    for (auto now = Clock::now(); now < end;) {
        auto start = now;
        bool read = modbus_read_registers(context, address, 2, registers) == 2;
        now = Clock::now();
        if (read)
            client.micros.push_back(std::chrono::duration<float, std::micro>(now - start).count());
        else
            ++client.errors;
    }
    modbus_close(context);
    modbus_free(context);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: modbus_load HOST PORT CLIENTS SECONDS [UNIT ADDRESS]\n");
        return 2;
    }
    const char *host = argv[1];
    int port = std::atoi(argv[2]), clients = std::atoi(argv[3]), seconds = std::atoi(argv[4]);
    int unit = argc > 6 ? std::atoi(argv[5]) : 1, address = argc > 6 ? std::atoi(argv[6]) : 0;
    std::vector<Client> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    for (Client &client : results)
        threads.emplace_back(run, host, port, unit, address, end, std::ref(client));
    for (std::thread &thread : threads)
        thread.join();
    std::vector<float> all;
    long errors = 0;
    for (const Client &client : results) {
        all.insert(all.end(), client.micros.begin(), client.micros.end());
        errors += client.errors;
    }
    if (all.empty()) {
        std::fprintf(stderr, "no answers\n");
        return 1;
    }
    std::sort(all.begin(), all.end());
    std::printf("clients %d requests/s %.0f median %.0f us p99 %.0f us errors %ld\n", clients,
                double(all.size()) / seconds, double(all[all.size() / 2]),
                double(all[all.size() * 99 / 100]), errors);
    return 0;
}
