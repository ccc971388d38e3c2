#pragma once
// Where the running program lives.
#include <string>

namespace platform {

// The host folder of the program's own executable, without a trailing '/'; "" when unknown.
std::string ExecutableFolder();

}  // namespace platform
