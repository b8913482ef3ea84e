// trelvik-rack registers: any holding or input registers of a device on a
// Modbus link, for what no profile covers. The module library's twelve
// functions carry no raw registers, so this talks Modbus itself, and traces
// each transaction as the library traces its calls.
#include "chosen_link.h"
#include "json_text.h"
#include "modbus_connection.h"
#include "profile_link.h"
#include "profile_reader.h"
#include "refusal.h"
#include "register_values.h"
#include "subcommands.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <cerrno>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage =
    "trelvik-rack registers read UNIT:ADDRESS[:COUNT] [--type TYPE] [--order ORDER]\n"
    "    [--input] [--link LINK] [--json]\n"
    "trelvik-rack registers write UNIT:ADDRESS VALUE... [--type TYPE] [--order ORDER]\n"
    "    [--link LINK] [--json]\n";
constexpr const char *kHelp =
    "Reads or writes registers of the device at unit UNIT (1 to 247) over a\n"
    "Modbus link (tcp:, rtu: or rtuovertcp:; a profile named in it gives only\n"
    "the port and line settings, and the link's unit= is not used), for what\n"
    "no profile covers. read takes COUNT values (1 unless given) from holding\n"
    "registers, or input registers with --input; write writes each VALUE in\n"
    "turn from ADDRESS on (Write Single Register for one u16 or i16, else\n"
    "Write Multiple Registers).\n"
    "\n"
    "ADDRESS is a protocol address from 0, decimal or hexadecimal (0x10); a\n"
    "reference number is taken too: 40001 to 49999 (or 400001 to 465536) names\n"
    "holding register 0 on, 30001 to 39999 (or 300001 to 365536) input register\n"
    "0 on, so write protocol addresses 30000 to 49999 in hexadecimal. The output\n"
    "gives each value's protocol address and its reference number.\n"
    "\n"
    "--type  u16 (the default), i16, u32, i32 or f32 (IEEE 754); a 32-bit value\n"
    "        takes two registers. Integers may be given in hexadecimal.\n"
    "--order how the value's bytes A B C D (most significant first) lie in\n"
    "        the registers: ABCD (the default, high word first), CDAB (low word\n"
    "        first), BADC or DCBA (the bytes of each word swapped).\n"
    "--json  one object: link, unit, table, type, order and the values (or\n"
    "        written), each with its address, reference, value and registers.\n"
    "\n"
    "Each transaction is traced (trelvik-rack log; --frames shows its bytes).\n"
    "Exit status 1 when the device refused or did not answer, with the reason.\n";

// A read takes 125 registers at most, a write 123.
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteRegisters = 123;

struct Request {
    bool write = false;
    int unit = 1;
    RegisterAddress address;
    RegisterTable table = RegisterTable::Holding;
    RegisterType type = RegisterType::U16;
    WordOrder order{"ABCD"};
    int count = 1;                   // values
    std::vector<uint16_t> registers; // a write's
};

std::optional<int> numberIn(std::string_view text, long long low, long long high) {
    std::optional<long long> number = wholeInteger(text);
    if (!number || text.front() == '+' || *number < low || *number > high)
        return std::nullopt;
    return static_cast<int>(*number);
}

