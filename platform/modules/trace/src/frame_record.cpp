#include "frame_record.h"

#include "trace_entry.h"

namespace rack {

namespace {

struct Recorded {
    std::vector<std::string> frames;
    size_t beyond = 0;
};

Recorded &recorded() {
    thread_local Recorded frames;
    return frames;
}

} // namespace

void recordFrame(bool sent, const std::vector<uint8_t> &bytes,
                 std::chrono::system_clock::time_point at) {
    Recorded &record = recorded();
    if (record.frames.size() == kMaxFramesPerCall) {
        ++record.beyond;
        return;
    }
    static const char digits[] = "0123456789abcdef";
    std::string text = localTimeText(at) + (sent ? " >" : " <");
    for (uint8_t byte : bytes) {
        text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    if (bytes.empty())
        text += " (nothing)";
    record.frames.push_back(std::move(text));
}

std::vector<std::string> takeRecordedFrames() {
    Recorded &record = recorded();
    std::vector<std::string> frames = std::move(record.frames);
    if (record.beyond != 0)
        frames.push_back("(" + std::to_string(record.beyond) + " more frames not kept)");
    record = {};
    return frames;
}

} // namespace rack
