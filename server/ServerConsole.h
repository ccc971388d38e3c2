#pragma once
// The server on a host without a display: the same dialog, its controls set from the command
// line, its buttons pressed by commands read from standard input, its event list printed.
#include <string>

namespace platform {
class DialogDriver;
}

struct ServerOptions {
  bool console = false;
  bool create = false;
  bool help = false;
  std::string port;
  std::string maxConnections;
  std::string package;  // host paths as given
  std::string mission;
};

// False with a message in *error for an option that is not known or lacks its value.
bool ParseServerOptions(int argc, const char* const* argv, ServerOptions* options, std::string* error);
const char* ServerUsage();

// The dialog's script in the terminal form: returns when the dialog has ended.
void RunConsoleScript(platform::DialogDriver& driver, const ServerOptions& options);

// Runs the server in the form the options and the host ask for; the process exit code.
int RunServer(const ServerOptions& options);
