/*
 * Answers dialogs, message boxes and file dialogs from queues filled beforehand, and records the
 * boxes and file dialogs it answered. RunDialogScript takes the oldest script and runs it with a
 * DialogDriver, whose calls act on the dialog as its user would. One mutex guards all queues and
 * records; scripts and the box handler run with it released, so they can call the functions here.
 */
#include "platform/ui/DialogDriver.h"

#include <deque>
#include <mutex>

#include "platform/system/Clock.h"
#include "platform/system/MessageBox.h"

namespace platform {
namespace {

// Scripts are queued by a test thread and taken by whichever thread runs the dialog.
std::mutex g_mutex;
std::deque<std::function<void(DialogDriver&)>> g_scripts;
std::deque<int> g_answers;
std::deque<std::optional<std::string>> g_files;
std::function<int(const MessageBoxRecord&)> g_boxHandler;
std::vector<MessageBoxRecord> g_boxes;
std::vector<FileDialogRecord> g_fileRecords;

}  // namespace

bool DialogDriver::SelectText(int id, std::string_view text) {
  int index = dialog_.ListFindExact(id, text);
  return index >= 0 && dialog_.UserSelect(id, index);
}

void DialogDriver::Pump() {
  if (dialog_.Ended()) return;
  dialog_.DeliverPosted();
  if (CloseSignalRaised()) dialog_.UserCancel();
  // Posted messages or the cancel may have ended the dialog, and an ended one gets no idle
  // message.
  if (!dialog_.Ended()) dialog_.Send(kDlgIdle, 0, 0);
}

bool DialogDriver::PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
  uint32_t start = TimeGetTime();
  for (;;) {
    Pump();
    if (condition()) return true;
    // The time is checked after a pump, so a timeoutMs of 0 still pumps once. The last call of the
    // condition catches a change another thread made since the first.
    if (dialog_.Ended() || static_cast<int>(TimeGetTime() - start) >= timeoutMs) return condition();
    Sleep(10);
  }
}

void ScriptDialog(std::function<void(DialogDriver&)> script) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scripts.push_back(std::move(script));
}

void ScriptMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.push_back(answer);
}

void SetScriptMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_boxHandler = std::move(handler);
}

void ScriptFileChoice(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_files.push_back(std::move(path));
}

std::vector<MessageBoxRecord> ScriptedMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_boxes;
}

std::vector<FileDialogRecord> ScriptedFileDialogs() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fileRecords;
}

void ResetDialogScripts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scripts.clear();
  g_answers.clear();
  g_files.clear();
  g_boxHandler = nullptr;
  g_boxes.clear();
  g_fileRecords.clear();
}

int ScriptedMessageBox(const char* text, const char* caption, unsigned flags) {
  MessageBoxRecord record{text ? text : "", caption ? caption : "", flags, 0};
  std::function<int(const MessageBoxRecord&)> handler;
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_answers.empty()) {
      record.answer = g_answers.front();
      g_answers.pop_front();
      queued = true;
    } else {
      // Copied out to be called after the lock is gone: a handler that queues an answer would
      // otherwise wait on itself.
      handler = g_boxHandler;
    }
  }
  if (!queued) record.answer = handler ? handler(record) : ((flags & 0xF) == kMbYesNo ? kIdNo : kIdOk);
  std::lock_guard<std::mutex> lock(g_mutex);
  // Recorded once the answer is known, so a box opened from inside the handler comes before the
  // outer one.
  g_boxes.push_back(record);
  return record.answer;
}

bool ScriptedFileDialog(const FileDialogRequest& request, std::string* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  FileDialogRecord record{request, false, {}};
  if (!g_files.empty()) {
    // An empty entry is a scripted cancel and is used up like a path; an empty queue cancels too.
    // Either way the caller's path stays untouched.
    if (g_files.front()) {
      record.chosen = true;
      record.path = *g_files.front();
    }
    g_files.pop_front();
  }
  if (record.chosen && path) *path = record.path;
  g_fileRecords.push_back(record);
  return record.chosen;
}

void RunDialogScript(Dialog& dialog) {
  std::function<void(DialogDriver&)> script;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_scripts.empty()) {
      // Taken even if the dialog ended during its initialisation, so a script stays with its
      // dialog and doesn't slip to the next.
      script = std::move(g_scripts.front());
      g_scripts.pop_front();
    }
  }
  DialogDriver driver(dialog);
  if (script && !dialog.Ended()) script(driver);
  if (!dialog.Ended()) dialog.UserCancel();
  // A procedure that ignores the close box is still ended, so a script can never hang a test.
  if (!dialog.Ended()) dialog.End(0);
}

}  // namespace platform
