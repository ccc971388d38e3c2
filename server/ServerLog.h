#pragma once
// The server's event log: every event is one numbered, time-stamped line in the dialog's event
// list and in the log file of the running session. Any thread may add lines; the dialog thread
// copies them into its controls, so no other thread touches a control.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log/LogSystem.h"

namespace platform {
class Dialog;
}

constexpr int kServerLogListCap = 1000;
// A log file is cut once it holds this many bytes; the session's log goes on in the next file,
// and only the newest files are kept, so a server left running keeps a bounded log.
constexpr int64_t kServerLogFileBytes = 4 * 1024 * 1024;
constexpr int kServerLogFiles = 8;

class CServerLog {
 public:
  // Adds "%5d[hh:mm:ss]text" to the list model and, while a log file is open, to the file.
  void Add(const char* text);
  // "vkslog_<port>_<HHMMSS>.txt" in the working folder; false when it cannot be opened. The
  // files that follow it are "vkslog_<port>_<HHMMSS>_2.txt", "_3" and so on.
  bool OpenFile(int port);
  void CloseFile();
  bool FileOpen();
  CLogSystem& File() { return file_; }

  int Counter();
  // The newest lines (at most kServerLogListCap), oldest first.
  std::vector<std::string> Lines();
  // Lines with a number of `from` or more, with the number after the last one taken.
  std::vector<std::string> LinesSince(uint32_t from, uint32_t* next);

  // The player rows the server thread builds, one per member id.
  void SetPlayers(const std::vector<std::string>& rows);
  std::vector<std::string> Players();

  // Dialog thread: brings event list 1010 and player list 1011 up to date.
  void SyncDialog(platform::Dialog& dlg);

  // Tests: forget every line, the counter and the rows; the file is closed and the file limits
  // are the usual ones again.
  void Reset();
  // Tests: smaller files and fewer of them.
  void SetFileLimits(int64_t bytes, int files);

 private:
  std::mutex mutex_;
  uint32_t counter_ = 0;
  std::deque<std::string> lines_;
  uint32_t shownToDialog_ = 0;  // lines numbered below this are in list 1010
  std::vector<std::string> players_;
  uint64_t playersVersion_ = 0;
  uint64_t playersShown_ = 0;
  CLogSystem file_;
  void AddLocked(const std::string& text);
  void NextFileLocked();
  std::string fileBase_;           // the first file's name without ".txt"
  std::deque<std::string> files_;  // this session's files, oldest first
  int fileNumber_ = 1;
  int64_t fileBytes_ = 0;
  int64_t fileLimit_ = kServerLogFileBytes;
  size_t fileCount_ = kServerLogFiles;
};

extern CServerLog g_ServerLog;

// The session's event sink and the server's own log call: the window is unused (null means
// the dialog). Always 0.
int ServerLog(void* window, const char* text);
// A line that reports a failure: logged as ServerLog does and, in the terminal form, also
// written to standard error so that a detached start can see it.
void ServerError(const char* text);
void SetServerErrorsOnStandardError(bool on);
