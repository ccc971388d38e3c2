/*
 * Hands the command line to RunTool and returns its result as the exit code.
 */
#include <iostream>

#include "tools/dpdtool/DpdPack.h"

int main(int argc, char** argv) { return dpdpack::RunTool(argc, argv, std::cout, std::cerr); }
