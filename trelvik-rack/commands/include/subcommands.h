// trelvik-rack's commissioning subcommands, one file each. Each takes the
// whole command line (its own name in argv[1]) and returns the exit status:
// 0 done, 1 refused (the reason on stderr), 2 a usage error.
#pragma once

namespace rack_tool {

int linkCommand(int argc, char **argv);
int scanCommand(int argc, char **argv);
int getCommand(int argc, char **argv);
int setCommand(int argc, char **argv);
int watchdogActionCommand(int argc, char **argv); // wdt-reset, wdt-refresh
int configCommand(int argc, char **argv);
int loopcheckCommand(int argc, char **argv);
int wdtTestCommand(int argc, char **argv);
int registersCommand(int argc, char **argv);

} // namespace rack_tool
