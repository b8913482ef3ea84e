// trelvik-rack: shows or resets the non-volatile memory of the simulated
// rack that the module access library keeps between runs.

#include "rack_layout.h"
#include "rack_memory.h"
#include "state_file.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kUsage = "usage: trelvik-rack show | reset | --help\n";

constexpr const char *kHelp =
    "Shows or resets the memory of the simulated rack of analog output modules:\n"
    "each channel's power-on and safe values and each module's watchdog settings.\n"
    "\n"
    "  show    print the rack and its stored settings as a table\n"
    "  reset   restore the factory settings (values 0, watchdogs never set, no\n"
    "          module in its safe state); a program already running keeps its\n"
    "          present outputs and reads the new settings at its next command\n"
    "  --help  print this text\n"
    "\n"
    "The memory lives in $XDG_STATE_HOME/trelvik/rack.txt\n"
    "(~/.local/state/trelvik/rack.txt when XDG_STATE_HOME is unset or not an\n"
    "absolute path).\n";

std::string rangeText(const rack::ModuleType &type) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%g to %s%g %.*s", type.low > 0 ? "+" : "",
                  static_cast<double>(type.low), type.high > 0 && type.low < 0 ? "+" : "",
                  static_cast<double>(type.high), static_cast<int>(type.unit.size()),
                  type.unit.data());
    return text;
}

void printRack(const rack::RackMemory &memory, const rack::Layout &layout) {
    std::printf("%-5s %-11s %-9s %-14s %s\n", "Slot", "Module", "Channels", "Range",
                "Watchdog: enable, timeout (0.1 s), mode");
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot]) {
            std::printf("%-5d (empty)\n", slot);
            continue;
        }
        const rack::ModuleType &type = *layout[slot];
        const rack::WatchdogConfig &watchdog = memory[slot].watchdog;
        std::printf("%-5d %-11.*s %-9d %-14s %d, %u, %d%s\n", slot,
                    static_cast<int>(type.name.size()), type.name.data(), type.channels,
                    rangeText(type).c_str(), watchdog.enable,
                    static_cast<unsigned>(watchdog.timeout), watchdog.mode,
                    memory[slot].safeState ? " (in safe state until reset)" : "");
    }
    std::printf("\n%-5s %-8s %10s %10s\n", "Slot", "Channel", "Power-on", "Safe");
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        for (size_t channel = 0; channel < memory[slot].channels.size(); ++channel) {
            const rack::ChannelMemory &values = memory[slot].channels[channel];
            std::printf("%-5d %-8zu %10.4f %10.4f\n", slot, channel,
                        static_cast<double>(values.powerOn), static_cast<double>(values.safe));
        }
    }
}

int show(const rack::StateFile &file, const rack::Layout &layout) {
    rack::StateFile::Contents contents = file.read(layout);
    const char *state = "";
    switch (contents.status) {
    case rack::StateFile::Status::Missing:
        state = " (no file yet: factory settings)";
        break;
    case rack::StateFile::Status::Loaded:
        break;
    case rack::StateFile::Status::Malformed:
        state = " (malformed: the rack sets it aside and uses factory settings)";
        break;
    case rack::StateFile::Status::Unreadable:
        state = " (cannot be read just now: the rack leaves it alone and refuses to change it)";
        break;
    }
    std::printf("Memory: %s%s\n\n",
                file.path().empty() ? "(no home directory)" : file.path().c_str(), state);
    printRack(contents.memory, layout);
    bool usable = contents.status == rack::StateFile::Status::Loaded ||
                  contents.status == rack::StateFile::Status::Missing;
    return usable ? 0 : 1;
}

// A damaged file is set aside first, as the rack does; one that cannot be
// read, or set aside, is left as it is.
int reset(const rack::StateFile &file, const rack::Layout &layout) {
    if (!file.save(rack::factoryMemory(layout), layout)) {
        std::fprintf(stderr, "trelvik-rack: cannot write %s\n",
                     file.path().empty() ? "the rack's memory: no home directory"
                                         : file.path().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const rack::Layout &layout = rack::defaultLayout();
    rack::StateFile file(rack::StateFile::defaultPath());
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show(file, layout);
    if (argc == 2 && std::strcmp(argv[1], "reset") == 0)
        return reset(file, layout);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