// Nothing, with the problem said, when the words are no request.
std::optional<Request> parseRequest(const Arguments &arguments, std::string &problem) {
    const std::vector<std::string> &words = arguments.words;
    Request request;
    if (words.empty() || (words[0] != "read" && words[0] != "write")) {
        problem = "registers read or registers write";
        return std::nullopt;
    }
    request.write = words[0] == "write";
    if (words.size() < 2 || (!request.write && words.size() != 2) ||
        (request.write && words.size() < 3)) {
        problem = request.write ? "registers write takes UNIT:ADDRESS and the values"
                                : "registers read takes UNIT:ADDRESS[:COUNT]";
        return std::nullopt;
    }
    if (std::optional<std::string> type = arguments.option("--type")) {
        std::optional<RegisterType> named = registerTypeNamed(*type);
        if (!named) {
            problem = "not a type: " + *type + " (u16, i16, u32, i32 or f32)";
            return std::nullopt;
        }
        request.type = *named;
    }
    if (std::optional<std::string> order = arguments.option("--order")) {
        std::optional<WordOrder> named = wordOrderNamed(*order);
        if (!named) {
            problem = "not a word order: " + *order + " (ABCD, CDAB, BADC or DCBA)";
            return std::nullopt;
        }
        request.order = *named;
    }
    // UNIT:ADDRESS[:COUNT]
    const std::string &place = words[1];
    const size_t first = place.find(':');
    const size_t second = first == std::string::npos ? first : place.find(':', first + 1);
    std::optional<int> unit = first == std::string::npos
                                  ? std::nullopt
                                  : numberIn(std::string_view(place).substr(0, first),
                                             rack::kLowestUnit, rack::kHighestUnit);
    std::optional<RegisterAddress> address =
        first == std::string::npos
            ? std::nullopt
            : parseRegisterAddress(std::string_view(place).substr(
                  first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    if (!unit || !address || (request.write && second != std::string::npos)) {
        problem = "not UNIT:ADDRESS" + std::string(request.write ? "" : "[:COUNT]") + ": " + place +
                  " (a unit from 1 to 247, an address from 0 to 65535)";
        return std::nullopt;
    }
    request.unit = *unit;
    request.address = *address;
    const int per = registersPerValue(request.type);
    const int most = (request.write ? kMaxWriteRegisters : kMaxReadRegisters) / per;
    if (second != std::string::npos) {
        std::optional<int> count = numberIn(std::string_view(place).substr(second + 1), 1, most);
        if (!count) {
            problem = "not a count from 1 to " + std::to_string(most) + " " +
                      std::string(registerTypeName(request.type)) +
                      " values: " + place.substr(second + 1);
            return std::nullopt;
        }
        request.count = *count;
    }
    request.table = arguments.has("--input") ? RegisterTable::Input : RegisterTable::Holding;
    if (address->table && arguments.has("--input") && *address->table == RegisterTable::Holding) {
        problem = "reference " + std::to_string(*address->reference) +
                  " is a holding register, and --input asks for input registers";
        return std::nullopt;
    }
    if (address->table)
        request.table = *address->table;
    if (request.write && request.table == RegisterTable::Input) {
        problem = "input registers cannot be written";
        return std::nullopt;
    }
    if (request.write) {
        request.count = static_cast<int>(words.size()) - 2;
        if (request.count > most) {
            problem = "at most " + std::to_string(most) + " " +
                      std::string(registerTypeName(request.type)) + " values to a write";
            return std::nullopt;
        }
        for (size_t i = 2; i < words.size(); ++i) {
            std::optional<std::vector<uint16_t>> encoded =
                encodeRegisterValue(words[i], request.type, request.order);
            if (!encoded) {
                problem =
                    "not a " + std::string(registerTypeName(request.type)) + " value: " + words[i];
                return std::nullopt;
            }
            request.registers.insert(request.registers.end(), encoded->begin(), encoded->end());
        }
    }
    if (request.address.address + request.count * per > 65536) {
        problem = "the registers would run past address 65535";
        return std::nullopt;
    }
    return request;
}

std::string wordsText(const std::vector<uint16_t> &registers) {
    std::string text;
    for (uint16_t word : registers)
        text += (text.empty() ? "" : " ") + std::to_string(word);
    return text;
}

const char *functionName(const Request &request) {
    if (request.write)
        return request.registers.size() == 1 ? "WriteSingleRegister" : "WriteMultipleRegisters";
    return request.table == RegisterTable::Input ? "ReadInputRegisters" : "ReadHoldingRegisters";
}

// The one transaction, traced with its frames as a library call is.
bool transact(rack::ModbusConnection &connection, const std::string &link, const Request &request,
              std::vector<uint16_t> &registers) {
    const int count = static_cast<int>(registers.size());
    rack::CallTrace trace(functionName(request), link);
    trace.argument("unit", request.unit)
        .argument("address", request.address.address)
        .argument("count", count);
    bool done = false;
    if (request.write)
        done = connection.write(request.address.address, count, registers.data(),
                                rack::ModbusConnection::Repeat::Once);
    else if (request.table == RegisterTable::Input)
        done = connection.readInput(request.address.address, count, registers.data());
    else
        done = connection.read(request.address.address, count, registers.data());
    if (done || request.write)
        trace.value(wordsText(registers), "");
    const std::string reason = done ? "" : connection.lastFault(link);
    const rack::TraceLog log{rack::TraceLog::configuredPath()};
    log.append(rack::formatTraceLine(trace.finish(done ? "TRUE" : "FALSE", reason)));
    if (!done)
        std::fprintf(stderr, "trelvik-rack: %s\n", reason.c_str());
    return done;
}

// The link set up as the module library sets it up: the profile's port and
// line settings where the text gives none.
std::unique_ptr<rack::ModbusConnection> openConnection(const ChosenLink &chosen) {
    rack::LinkSpec linkSpec = chosen.parsedLink;
    if (linkSpec.kind == rack::LinkSpec::Kind::Builtin) {
        std::fputs("trelvik-rack: the built-in rack has no Modbus registers: give a Modbus link "
                   "(--link tcp:..., rtu:... or rtuovertcp:...), or serve the rack\n",
                   stderr);
        return nullptr;
    }
    rack::ProfileReading reading =
        rack::findProfile(linkSpec.profile.empty() ? "trelvik" : linkSpec.profile);
    if (!reading.profile) {
        std::fprintf(stderr, "trelvik-rack: profile %s\n", reading.errors.front().text().c_str());
        return nullptr;
    }
    rack::applyProfileDefaults(*reading.profile, linkSpec);
    errno = 0;
    std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(linkSpec);
    if (!connection) {
        const std::string reason = errno == rack::kHostNotFound
                                       ? rack::refusal::hostNotFound(linkSpec.host)
                                       : rack::refusal::cannotConnect(
                                             chosen.text, errno, rack::responseTimeoutMs(linkSpec));
        std::fprintf(stderr, "trelvik-rack: %s\n", reason.c_str());
    }
    return connection;
}

std::string referenceText(const Request &request, int address) {
    return std::to_string(referenceNumber(request.table, address));
}

void printValues(const ChosenLink &chosen, const Request &request,
                 const std::vector<uint16_t> &registers, bool json) {
    const int per = registersPerValue(request.type);
    const char *table = request.table == RegisterTable::Input ? "input" : "holding";
    if (json) {
        std::string values;
        for (int i = 0; i < request.count; ++i) {
            const int address = request.address.address + i * per;
            const std::vector<uint16_t> words(registers.begin() + i * per,
                                              registers.begin() + (i + 1) * per);
            const std::string value =
                decodeRegisterValue(words.data(), request.type, request.order);
            const bool number = value != "nan" && value != "inf" && value != "-inf";
            values += std::string(i ? "," : "") + "{\"address\":" + std::to_string(address) +
                      ",\"reference\":" + referenceText(request, address) +
                      ",\"value\":" + (number ? value : jsonString(value)) + ",\"registers\":[";
            for (int w = 0; w < per; ++w)
                values += std::string(w ? "," : "") + std::to_string(words[w]);
            values += "]}";
        }
        std::printf("{\"link\":%s,\"unit\":%d,\"table\":\"%s\",\"type\":\"%s\","
                    "\"order\":\"%s\",\"%s\":[%s]}\n",
                    jsonString(chosen.text).c_str(), request.unit, table,
                    std::string(registerTypeName(request.type)).c_str(), request.order.name.c_str(),
                    request.write ? "written" : "values", values.c_str());
        return;
    }
    std::printf("%s unit %d, %s registers, %s in order %s; protocol address from 0 "
                "(reference number):\n",
                request.write ? "Wrote to" : "Read from", request.unit, table,
                std::string(registerTypeName(request.type)).c_str(), request.order.name.c_str());
    for (int i = 0; i < request.count; ++i) {
        const int address = request.address.address + i * per;
        const uint16_t *words = registers.data() + i * per;
        char hex[24];
        if (per == 1)
            std::snprintf(hex, sizeof hex, "0x%04x", words[0]);
        else
            std::snprintf(hex, sizeof hex, "0x%04x 0x%04x", words[0], words[1]);
        std::printf("%5d (%s): %s  [%s]\n", address, referenceText(request, address).c_str(),
                    decodeRegisterValue(words, request.type, request.order).c_str(), hex);
    }
}

} // namespace

const SubcommandTexts registersTexts = {kUsage, kHelp};

int registersCommand(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(
        argc, argv, 2, {"--link", "--type", "--order"}, {"--json", "--input"}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    std::optional<Request> request = parseRequest(*arguments, problem);
    if (!request)
        return usageError(problem, kUsage);
    int status = 0;
    std::optional<ChosenLink> chosen = chooseLink(*arguments, kUsage, status);
    if (!chosen)
        return status;
    std::unique_ptr<rack::ModbusConnection> connection = openConnection(*chosen);
    if (!connection || !connection->setUnit(request->unit))
        return 1;
    std::vector<uint16_t> registers = request->write
                                          ? request->registers
                                          : std::vector<uint16_t>(static_cast<size_t>(
                                                request->count * registersPerValue(request->type)));
    if (!transact(*connection, chosen->text, *request, registers))
        return 1;
    printValues(*chosen, *request, registers, arguments->has("--json"));
    return 0;
}

} // namespace rack_tool
