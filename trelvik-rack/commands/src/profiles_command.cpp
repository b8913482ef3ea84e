// trelvik-rack profiles: the module profiles there are, where each comes
// from and what of the twelve calls it carries; --check FILE reads a user's
// profile and prints its faults.
#include "profile_names.h"

#include "visible_text.h"
#include "file_system.h"
#include "profile_calls.h"
#include "profile_reader.h"
#include "subcommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack profiles [--check FILE]\n";
constexpr const char *kHelp =
    "Lists the module profiles: how another maker's device carries the calls of\n"
    "the module access library (tcp:HOST,profile=NAME), where each comes from\n"
    "and which calls it carries, in part or not at all, each named by the\n"
    "program's button for it (\"Write AO\", \"Config WDT\") and its exported\n"
    "name; exit status 1 when one cannot be used. --check FILE reads a profile\n"
    "file and prints its faults (exit status 1), or the profile as it would be\n"
    "listed.\n";

// A call as the technician knows it: by the program's button for it, the
// dialog's own text, with the exported name after it.
std::string byButton(std::string_view call) {
    static constexpr struct {
        std::string_view call, button;
    } kButtons[] = {
        {"uart_Open", "opening the link"},
        {"uart_Close", "closing the link"},
        {"qel_WriteAO", "Write AO"},
        {"qel_ReadAO", "Read AO"},
        {"qel_WriteModulePowerOnValueAO", "Write PowerOn ValueAO"},
        {"qel_ReadModulePowerOnValueAO", "Read PowerOn ValueAO"},
        {"qel_WriteModuleSafeValueAO", "Write Safe ValueAO"},
        {"qel_ReadModuleSafeValueAO", "Read Safe ValueAO"},
        {"qel_SetModuleWDTConfig", "Config WDT"},
        {"qel_GetModuleWDTConfig", "Get WDT Config"},
        {"qel_ResetModuleWDT", "Reset WDT"},
        {"qel_RefreshModuleWDT", "Refresh WTD"},
    };
    for (const auto &known : kButtons)
        if (known.call == call)
            return std::string(known.button) + " (" + std::string(call) + ")";
    return std::string(call);
}

void printCalls(const rack::Profile &profile) {
    std::string carried, partly, refused;
    for (const rack::CallSupport &call : rack::callSupport(profile)) {
        const std::string name = byButton(call.call);
        switch (call.level) {
        case rack::CallSupport::Level::Carried:
            carried += (carried.empty() ? "" : ", ") + name;
            break;
        case rack::CallSupport::Level::Partly:
            partly += "    " + name + ": " + visibleText(call.why) + "\n";
            break;
        case rack::CallSupport::Level::Refused:
            refused += "    " + name + ": " + visibleText(call.why) + "\n";
            break;
        }
    }
    std::printf("  carries: %s\n", carried.c_str());
    if (!partly.empty())
        std::printf("  in part:\n%s", partly.c_str());
    if (!refused.empty())
        std::printf("  refuses:\n%s", refused.c_str());
}

void printProfile(const rack::Profile &profile) {
    std::printf("%s (%s)\n  %s\n", visibleText(profile.name).c_str(),
                visibleText(profile.source).c_str(), visibleText(profile.description).c_str());
    printCalls(profile);
}

} // namespace

std::set<std::string> profileNames() {
    std::set<std::string> names;
    for (const rack::BuiltinProfile &builtin : rack::builtinProfiles())
        names.emplace(builtin.name);
    const std::string directory = rack::fs::userProfileDirectory();
    std::error_code error;
    if (!directory.empty()) {
        for (const auto &entry : std::filesystem::directory_iterator(directory, error)) {
            const std::filesystem::path &path = entry.path();
            if (path.extension() == ".toml" && rack::isProfileName(path.stem().string()))
                names.insert(path.stem().string());
        }
    }
    return names;
}

namespace {

int listProfiles() {
    const std::string directory = rack::fs::userProfileDirectory();
    std::printf("Profiles (a user's own in %s):\n\n", directory.empty()
                                                          ? "no directory: there is no home"
                                                          : visibleText(directory).c_str());
    int status = 0;
    for (const std::string &name : profileNames()) {
        rack::ProfileReading reading = rack::findProfile(name);
        if (!reading.profile) {
            std::printf("%s: cannot be used:\n", name.c_str());
            for (const rack::ProfileError &fault : reading.errors)
                std::printf("  %s\n", visibleText(fault.text()).c_str());
            status = 1;
        } else {
            printProfile(*reading.profile);
        }
        std::printf("\n");
    }
    return status;
}

// 0 for a well-formed profile, 1 with each fault on stderr otherwise.
int checkProfile(const char *path) {
    std::string text;
    switch (rack::fs::readFile(path, 256 * 1024, text)) {
    case rack::fs::ReadResult::Read:
        break;
    case rack::fs::ReadResult::Missing:
        std::fprintf(stderr, "%s: no such file\n", visibleText(path).c_str());
        return 1;
    case rack::fs::ReadResult::NotOurs:
        std::fprintf(stderr, "%s: not a regular file of at most 256 KiB\n",
                     visibleText(path).c_str());
        return 1;
    case rack::fs::ReadResult::Unreadable:
        std::fprintf(stderr, "%s: cannot be read\n", visibleText(path).c_str());
        return 1;
    }
    rack::ProfileReading reading = rack::readProfile(text, path);
    if (!reading.profile) {
        for (const rack::ProfileError &fault : reading.errors)
            std::fprintf(stderr, "%s\n", visibleText(fault.text()).c_str());
        return 1;
    }
    reading.profile->source = path;
    printProfile(*reading.profile);
    return 0;
}

} // namespace

const SubcommandTexts profilesTexts = {kUsage, kHelp};

int profilesCommand(int argc, char **argv) {
    if (argc == 2)
        return listProfiles();
    if (argc == 4 && std::string_view(argv[2]) == "--check")
        return checkProfile(argv[3]);
    return usageError("", kUsage);
}

} // namespace rack_tool
