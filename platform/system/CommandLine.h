#pragma once
// The command line of a program that takes no options.

namespace platform {

// -1 when nothing was given: the program runs. "--help" or "-h" prints the usage on standard
// output and gives 0; anything else is refused on standard error with the usage and gives 2.
// The program ends with what is given before it opens anything.
int CheckBareCommandLine(int argc, const char* const* argv, const char* program, const char* usage);

}  // namespace platform
