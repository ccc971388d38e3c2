#include <iostream>

#include "tools/databuilder/Builder.h"

int main(int argc, char** argv) { return databuilder::RunBuilder(argc, argv, std::cout, std::cerr); }
