#pragma once
// The terminal side of a dialog program that runs without a display.
#include <string>

namespace platform {

// True when a desktop is there to show windows on: DISPLAY or WAYLAND_DISPLAY is set.
bool HasDesktop();

// One line of standard input without its line end (UTF-8 as typed). 1 with a line, 0 when
// none came within timeoutMs, -1 at the end of the input.
int ReadConsoleLine(std::string& line, int timeoutMs);

// Forgets input read ahead and a seen end, for a standard input that was replaced.
void ResetConsoleInput();

// Writes UTF-8 text to standard output at once.
void WriteConsole(const std::string& utf8);

}  // namespace platform
