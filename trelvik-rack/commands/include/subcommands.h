// trelvik-rack's subcommands in commands/, one file each, for the table of
// subcommands: each one's usage and help, and its function. The function
// takes the whole command line (its own name in argv[1]) and returns the
// exit status: 0 done, 1 refused (the reason on stderr), 2 a usage error.
// --help never reaches it: the table prints the texts.
#pragma once

#include "tool_arguments.h"

namespace rack_tool {

// memory_commands.cpp
extern const SubcommandTexts showTexts, resetTexts;
int showCommand(int argc, char **argv);
int resetCommand(int argc, char **argv);

// log_command.cpp
extern const SubcommandTexts logTexts;
int logCommand(int argc, char **argv);

// link_command.cpp
extern const SubcommandTexts linkTexts;
int linkCommand(int argc, char **argv);

// scan_command.cpp
extern const SubcommandTexts scanTexts;
int scanCommand(int argc, char **argv);

// one_shot_commands.cpp
extern const SubcommandTexts getTexts, setTexts, wdtResetTexts, wdtRefreshTexts;
int getCommand(int argc, char **argv);
int setCommand(int argc, char **argv);
int watchdogActionCommand(int argc, char **argv); // wdt-reset, wdt-refresh

// config_command.cpp
extern const SubcommandTexts configTexts;
int configCommand(int argc, char **argv);

// wdt_test_command.cpp
extern const SubcommandTexts wdtTestTexts;
int wdtTestCommand(int argc, char **argv);

// loopcheck_command.cpp
extern const SubcommandTexts loopcheckTexts;
int loopcheckCommand(int argc, char **argv);

// discover_command.cpp
extern const SubcommandTexts discoverTexts;
int discoverCommand(int argc, char **argv);

// readdress_command.cpp
extern const SubcommandTexts readdressTexts;
int readdressCommand(int argc, char **argv);

// dossier_command.cpp
extern const SubcommandTexts dossierTexts;
int dossierCommand(int argc, char **argv);

// registers_command.cpp
extern const SubcommandTexts registersTexts;
int registersCommand(int argc, char **argv);

// profiles_command.cpp
extern const SubcommandTexts profilesTexts;
int profilesCommand(int argc, char **argv);

} // namespace rack_tool
