#pragma once
// The disc viewer program: the study browser and the header window, the command line,
// the event loop until the browser closes. It keeps no log, has no single-instance
// guard and writes nothing on the medium it runs from.
#include <string>

namespace vrk::disc {

// The command line's argument: the arguments after the program's name joined by a
// blank (a folder whose name holds blanks may come unquoted); empty without one.
std::string CommandLineArgument(int argc, char** argv);

// The program; its exit code, 0.
int DiscWinMain(int argc, char** argv);

}  // namespace vrk::disc
