// trelvik-rack loopcheck --io-list FILE --dossier DIR: every tag of a plant's
// I/O list checked into a dossier, tag by tag, resumed where it stopped.
#pragma once

namespace rack_tool {

extern const char *const kIoListUsage;
extern const char *const kIoListHelp;

// Whether the command line gives --io-list.
bool namesIoList(int argc, char **argv);
// The whole command line, as loopcheck took it.
int ioListCheck(int argc, char **argv);

} // namespace rack_tool
