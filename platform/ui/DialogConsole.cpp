/*
 * Reads standard input in blocks into one buffer and hands it out a line at a time, with a limit
 * on the wait, and writes text to standard output. One read may bring several lines, so the buffer
 * is searched before the descriptor is polled. Buffer and end flag are shared without a lock, so
 * reads and resets must not overlap.
 */
#include "platform/ui/DialogConsole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

std::string g_pending;
bool g_ended = false;

bool TakeLine(std::string& line) {
  size_t end = g_pending.find('\n');
  if (end == std::string::npos) return false;
  line = g_pending.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  g_pending.erase(0, end + 1);
  return true;
}

}  // namespace

bool HasDesktop() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int ReadConsoleLine(std::string& line, int timeoutMs) {
  if (TakeLine(line)) return 1;
  if (g_ended) {
    if (g_pending.empty()) return -1;
    line.swap(g_pending);
    g_pending.clear();
    return 1;
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0) return 0;  // time up, or a signal came: the caller looks at its flags
  char buf[4096];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (n == 0) {
    g_ended = true;
    // Goes one level deep at most, since g_ended is now set: a leftover "ab" comes back as a last
    // line, an empty buffer as -1.
    return ReadConsoleLine(line, 0);
  }
  g_pending.append(buf, static_cast<size_t>(n));
  // A line without its end is held back until the rest of it comes.
  if (g_pending.size() > 65536) {
    line.swap(g_pending);
    g_pending.clear();
    return 1;
  }
  return TakeLine(line) ? 1 : 0;
}

void ResetConsoleInput() {
  g_pending.clear();
  g_ended = false;
}

void WriteConsole(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

}  // namespace platform
