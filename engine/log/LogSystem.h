#pragma once
// The text log: an append-only file of CP932 lines with CR LF line ends, one write per line.
#include <cstdint>
#include <mutex>

#include "engine/Build.h"

class CLogSystem {
 public:
  explicit CLogSystem(const char* path = nullptr);
  ~CLogSystem();
  CLogSystem(const CLogSystem&) = delete;
  CLogSystem& operator=(const CLogSystem&) = delete;

  // The handle of the open log, or 0 for a null or empty path (nothing else happens then).
  intptr_t Open(const char* path);
#if defined(VKE_VIEWER)
  // The viewer's log has no level: every line is written. The level argument keeps engine
  // code shared with the other builds compiling and is ignored.
  int32_t Write(const char* text, int32_t level = 0);
#else
  // 0 when the line was dropped (level or size cap), -1 when closed, else the bytes written.
  int32_t Write(const char* text, int32_t level);
  void SetLevel(int32_t level) { threshold_ = level; }
#endif
  // printf-style convenience over Write.
  int32_t Printf(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Close();

  bool IsOpen() const { return handle_ != -1; }
#if defined(VKE_GAME)
  int32_t BytesWritten() const { return bytesWritten_; }
#endif
  // Lines asked for, whether the log is open, capped or below its level.
  uint32_t WriteCalls() const { return writeCalls_; }

 private:
  int32_t WriteLocked(const char* text, int32_t level);

  int handle_ = -1;
#if !defined(VKE_VIEWER)
  int32_t threshold_ = 0;
#endif
#if defined(VKE_GAME)
  int32_t bytesWritten_ = 0;
#endif
  uint32_t writeCalls_ = 0;
  // Several threads of the server write the one log.
  std::recursive_mutex mutex_;
};

// The program's general log. The game's is never opened, so its lines are dropped.
extern CLogSystem g_Log;
