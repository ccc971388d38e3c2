/*
 * Added lines pass through one mutex, get a running number and the local time, and land in a
 * capped in-memory list and, while one is open, in a log file. When that file reaches its byte
 * limit, the log goes on in a further file and the oldest ones are deleted. The functions ending
 * in Locked expect the caller to hold the mutex, which is not recursive, so they must not call the
 * public methods that take it. The dialog is updated from copies made under the mutex, after it is
 * released.
 */
#include "server/ServerLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"
#include "platform/ui/Dialog.h"
#include "server/ServerIds.h"

CServerLog g_ServerLog;

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

int ServerLog(void* /*window*/, const char* text) {
  g_ServerLog.Add(text ? text : "");
  return 0;
}

namespace {
// Atomic because ServerError reads it on the calling thread without taking the log's mutex.
std::atomic<bool> g_errorsOnStandardError{false};
}  // namespace

void ServerError(const char* text) {
  ServerLog(nullptr, text);
  if (!g_errorsOnStandardError) return;
  // The log keeps the CP932 bytes as they came; only the copy for the terminal becomes UTF-8.
  std::string line = "VKovantServer: " + platform::Cp932ToUtf8(text ? text : "") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetServerErrorsOnStandardError(bool on) { g_errorsOnStandardError = on; }

// The session reports its events here. Their names, teams and texts are a peer's bytes, and the
// session's own formats hold no line break, so the whole text is escaped: one event, one line.
int ReportNetworkEvent(void* window, const char* text) {
  return ServerLog(window, platform::EscapeControlBytes(text ? text : "").c_str());
}

void CServerLog::Add(const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  AddLocked(text);
}

void CServerLog::AddLocked(const std::string& text) {
  std::tm tm = LocalNow();
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  char number[16];
  // With counter 7 at 09:05:03 the line starts "    7[09:05:03]".
  std::snprintf(number, sizeof number, "%5d", static_cast<int>(counter_));
  std::string line = std::string(number) + "[" + stamp + "]" + text;
  lines_.push_back(line);
  int32_t written = file_.Write((line + "\n").c_str(), 0);
  if (written > 0) fileBytes_ += written;
  // Together with the increment below this keeps lines_[i] numbered counter_ - size + i: after
  // 1001 lines the front is number 1.
  if (lines_.size() > static_cast<size_t>(kServerLogListCap)) lines_.pop_front();
  ++counter_;
  // Comes last because NextFileLocked may add a line itself. That nested call ends here, since the
  // file is closed by then.
  if (file_.IsOpen() && fileBytes_ >= fileLimit_) NextFileLocked();
}

bool CServerLog::OpenFile(int port) {
  std::tm tm = LocalNow();
  char base[64];
  std::snprintf(base, sizeof base, "vkslog_%d_%02d%02d%02d", port, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::lock_guard<std::mutex> lock(mutex_);
  file_.Close();
  fileBase_ = base;
  // Files of an earlier session leave the list but stay on disk, so the later trimming cannot
  // delete them.
  files_.assign(1, fileBase_ + ".txt");
  fileNumber_ = 1;
  fileBytes_ = 0;
  return file_.Open(files_.back().c_str()) != 0;
}

void CServerLog::NextFileLocked() {
  file_.Close();
  std::string name = fileBase_ + "_" + std::to_string(++fileNumber_) + ".txt";
  fileBytes_ = 0;
  // Any thread may get here, so a file that cannot be made must not raise the log's message
  // box: the list says so instead, and the log stays closed.
  std::string host = platform::MapPath(name);
  // Empties a leftover file of this name or else makes a new one, which proves that file_.Open
  // below has a file to open.
  int fd = platform::FileOpen(host, platform::OpenMode::TruncateExisting);
  if (fd < 0) fd = platform::FileOpen(host, platform::OpenMode::CreateNew);
  if (fd < 0) {
    AddLocked(name + "を作成できないため、ログファイルへの記録を停止しました。");
    return;
  }
  platform::FileClose(fd);
  files_.push_back(name);
  // The new file is already counted: with a limit of 8, the ninth pushes out the first. The limit
  // is at least 1, so the new file itself stays.
  while (files_.size() > fileCount_) {
    platform::RemoveFile(platform::MapPath(files_.front()));
    files_.pop_front();
  }
  file_.Open(name.c_str());
}

void CServerLog::CloseFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.Close();
}

bool CServerLog::FileOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_.IsOpen();
}

int CServerLog::Counter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(counter_);
}

std::vector<std::string> CServerLog::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::vector<std::string> CServerLog::LinesSince(uint32_t from, uint32_t* next) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The number of the oldest line kept. With counter 1500 and 1000 lines it is 500, so a `from` of
  // 200 starts at 500 and one of 1500 gives nothing.
  uint32_t first = counter_ - static_cast<uint32_t>(lines_.size());
  if (from < first) from = first;
  std::vector<std::string> out;
  for (uint32_t n = from; n < counter_; ++n) out.push_back(lines_[n - first]);
  if (next) *next = counter_;
  return out;
}

void CServerLog::SetPlayers(const std::vector<std::string>& rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  players_ = rows;
  ++playersVersion_;
}

std::vector<std::string> CServerLog::Players() {
  std::lock_guard<std::mutex> lock(mutex_);
  return players_;
}

void CServerLog::SyncDialog(platform::Dialog& dlg) {
  std::vector<std::string> fresh;
  std::vector<std::string> rows;
  bool rowsChanged = false;
  {
    // Only copying happens under the lock, so threads that add lines do not wait for the controls.
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t first = counter_ - static_cast<uint32_t>(lines_.size());
    for (uint32_t n = std::max(shownToDialog_, first); n < counter_; ++n) fresh.push_back(lines_[n - first]);
    shownToDialog_ = counter_;
    if (playersShown_ != playersVersion_) {
      rows = players_;
      playersShown_ = playersVersion_;
      rowsChanged = true;
    }
  }
  for (const auto& line : fresh) {
    int index = dlg.ListAdd(kIdEventList, line);
    // The newest line is selected, so the list shows it.
    dlg.ListSetSel(kIdEventList, index);
  }
  while (dlg.ListCount(kIdEventList) > kServerLogListCap) dlg.ListDelete(kIdEventList, 0);
  // Deleting from the top shifts the indexes, so the last line is selected again.
  if (!fresh.empty()) dlg.ListSetSel(kIdEventList, dlg.ListCount(kIdEventList) - 1);
  if (rowsChanged) {
    int selected = dlg.ListSel(kIdPlayerList);
    dlg.ListReset(kIdPlayerList);
    for (const auto& row : rows) dlg.ListAdd(kIdPlayerList, row);
    dlg.ListSetSel(kIdPlayerList, selected);
  }
}

void CServerLog::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = 0;
  lines_.clear();
  shownToDialog_ = 0;
  players_.clear();
  // Raised rather than zeroed, so the next SyncDialog sees a change and empties the player list.
  ++playersVersion_;
  file_.Close();
  files_.clear();
  fileLimit_ = kServerLogFileBytes;
  fileCount_ = kServerLogFiles;
}

void CServerLog::SetFileLimits(int64_t bytes, int files) {
  std::lock_guard<std::mutex> lock(mutex_);
  fileLimit_ = bytes;
  fileCount_ = static_cast<size_t>(std::max(files, 1));
}
