// trelvik-rack serve: the simulated rack as a device of its own, a Modbus
// TCP server and, when asked, a Modbus RTU server on a serial device.
#pragma once

#include "link_text.h"
#include "tool_arguments.h"

#include <optional>
#include <string>

namespace rack_tool {

struct ServeOptions {
    rack::LinkSpec listen;                    // kind Tcp; port 0 for any free port
    std::optional<rack::LinkSpec> rtu;        // kind Rtu
    std::optional<rack::LinkSpec> rtuOverTcp; // where to listen for RTU frames over TCP
    int unit = 1;                             // the slave address, 1 to 247
    std::string profile;                      // empty: the simulated rack in its own map
    std::string modules;                      // the modules the imitated device holds
};

// Runs in the foreground until SIGINT or SIGTERM (on Windows Ctrl-C,
// Ctrl-Break or the console closing); 0 then, 1 with one line on stderr
// when it cannot listen or open the serial device.
int serve(const ServeOptions &options);

// The subcommand: its texts for the table of subcommands, and the options
// read into ServeOptions for serve().
extern const SubcommandTexts serveTexts;
int serveCommand(int argc, char **argv);

} // namespace rack_tool
