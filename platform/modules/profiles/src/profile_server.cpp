#include "profile_server.h"

#include "modbus_request.h"
#include "raw_codec.h"

#include <algorithm>
#include <charconv>

namespace rack {

namespace {

constexpr int kIllegalDataAddress = 0x02;
constexpr int kIllegalDataValue = 0x03;
constexpr int kGatewayTargetFailed = 0x0B;

std::optional<std::vector<int>> numberList(std::string_view text) {
    std::vector<int> numbers;
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view field = text.substr(0, comma);
        int number = 0;
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        if (field.empty() || error != std::errc{} || end != field.data() + field.size() ||
            number < 0 || number > 0xFFFF)
            return std::nullopt;
        numbers.push_back(number);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
        if (text.empty())
            return std::nullopt;
    }
    return numbers;
}

// The range a channel is set to: by its code, or the module's one range.
const ProfileRange *rangeOf(const ProfileModule &kind, uint16_t code) {
    if (!kind.rangeCode)
        return &kind.ranges.front();
    for (const ProfileRange &range : kind.ranges)
        if (range.code == code)
            return &range;
    return nullptr;
}

} // namespace

std::unique_ptr<ProfileServer> ProfileServer::create(const Profile &profile,
                                                     std::string_view modules, Now now,
                                                     std::string &error) {
    if (profile.slots == Profile::Slots::RackBlocks || profile.modules.empty()) {
        error = "profile " + profile.name + " is the rack's own map: serve it without --profile";
        return nullptr;
    }
    std::unique_ptr<ProfileServer> server(new ProfileServer(profile, std::move(now)));
    const Profile &own = server->profile_;
    std::vector<int> list;
    if (!modules.empty()) {
        std::optional<std::vector<int>> numbers = numberList(modules);
        if (!numbers || numbers->empty()) {
            error = "not a list of numbers: " + std::string(modules);
            return nullptr;
        }
        list = *numbers;
        // One unit identifier per served device: a line with several
        // modules is several devices.
        if (own.slots == Profile::Slots::UnitId && list.size() != 1) {
            error = "one module's address, not " + std::to_string(list.size());
            return nullptr;
        }
    } else if (own.slots == Profile::Slots::UnitId) {
        list = {own.firstSlot};
    } else if (own.slots == Profile::Slots::Declared) {
        for (size_t i = 0; i < own.declared.size(); ++i)
            list.push_back(static_cast<int>(i)); // by position: the declared ones
    } else {
        for (const ProfileModule &kind : own.modules)
            list.push_back(*kind.id);
    }
    int offset = 0;
    for (int number : list) {
        const ProfileModule *kind = nullptr;
        int unit = own.unit;
        if (own.slots == Profile::Slots::UnitId) {
            kind = &own.modules.front();
            unit = number;
            bool taken =
                std::any_of(server->modules_.begin(), server->modules_.end(),
                            [number](const Module &module) { return module.unit == number; });
            if (number < own.firstSlot || number > own.lastSlot || taken) {
                error = "address " + std::to_string(number) + " is taken or outside " +
                        std::to_string(own.firstSlot) + " to " + std::to_string(own.lastSlot);
                return nullptr;
            }
        } else if (own.slots == Profile::Slots::Declared) {
            if (!modules.empty()) {
                error = "the profile declares its modules: serve it without --modules";
                return nullptr;
            }
            kind = own.moduleNamed(own.declared[static_cast<size_t>(number)]);
        } else {
            kind = own.moduleWithId(number);
            const ProfileTerminal *other = own.terminalWithId(number);
            if (!kind && !other && !(number & 0x8000)) {
                error = "module " + std::to_string(number) + " is none the profile knows";
                return nullptr;
            }
            if (server->listing_.size() >= static_cast<size_t>(own.lastSlot)) {
                error = "more modules than the device takes";
                return nullptr;
            }
            server->listing_.push_back(static_cast<uint16_t>(number));
            // A digital terminal takes no analog word, another the words the
            // profile gives it.
            if (!kind) {
                offset += other ? other->outputWords : 0;
                continue;
            }
        }
        if (static_cast<int>(server->modules_.size()) >= own.lastSlot) {
            error = "more modules than the device takes";
            return nullptr;
        }
        const size_t channels = static_cast<size_t>(kind->channels);
        const size_t words = channels * static_cast<size_t>(rawFormat(kind->raw).words);
        uint16_t code = kind->rangeCode ? *kind->ranges.front().code : 0;
        server->modules_.push_back({unit,
                                    kind,
                                    offset,
                                    std::vector<uint16_t>(words),
                                    std::vector<uint16_t>(words),
                                    std::vector<uint16_t>(words),
                                    std::vector<uint16_t>(channels, code),
                                    std::vector<uint16_t>(channels),
                                    0,
                                    0,
                                    {}});
        // Power-up: each output at its power-on value, the count of 0 its
        // lower end.
        Module &module = server->modules_.back();
        if (own.stored.kind != ProfileStored::Kind::None)
            module.outputs = module.powerOn;
        if (own.slots != Profile::Slots::UnitId)
            offset += imageWords(*kind);
    }
    // The time it holds from the factory.
    for (Watchdog *dog : server->watchdogs())
        dog->timeout = dog->saved = static_cast<uint16_t>(own.watchdog.factory);
    return server;
}

