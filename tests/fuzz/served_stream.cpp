// Any bytes as the stream of one Modbus TCP connection, or of a serial line,
// cut anywhere into reads, through the framing trelvik-rack serve uses.
// TCP: every request that arrives whole gets exactly one answer, in order,
// with its transaction identifier and unit and its function code (or that
// plus 0x80); none is answered twice or invented, and a stream that cannot
// be framed stops at the first bad header. RTU: every answer is a whole frame
// with a valid check from this slave, and the answers are the same however
// the bytes were cut.
//
// The first byte chooses the link (its low bit) and seeds where the stream
// is cut; the rest is the stream.
#include "fuzz_check.h"

#include "modbus_responder.h"
#include "rack.h"
#include "rack_server.h"
#include "rtu_framing.h"
#include "tcp_framing.h"

#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Each served rack keeps its memory in a directory of this process's own,
// on a RAM disk where there is one, and starts from factory settings.
std::string StatePath(int which) {
    static const std::string directory = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string made = base + "/trelvik-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(made.data()) != nullptr);
        static const std::string removed = made;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return made;
    }();
    std::string path = directory + "/rack" + std::to_string(which) + ".txt";
    std::filesystem::remove(path);
    return path;
}

struct ServedRack {
    explicit ServedRack(int which)
        : rack(rack::defaultLayout(), rack::StateFile(StatePath(which)),
               [] { return rack::Clock::time_point(std::chrono::hours(1)); }),
          server(rack, rack::defaultLayout()), responder(server, rack::programIdentity()) {}
    rack::Rack rack;
    rack::RackServer server;
    rack::ModbusResponder responder;
};

// The read sizes: 1 to 16 bytes, from a small generator seeded by the input.
class Cuts {
public:
    explicit Cuts(uint8_t seed) : state_(seed * 2654435761u + 1) {}
    size_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 16) % 16;
    }

private:
    uint32_t state_;
};

struct Request {
    uint8_t transaction[2];
    uint8_t unit;
    uint8_t function;
};

void CheckTcp(const uint8_t *stream, size_t size, uint8_t seed) {
    // The requests a reader of the whole stream at once sees, up to the
    // first header that is no Modbus.
    std::vector<Request> requests;
    size_t at = 0;
    while (size - at >= 6) {
        const uint8_t *header = stream + at;
        const size_t length = header[4] << 8 | header[5];
        if (header[2] != 0 || header[3] != 0 || length < 2 || length > 254 ||
            size - at < 6 + length)
            break;
        requests.push_back({{header[0], header[1]}, header[6], header[7]});
        at += 6 + length;
    }

    ServedRack served(0);
    rack::TcpFraming framing(served.responder, 1);
    Cuts cuts(seed);
    for (size_t from = 0; from < size;) {
        const size_t take = std::min(cuts.next(), size - from);
        if (!framing.take(stream + from, take))
            break;
        from += take;
    }
    FUZZ_CHECK(framing.requests() == requests.size());
    const std::vector<uint8_t> &out = framing.output();
    size_t read = 0;
    for (const Request &request : requests) {
        FUZZ_CHECK(out.size() - read >= 9);
        const uint8_t *answer = out.data() + read;
        const size_t length = answer[4] << 8 | answer[5];
        FUZZ_CHECK(answer[0] == request.transaction[0] && answer[1] == request.transaction[1]);
        FUZZ_CHECK(answer[2] == 0 && answer[3] == 0);
        FUZZ_CHECK(length >= 3 && length <= 254 && out.size() - read >= 6 + length);
        FUZZ_CHECK(answer[6] == request.unit);
        FUZZ_CHECK(answer[7] == request.function || answer[7] == (request.function | 0x80));
        read += 6 + length;
    }
    FUZZ_CHECK(read == out.size());
}

std::vector<uint8_t> RtuAnswers(const uint8_t *stream, size_t size, uint8_t seed, int which) {
    ServedRack served(which);
    rack::RtuFraming framing(served.responder, 1);
    if (seed == 0) {
        framing.take(stream, size);
    } else {
        Cuts cuts(seed);
        for (size_t from = 0; from < size;) {
            const size_t take = std::min(cuts.next(), size - from);
            framing.take(stream + from, take);
            from += take;
        }
    }
    framing.abandon();
    return framing.output();
}

void CheckRtu(const uint8_t *stream, size_t size, uint8_t seed) {
    const std::vector<uint8_t> whole = RtuAnswers(stream, size, 0, 0);
    FUZZ_CHECK(RtuAnswers(stream, size, seed | 1, 1) == whole);
    // The answers are frames of this slave, each ending where its check
    // holds.
    size_t at = 0;
    while (at < whole.size()) {
        FUZZ_CHECK(whole.size() - at >= 5 && whole[at] == 1);
        // Where the function tells an answer's length it is taken, since a
        // shorter run can hold a check of its own (01 80 01 80 00 does);
        // otherwise the first run whose check holds ends it.
        size_t end = at + 4;
        const uint8_t function = whole[at + 1];
        if (function & 0x80)
            end = at + 5;
        else if (function == 0x03 || function == 0x04)
            end = at + 5 + whole[at + 2];
        else if (function == 0x06 || function == 0x08 || function == 0x10)
            end = at + 8;
        while (end <= whole.size()) {
            const uint16_t crc = rack::modbusCrc(whole.data() + at, end - 2 - at);
            if (whole[end - 2] == (crc & 0xFF) && whole[end - 1] == crc >> 8)
                break;
            ++end;
        }
        FUZZ_CHECK(end <= whole.size());
        at = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1)
        CheckRtu(data + 1, size - 1, data[0]);
    else
        CheckTcp(data + 1, size - 1, data[0]);
    return 0;
}
