// A module profile: how one kind of Modbus device carries the library's
// operations in its registers. Read from a TOML file (profile_reader.h);
// docs/profiles.md describes the format. Addresses are protocol addresses,
// counted from 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rack {

// One output range of a module and the linear map between its ends and the
// raw counts the module takes for them.
struct ProfileRange {
    std::optional<uint16_t> code; // the range-code register's value that selects it
    float low = 0.0f;
    float high = 0.0f;
    std::string unit;  // "V" or "mA"
    double rawLow = 0; // whole counts, or any float for a float32 raw
    double rawHigh = 0;
};

// How a module's raw count lies in its registers; raw_codec.h holds each
// one's width, counts and words.
enum class RawEncoding { Uint16, Int16, Uint32, Int32, Float32 };

// Where a 32-bit raw's bytes lie, A its highest: ABCD is the high word
// first, CDAB the low word first, BADC and DCBA the same with each word's
// bytes swapped.
enum class WordOrder { ABCD, CDAB, BADC, DCBA };

// One kind of analog output module the device can hold.
struct ProfileModule {
    std::string name;
    std::optional<int> id; // what the device's module list shows for it
    int channels = 0;
    int writeAddress = 0; // channel 0's output value, written with 0x06 or 0x10
    // Each channel's value after a control/status word of its own, which the
    // library leaves at 0 (a coupler's complete evaluation), or the values
    // alone (compact).
    bool controlWord = false;
    // Channel 0's output value, read back with 0x03; none where the manual
    // does not say where the outputs read back (readReason says so).
    std::optional<int> readAddress;
    std::string readReason;
    RawEncoding raw = RawEncoding::Uint16;
    WordOrder wordOrder = WordOrder::ABCD; // for a 32-bit raw
    int step = 1;                          // raw counts between two values the module tells apart
    // One range, fixed; or several, one chosen per channel by the value of a
    // range-code register (rangeCode + channel).
    std::vector<ProfileRange> ranges;
    std::optional<int> rangeCode;
    // Registers whose bit c puts channel c to digital use, the output at 0 or
    // full scale while its value register reads 0: for the output now, and
    // for its power-on and safe state.
    std::optional<int> digitalOutputs;
    std::optional<int> digitalDefaults;
};

// A module behind a coupler that the profile knows without carrying it (an
// analog input terminal): the words of the output image it takes, so that
// the outputs of those after it can be placed.
struct ProfileTerminal {
    int id = 0;
    int outputWords = 0;
};

// Where a channel's power-on and safe values are kept.
struct ProfileStored {
    enum class Kind { None, Separate, Shared };
    Kind kind = Kind::None;
    std::string reason; // None: why there are none
    int powerOn = 0;    // Separate: channel 0's power-on value; Shared: the one register
    int safe = 0;       // Separate: channel 0's safe value
};

struct ProfileWrite {
    int address = 0;
    uint16_t value = 0;
};

struct ProfileWatchdog {
    bool present = false;
    std::string reason; // not present: why
    int timeout = 0;    // register of the timeout, in units of unitMs
    int unitMs = 100;
    int max = 65535; // largest raw timeout
    bool deviceWide = false;
    // Refresh: a register whose changed value restarts the count, or any
    // request does; or it cannot be refreshed on its own (refreshReason).
    std::optional<int> trigger;
    std::string refreshReason;
    // Reset: writes that stop the watchdog and clear its fault, after which
    // the trigger starts it again; or the module leaves its safe state by
    // itself at the next output write; or it cannot be reset (resetReason).
    enum class Reset { Sequence, NextWrite, Unsupported };
    Reset reset = Reset::Unsupported;
    std::vector<ProfileWrite> stop;
    std::string resetReason;
    // Written before the timeout where the timeout can be changed only while
    // the watchdog is stopped.
    bool stopBeforeSetting = false;
    // Where the device takes a new timeout only in a state the library
    // cannot bring about: the timeout is read back after writing, and a
    // timeout not taken is refused with this.
    std::string setReason;
    // Armed by the first output write rather than by setting its time; and
    // the time it holds from the factory, which the imitation starts with.
    bool armedByWrite = false;
    int factory = 0;
};

// Slots of kind rack-blocks, as Trelvik's own map has them
// (docs/modbus-map.md): slot s is the block of `stride` registers at
// s * stride, with the same offsets in every block.
struct ProfileBlocks {
    int stride = 0;
    int identity = 0; // kind, channel count, range low and high (float32): read at once
    // Channel 0's value in each table, a float32 high word first; channel c
    // at + 2c.
    int outputs = 0;
    int powerOn = 0;
    int safe = 0;
    int watchdog = 0; // enable, timeout in tenths of a second, mode: one write, one read
    int command = 0;  // takes the refresh or the reset code, never sent twice
    uint16_t refresh = 0;
    uint16_t reset = 0;
};

struct Profile {
    std::string name;
    std::string description;
    std::vector<std::string> manuals; // the public pages it follows
    std::string source;               // "built in", or the file it was read from

    // Transport defaults, where the link text gives none.
    int port = 502;
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;

    // What a slot is: a block of the rack's own map (docs/modbus-map.md);
    // the Modbus unit identifier of one module; a module's position behind
    // a coupler, which lists its modules in moduleList; or a position behind
    // a coupler that cannot list them, whose modules the profile declares.
    enum class Slots { RackBlocks, UnitId, Coupler, Declared };
    Slots slots = Slots::RackBlocks;
    int unit = 1; // Coupler: the coupler's unit identifier
    int firstSlot = 1;
    int lastSlot = 247;
    int moduleList = 0;                // Coupler: its own identity first, then one word per module
    int moduleListLength = 0;          // words to read there
    int couplerId = 0;                 // what the coupler's own word there holds
    std::vector<std::string> declared; // Declared: the modules' names, by position
    ProfileBlocks blocks;              // RackBlocks: where each block holds what

    std::vector<ProfileModule> modules;
    std::vector<ProfileTerminal> terminals; // Coupler: the others it may list
    ProfileStored stored;
    ProfileWatchdog watchdog;
    std::optional<ProfileWrite> save; // stores settings in non-volatile memory
    std::vector<int> safeStateExceptions;

    const ProfileModule *moduleNamed(std::string_view name) const {
        for (const ProfileModule &module : modules)
            if (module.name == name)
                return &module;
        return nullptr;
    }
    const ProfileModule *moduleWithId(int id) const {
        for (const ProfileModule &module : modules)
            if (module.id == id)
                return &module;
        return nullptr;
    }
    const ProfileTerminal *terminalWithId(int id) const {
        for (const ProfileTerminal &terminal : terminals)
            if (terminal.id == id)
                return &terminal;
        return nullptr;
    }
};

} // namespace rack