int ProfileServer::refuse(int exception, std::string_view why) {
    lastRefusal_ = why;
    return exception;
}

int ProfileServer::unit() const {
    return profile_.slots == Profile::Slots::UnitId ? modules_.front().unit : profile_.unit;
}

std::string ProfileServer::description() const {
    std::string modules;
    for (const Module &module : modules_)
        modules += (modules.empty() ? "" : ", ") + (profile_.slots == Profile::Slots::UnitId
                                                        ? "address " + std::to_string(module.unit)
                                                        : module.kind->name);
    return "an imitation of " + profile_.name + " (" + modules + ")";
}

void ProfileServer::restart(Watchdog &dog) {
    if (dog.running && dog.timeout != 0)
        dog.deadline =
            now_() + std::chrono::milliseconds(int64_t{dog.timeout} * profile_.watchdog.unitMs);
    else
        dog.deadline.reset();
}

void ProfileServer::expire(Module &module) {
    // The outputs take the value the module keeps for it, if it keeps one.
    switch (profile_.stored.kind) {
    case ProfileStored::Kind::Separate:
        module.outputs = module.safe;
        break;
    case ProfileStored::Kind::Shared:
        module.outputs = module.powerOn;
        break;
    case ProfileStored::Kind::None:
        // The maker's switch-on value, 0.
        std::fill(module.outputs.begin(), module.outputs.end(), 0);
        break;
    }
}

void ProfileServer::stopStep(Watchdog &watchdog, int address, uint16_t value) {
    const std::vector<ProfileWrite> &stop = profile_.watchdog.stop;
    if (watchdog.stopped >= stop.size() || stop[watchdog.stopped].address != address ||
        stop[watchdog.stopped].value != value) {
        // A wrong write starts the sequence over, or begins it.
        watchdog.stopped = stop.front().address == address && stop.front().value == value ? 1 : 0;
        if (watchdog.stopped < stop.size())
            return;
    } else if (++watchdog.stopped < stop.size()) {
        return;
    }
    watchdog.stopped = 0;
    watchdog.expired = false;
    watchdog.running = profile_.watchdog.armedByWrite && watchdog.timeout != 0;
    restart(watchdog);
}

void ProfileServer::powerCycle() {
    auto powerUp = [&](Watchdog &dog) {
        const uint16_t kept = profile_.save ? dog.saved : dog.timeout;
        dog = Watchdog{};
        dog.timeout = dog.saved = kept;
        // Without a trigger, a time other than 0 arms it at once, or at the
        // first output write.
        dog.running = !profile_.watchdog.trigger && !profile_.watchdog.armedByWrite && kept != 0;
        restart(dog);
    };
    for (Module &module : modules_) {
        module.outputs = profile_.stored.kind != ProfileStored::Kind::None
                             ? module.powerOn
                             : std::vector<uint16_t>(module.outputs.size());
        powerUp(module.watchdog);
    }
    powerUp(deviceWatchdog_);
}

