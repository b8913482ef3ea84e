#include "state_file.h"

#include "file_system.h"

namespace rack {

namespace {

// Far more than any rack's memory takes; a bigger file is not ours.
constexpr size_t kMaxFileSize = 64 * 1024;

// rack.txt.bad, then rack.txt.bad.1 to rack.txt.bad.99.
constexpr int kSetAsideNames = 100;

// Moves the file to a name that no earlier set-aside file holds; false if it
// could not be moved.
bool setAside(const std::string &path) {
    for (int attempt = 0; attempt < kSetAsideNames; ++attempt) {
        std::string name = path + ".bad";
        if (attempt > 0)
            name += "." + std::to_string(attempt);
        switch (fs::moveWithoutReplacing(path, name)) {
        case fs::MoveResult::Moved:
            return true;
        case fs::MoveResult::NameTaken:
            continue;
        case fs::MoveResult::Failed:
            return false;
        }
    }
    return false;
}

} // namespace

std::string StateFile::defaultPath() {
    return fs::defaultMemoryPath();
}

StateFile::Contents StateFile::read(const Layout &layout) const {
    Contents contents{Status::Missing, factoryMemory(layout)};
    if (path_.empty())
        return contents;
    std::string text;
    switch (fs::readFile(path_, kMaxFileSize, text)) {
    case fs::ReadResult::Missing:
        return contents;
    case fs::ReadResult::Unreadable:
        contents.status = Status::Unreadable;
        return contents;
    case fs::ReadResult::NotOurs:
        contents.status = Status::Malformed;
        return contents;
    case fs::ReadResult::Read:
        break;
    }
    if (std::optional<RackMemory> memory = parseMemory(text, layout)) {
        contents = {Status::Loaded, std::move(*memory)};
    } else {
        contents.status = Status::Malformed;
    }
    return contents;
}

std::optional<RackMemory> StateFile::load(const Layout &layout) const {
    // Reading needs no lock: the file is only ever replaced whole.
    Contents contents = read(layout);
    if (contents.status != Status::Malformed)
        return contents.status == Status::Unreadable ? std::nullopt
                                                     : std::optional(std::move(contents.memory));
    // Setting it aside does: another writer may have replaced it since.
    fs::ExclusiveLock lock(lockPath());
    if (!lock.held())
        return std::nullopt;
    return loadLocked(layout, contents);
}

std::optional<RackMemory> StateFile::loadLocked(const Layout &layout, Contents &contents) const {
    contents = read(layout);
    switch (contents.status) {
    case Status::Missing:
    case Status::Loaded:
        return contents.memory;
    case Status::Unreadable:
        return std::nullopt;
    case Status::Malformed:
        break;
    }
    if (!setAside(path_))
        return std::nullopt;
    contents.status = Status::Missing;
    return contents.memory;
}

std::optional<RackMemory> StateFile::update(const Layout &layout, const Change &change) const {
    if (path_.empty() || !fs::makeParentDirectories(path_))
        return std::nullopt;
    fs::ExclusiveLock lock(lockPath());
    if (!lock.held())
        return std::nullopt;
    // Every writer holds the lock, so a temporary file found now is left by
    // a writer that was killed.
    fs::removeStaleTemporaries(path_);
    Contents contents;
    std::optional<RackMemory> memory = loadLocked(layout, contents);
    if (!memory)
        return std::nullopt;
    change(*memory);
    if (contents.status == Status::Loaded && *memory == contents.memory)
        return memory;
    if (!fs::replaceFile(path_, formatMemory(*memory, layout)))
        return std::nullopt;
    return memory;
}

bool StateFile::markSafeState(int slot, const Layout &layout) const {
    if (path_.empty())
        return false;
    fs::ExclusiveLock lock(lockPath());
    if (!lock.held())
        return false;
    std::string text;
    if (fs::readFile(path_, kMaxFileSize, text) != fs::ReadResult::Read ||
        !parseMemory(text, layout))
        return false;
    const std::string line = "\nsafe-state " + std::to_string(slot) + " ";
    const size_t at = text.find(line);
    if (at == std::string::npos)
        return false;
    const size_t flag = at + line.size();
    return text.compare(flag, 2, "1\n") == 0 ||
           (text.compare(flag, 2, "0\n") == 0 && fs::overwriteInPlace(path_, flag, "1"));
}

bool StateFile::save(const RackMemory &memory, const Layout &layout) const {
    return update(layout, [&](RackMemory &stored) { stored = memory; }).has_value();
}

} // namespace rack
