// Any bytes as Modbus requests to trelvik-rack serve, one after another on
// a rack powered up from factory settings: each is answered or refused with
// one of the map's exceptions, and a refused request, or a read, changes
// nothing in the rack (memory file, outputs, safe states). Between requests
// the clock moves on, so that watchdogs armed by a request can expire.
//
// An input is a sequence of records: tenths of a second to wait, the unit
// identifier, the PDU's length, then the PDU.
#include "fuzz_check.h"

#include "rack.h"
#include "rack_server.h"
#include "register_map.h"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

namespace map = rack::modbus_map;

// The memory file lives in a directory of this process's own, on a RAM
// disk where there is one, and goes with the process.
const std::string &StatePath() {
    static const std::string path = [] {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string directory = base + "/trelvik-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(directory.data()) != nullptr);
        static const std::string removed = directory;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return directory + "/rack.txt";
    }();
    return path;
}

// Everything a request could change.
struct Snapshot {
    rack::RackMemory memory;
    std::vector<float> outputs;
    std::vector<bool> safeStates;

    bool operator==(const Snapshot &) const = default;
};

Snapshot Take(rack::Rack &rack, const rack::Layout &layout) {
    Snapshot snapshot;
    rack::StateFile::Contents contents = rack::StateFile(StatePath()).read(layout);
    snapshot.memory = contents.memory;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        for (int channel = 0; channel < layout[slot]->channels; ++channel) {
            float value = 0;
            FUZZ_CHECK(rack.readOutput(slot, channel, layout[slot]->channels, &value));
            snapshot.outputs.push_back(value);
        }
        bool safeState = false;
        std::optional<rack::Clock::duration> timeLeft;
        FUZZ_CHECK(rack.watchdogState(slot, &safeState, &timeLeft));
        snapshot.safeStates.push_back(safeState);
    }
    return snapshot;
}

bool IsMapException(int code) {
    return code == map::kIllegalFunction || code == map::kIllegalDataAddress ||
           code == map::kIllegalDataValue || code == map::kServerDeviceFailure ||
           code == map::kGatewayTargetFailed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::filesystem::remove(StatePath());
    const rack::Layout &layout = rack::defaultLayout();
    rack::Clock::time_point now{std::chrono::hours(1)};
    rack::Rack rack(layout, rack::StateFile(StatePath()), [&now] { return now; });
    rack::RackServer server(rack, layout);

    fuzz::Bytes in(data, size);
    while (in.RestSize() >= 3) {
        now += std::chrono::milliseconds(100) * in.Take<uint8_t>();
        const int unit = in.Take<uint8_t>();
        const size_t asked = in.Take<uint8_t>(); // before the rest is measured
        const size_t length = std::min(asked, in.RestSize());
        const std::vector<uint8_t> pdu(in.Rest(), in.Rest() + length);
        in.Skip(length);

        rack.catchUp();
        const Snapshot before = Take(rack, layout);
        const int result = server.answer(unit, pdu.data(), pdu.size());
        FUZZ_CHECK(result == rack::RackServer::kApplied || IsMapException(result));
        const bool read = !pdu.empty() && pdu[0] == 0x03;
        if (result != rack::RackServer::kApplied || read)
            FUZZ_CHECK(Take(rack, layout) == before);
        FUZZ_CHECK(server.lastRefusal().empty() == (result == rack::RackServer::kApplied));
    }
    return 0;
}