void ProfileServer::catchUp() {
    const Clock::time_point now = now_();
    auto runOut = [&](Watchdog &dog) {
        if (!dog.deadline || *dog.deadline > now)
            return false;
        dog.deadline.reset();
        dog.running = false;
        dog.expired = true;
        return true;
    };
    if (profile_.watchdog.deviceWide) {
        if (runOut(deviceWatchdog_))
            for (Module &module : modules_)
                expire(module);
        return;
    }
    for (Module &module : modules_)
        if (runOut(module.watchdog))
            expire(module);
}

std::optional<Clock::time_point> ProfileServer::nextExpiry() const {
    std::optional<Clock::time_point> next = deviceWatchdog_.deadline;
    for (const Module &module : modules_)
        if (module.watchdog.deadline && (!next || *module.watchdog.deadline < *next))
            next = module.watchdog.deadline;
    return next;
}

int ProfileServer::wordAt(const Module &module, int base, int address, bool image) const {
    const ProfileModule &kind = *module.kind;
    const int words = rawFormat(kind.raw).words;
    const int at = address - base - (image ? module.offset : 0);
    for (int channel = 0; channel < kind.channels; ++channel) {
        const int first = image ? valueWord(kind, channel) : storedWord(kind, channel);
        if (at >= first && at < first + words)
            return channel * words + at - first;
    }
    return -1;
}

int ProfileServer::checkValue(const Module &module, int word, const ModbusRequest &request, int i) {
    const ProfileModule &kind = *module.kind;
    const int words = rawFormat(kind.raw).words;
    const int first = i - word % words;
    // A value of two registers is written whole, in one request.
    if (first < 0 || first + words > request.count)
        return refuse(kIllegalDataValue, "a 32-bit value is written whole");
    const ProfileRange *range = rangeOf(kind, module.codes[static_cast<size_t>(word / words)]);
    if (!range || !holdsRaw(*range, rawOf(kind, request.values + first)))
        return refuse(kIllegalDataValue, "value outside the range");
    return kApplied;
}

int ProfileServer::controlAt(const Module &module, int base, int address) const {
    if (!module.kind->controlWord)
        return -1;
    const int word = address - base - module.offset;
    for (int channel = 0; channel < module.kind->channels; ++channel)
        if (word == valueWord(*module.kind, channel) - 1)
            return channel;
    return -1;
}

int ProfileServer::read(int unit, int address, uint16_t &value) {
    const ProfileWatchdog &dog = profile_.watchdog;
    for (Module &module : modules_) {
        if (module.unit != unit)
            continue;
        const ProfileModule &kind = *module.kind;
        // Where the manual does not say where outputs read back, the
        // imitation reads them at their write addresses, so that a master
        // sees what was written; the library does not rely on it.
        const int readBack = kind.readAddress.value_or(kind.writeAddress);
        if (int word = wordAt(module, readBack, address, true); word >= 0) {
            value = module.outputs[static_cast<size_t>(word)];
            return kApplied;
        }
        if (int c = controlAt(module, readBack, address); c >= 0) {
            value = module.controls[static_cast<size_t>(c)];
            return kApplied;
        }
        // Where outputs are read back elsewhere, their write addresses read
        // the input image, which no module here fills.
        if (kind.readAddress && wordAt(module, kind.writeAddress, address, true) >= 0) {
            value = 0;
            return kApplied;
        }
        if (kind.rangeCode && address >= *kind.rangeCode &&
            address < *kind.rangeCode + kind.channels) {
            value = module.codes[static_cast<size_t>(address - *kind.rangeCode)];
            return kApplied;
        }
        if (address == kind.digitalOutputs || address == kind.digitalDefaults) {
            value = address == kind.digitalOutputs ? module.digitalOutputs : module.digitalDefaults;
            return kApplied;
        }
        const ProfileStored &stored = profile_.stored;
        if (int word = wordAt(module, stored.powerOn, address, false);
            stored.kind != ProfileStored::Kind::None && word >= 0) {
            value = module.powerOn[static_cast<size_t>(word)];
            return kApplied;
        }
        if (int word = wordAt(module, stored.safe, address, false);
            stored.kind == ProfileStored::Kind::Separate && word >= 0) {
            value = module.safe[static_cast<size_t>(word)];
            return kApplied;
        }
        if (dog.present && address == dog.timeout) {
            value = watchdogOf(module).timeout;
            return kApplied;
        }
        if (dog.present && dog.trigger && address == *dog.trigger) {
            value = watchdogOf(module).trigger;
            return kApplied;
        }
    }
    if (profile_.slots == Profile::Slots::Coupler && address >= profile_.moduleList &&
        address < profile_.moduleList + profile_.moduleListLength) {
        size_t index = static_cast<size_t>(address - profile_.moduleList);
        value = index == 0                 ? static_cast<uint16_t>(profile_.couplerId)
                : index <= listing_.size() ? listing_[index - 1]
                                           : 0;
        return kApplied;
    }
    return refuse(kIllegalDataAddress, "register not in the map");
}

