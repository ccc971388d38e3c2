/*
 * Writes log text to one file, with newlines turned into CR LF. Printf formats and passes on to
 * Write, which takes the lock and hands over to WriteLocked, where filtering and output happen.
 * Open and Close hold the same lock and add their own lines through WriteLocked, so these do not
 * count in writeCalls_.
 */
#include "engine/log/LogSystem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"

CLogSystem g_Log;

CLogSystem::CLogSystem(const char* path) { Open(path); }

CLogSystem::~CLogSystem() { Close(); }

intptr_t CLogSystem::Open(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // With a log already open, the file is kept and only the new path's start line is added to it.
  if (handle_ == -1) {
    std::string host = platform::MapPath(path);
    // An existing log is emptied; a missing one is created.
    int fd = platform::FileOpen(host, platform::OpenMode::TruncateExisting);
    if (fd < 0) fd = platform::FileOpen(host, platform::OpenMode::CreateNew);
    if (fd < 0) {
      platform::ShowMessageBox("ログファイルのオープンに失敗しました。", "LogSystem", platform::kMbOk);
      return 0;
    }
    handle_ = fd;
  }
#if defined(VKE_GAME)
  bytesWritten_ = 0;
#endif
#if !defined(VKE_VIEWER)
  threshold_ = 0;
#endif
  std::string line = std::string(path) + ":ログの取得を開始します。\n";
  WriteLocked(line.c_str(), 0);
  // The handle is a small non-negative descriptor; +1 keeps a successful open non-null.
  return static_cast<intptr_t>(handle_) + 1;
}

int32_t CLogSystem::Write(const char* text, int32_t level) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++writeCalls_;
  return WriteLocked(text, level);
}

// The caller must hold mutex_. Returns the bytes written, 0 for a line that was filtered out or
// failed, and -1 when no log is open.
int32_t CLogSystem::WriteLocked(const char* text, int32_t level) {
#if !defined(VKE_VIEWER)
  if (level < threshold_) return 0;
#else
  (void)level;
#endif
  if (handle_ == -1) return -1;
#if defined(VKE_GAME)
  // Tested before writing, so the last text may carry the total past 65536.
  if (bytesWritten_ > 65536) return 0;
#endif
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  std::vector<char> converted;
  converted.reserve(len * 2 + 1);
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n') converted.push_back('\r');
    converted.push_back(text[i]);
  }
  int64_t written = platform::FileWrite(handle_, converted.data(), converted.size());
#if defined(VKE_GAME)
  bytesWritten_ += static_cast<int32_t>(converted.size());
#endif
  return static_cast<int32_t>(written < 0 ? 0 : written);
}

int32_t CLogSystem::Printf(int32_t level, const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2047 bytes plus the terminator.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return Write(buf, level);
}

void CLogSystem::Close() {
  // A second call does nothing: with handle_ at -1 neither the write nor the close runs.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
#if defined(VKE_SERVER)
  WriteLocked("\nログファイルをクローズします。\n", 0);
#else
  WriteLocked("ログファイルをクローズします。\n", 0);
#endif
  if (handle_ != -1) platform::FileClose(handle_);
  handle_ = -1;
}
