// trelvik-rack serve's command line.
#include "serve.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace rack_tool {

namespace {

constexpr const char *kUsage =
    "trelvik-rack serve [--listen [HOST:]PORT] [--rtu DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]]\n"
    "                   [--rtuovertcp [HOST:]PORT] [--unit N]\n"
    "                   [--profile NAME [--modules LIST]]\n";
// What each system calls a serial device and the stop, for the help text.
#ifdef _WIN32
#define SERIAL_DEVICE "serial port (COM3, or \\\\.\\COM12)"
#define STOP_SIGNALS "Ctrl-C or Ctrl-Break"
#else
#define SERIAL_DEVICE "serial device"
#define STOP_SIGNALS "SIGINT or SIGTERM"
#endif

constexpr const char *kHelp =
    "Runs the rack as a Modbus TCP server (default 127.0.0.1:1502; a bare PORT\n"
    "is a loopback one) and, with --rtu, a Modbus RTU server on a " SERIAL_DEVICE "\n"
    "(default 19200,E,8,1, or the --profile's own line settings) and, with\n"
    "--rtuovertcp, one taking RTU frames over TCP connections (as a serial\n"
    "server passes them on; a bare PORT is a loopback one), as slave\n"
    "address --unit (default 1), in the foreground until " STOP_SIGNALS ";\n"
    "its outputs last while it runs and its watchdogs count in real time. A\n"
    "serial device that goes away is opened again, first after 1 s, then ever\n"
    "less often, up to every 30 s.\n"
    "--profile NAME serves an imitation of the\n"
    "device that profile describes instead (trelvik-rack profiles lists them),\n"
    "holding the modules --modules LIST gives (docs/profiles.md). Modbus has no\n"
    "authentication: serve on a loopback address unless the network is trusted.\n";

} // namespace

const SubcommandTexts serveTexts = {kUsage, kHelp};

int serveCommand(int argc, char **argv) {
    ServeOptions options;
    options.listen = *rack::parseListenAddress("127.0.0.1:1502");
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usageError("", kUsage);
        std::string_view option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--listen" || option == "--rtuovertcp") {
            // A bare port is a loopback one.
            if (wholeInteger(value))
                value = "127.0.0.1:" + value;
            std::optional<rack::LinkSpec> listen = rack::parseListenAddress(value);
            if (!listen)
                return usageError("not an address to listen on: " + value, kUsage);
            if (option == "--listen")
                options.listen = *listen;
            else
                options.rtuOverTcp = *listen;
        } else if (option == "--profile") {
            options.profile = value;
        } else if (option == "--modules") {
            options.modules = value;
        } else if (option == "--rtu") {
            std::optional<rack::LinkSpec> rtu = rack::parseLinkText("rtu:" + value);
            if (!rtu || rtu->timeoutMs)
                return usageError("not a serial device and its settings: " + value, kUsage);
            options.rtu = rtu;
        } else if (option == "--unit") {
            char *end = nullptr;
            long unit = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || unit < 1 || unit > 247)
                return usageError("not a slave address from 1 to 247: " + value, kUsage);
            options.unit = static_cast<int>(unit);
        } else {
            return usageError("", kUsage);
        }
    }
    return serve(options);
}

} // namespace rack_tool