int ProfileServer::write(int unit, const ModbusRequest &request, int i, bool apply) {
    const int address = request.address + i;
    const uint16_t value = request.values[i];
    const ProfileWatchdog &dog = profile_.watchdog;
    for (Module &module : modules_) {
        if (module.unit != unit)
            continue;
        const ProfileModule &kind = *module.kind;
        if (int word = wordAt(module, kind.writeAddress, address, true); word >= 0) {
            if (int refused = checkValue(module, word, request, i))
                return refused;
            if (apply) {
                Watchdog &watchdog = watchdogOf(module);
                // Outputs held in their safe state until the watchdog is reset.
                const bool held = watchdog.expired &&
                                  dog.reset == ProfileWatchdog::Reset::Sequence &&
                                  profile_.safeStateExceptions.empty();
                if (!held)
                    module.outputs[static_cast<size_t>(word)] = value;
                if (dog.present && dog.armedByWrite && !watchdog.running && !watchdog.expired &&
                    watchdog.timeout != 0) {
                    watchdog.running = true;
                    restart(watchdog);
                }
                // Such a module leaves its safe state at the next write.
                if (watchdog.expired && dog.reset == ProfileWatchdog::Reset::NextWrite) {
                    watchdog.expired = false;
                    watchdog.running = watchdog.timeout != 0;
                    restart(watchdog);
                }
            }
            return kApplied;
        }
        // Bit 7 of a control byte would switch the channel to register
        // communication, which is not imitated: the word is kept as written.
        if (int c = controlAt(module, kind.writeAddress, address); c >= 0) {
            if (apply)
                module.controls[static_cast<size_t>(c)] = value;
            return kApplied;
        }
        if (kind.rangeCode && address >= *kind.rangeCode &&
            address < *kind.rangeCode + kind.channels) {
            if (!rangeOf(kind, value))
                return refuse(kIllegalDataValue, "unknown range code");
            if (apply)
                module.codes[static_cast<size_t>(address - *kind.rangeCode)] = value;
            return kApplied;
        }
        if (address == kind.digitalOutputs || address == kind.digitalDefaults) {
            if (apply && address == kind.digitalOutputs) {
                // A channel put to digital use reads 0 at its value register.
                module.digitalOutputs = value;
                const size_t words = static_cast<size_t>(rawFormat(kind.raw).words);
                for (size_t c = 0; c < static_cast<size_t>(kind.channels) && c < 16; ++c)
                    if (value & (1u << c))
                        std::fill_n(module.outputs.begin() + static_cast<ptrdiff_t>(c * words),
                                    words, 0);
            } else if (apply) {
                module.digitalDefaults = value;
            }
            return kApplied;
        }
        const ProfileStored &stored = profile_.stored;
        const int powerOn = stored.kind != ProfileStored::Kind::None
                                ? wordAt(module, stored.powerOn, address, false)
                                : -1;
        const int safe = stored.kind == ProfileStored::Kind::Separate
                             ? wordAt(module, stored.safe, address, false)
                             : -1;
        if (powerOn >= 0 || safe >= 0) {
            const int word = powerOn >= 0 ? powerOn : safe;
            if (int refused = checkValue(module, word, request, i))
                return refused;
            if (apply)
                (powerOn >= 0 ? module.powerOn : module.safe)[static_cast<size_t>(word)] = value;
            return kApplied;
        }
        if (profile_.save && address == profile_.save->address) {
            // What it saves is the watchdog's time (0x1000 to 0x1002 on the
            // coupler: the masks are not imitated).
            if (apply && value == profile_.save->value)
                watchdogOf(module).saved = watchdogOf(module).timeout;
            return kApplied;
        }
        if (!dog.present)
            continue;
        Watchdog &watchdog = watchdogOf(module);
        if (address == dog.timeout) {
            if (value > dog.max)
                return refuse(kIllegalDataValue, "watchdog time too long");
            // Where the manual says the time is set only while stopped, or
            // while not active.
            if (dog.stopBeforeSetting && watchdog.running)
                return refuse(kIllegalDataValue, "watchdog running: stop it first");
            if (!dog.setReason.empty() && (watchdog.running || watchdog.expired))
                return refuse(kIllegalDataValue, "watchdog active");
            if (apply) {
                watchdog.timeout = value;
                // Without a trigger, a time other than 0 arms it at once
                // (unless an output write arms it).
                if (!dog.trigger && !dog.armedByWrite)
                    watchdog.running = value != 0;
                restart(watchdog);
            }
            return kApplied;
        }
        if (dog.trigger && address == *dog.trigger) {
            if (apply && value != watchdog.trigger) {
                watchdog.trigger = value;
                // A changed value other than 0 starts or restarts it; a time
                // of 0 never.
                if (!watchdog.expired && watchdog.timeout != 0 && value != 0) {
                    watchdog.running = true;
                    restart(watchdog);
                }
            }
            return kApplied;
        }
        for (const ProfileWrite &stop : dog.stop) {
            if (address != stop.address)
                continue;
            if (apply)
                stopStep(watchdog, address, value);
            return kApplied;
        }
    }
    return refuse(kIllegalDataAddress, "register not writable");
}

int ProfileServer::answer(int unit, const uint8_t *pdu, size_t length) {
    lastRefusal_ = {};
    catchUp();
    bool served = std::any_of(modules_.begin(), modules_.end(),
                              [unit](const Module &module) { return module.unit == unit; });
    if (!served)
        return refuse(kGatewayTargetFailed, "no such unit");
    ModbusRequest request;
    if (int refused = decodeModbusRequest(pdu, length, request, lastRefusal_))
        return refused;
    const ProfileWatchdog &dog = profile_.watchdog;
    for (Module &module : modules_) {
        if (module.unit != unit)
            continue;
        Watchdog &watchdog = watchdogOf(module);
        // A device that refuses everything once its watchdog has expired
        // still takes its watchdog's own registers: that is how it is reset.
        if (watchdog.expired && !profile_.safeStateExceptions.empty()) {
            bool watchdogRegister =
                request.count == 1 &&
                (request.address == dog.timeout ||
                 (dog.trigger && request.address == *dog.trigger) ||
                 std::any_of(dog.stop.begin(), dog.stop.end(), [&](const ProfileWrite &stop) {
                     return stop.address == request.address;
                 }));
            if (!watchdogRegister)
                return refuse(profile_.safeStateExceptions.front(), "watchdog expired");
        }
        // Any request restarts a watchdog that has no trigger.
        if (dog.present && !dog.trigger && watchdog.running)
            restart(watchdog);
    }
    if (request.function == ModbusRequest::kReadHoldingRegisters) {
        if (request.address + request.count > 0x10000)
            return refuse(kIllegalDataAddress, "past the last register");
        for (int i = 0; i < request.count; ++i) {
            if (int refused = read(unit, request.address + i,
                                   registers_[static_cast<size_t>(request.address + i)]))
                return refused;
        }
        return kApplied;
    }
    if (request.address + request.count > 0x10000)
        return refuse(kIllegalDataAddress, "past the last register");
    // Checked whole before any of it is applied.
    for (bool apply : {false, true}) {
        for (int i = 0; i < request.count; ++i) {
            if (int refused = write(unit, request, i, apply))
                return refused;
        }
    }
    return kApplied;
}

} // namespace rack
