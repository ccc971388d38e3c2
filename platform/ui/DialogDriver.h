#pragma once
// The scripted dialog backend: every dialog, message box and file dialog is answered by a
// script instead of a user, so dialog procedures run without a display.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"

namespace platform {

// What the user of one dialog does, from its script.
class DialogDriver {
 public:
  explicit DialogDriver(Dialog& dialog) : dialog_(dialog) {}

  Dialog& dialog() { return dialog_; }
  bool Ended() const { return dialog_.Ended(); }

  bool SetText(int id, std::string_view cp932) { return dialog_.UserSetText(id, cp932); }
  bool Click(int id) { return dialog_.UserClick(id); }
  bool Select(int id, int index) { return dialog_.UserSelect(id, index); }
  bool SelectText(int id, std::string_view text);
  bool DoubleClick(int id, int index) { return dialog_.UserDoubleClick(id, index); }
  void Enter() { dialog_.UserEnter(); }
  void Cancel() { dialog_.UserCancel(); }

  // One drawn frame: the idle message, and the close box when a close signal came.
  void Pump();
  // Pumps every 10 ms until the condition holds or the time is up; whether it held.
  bool PumpUntil(const std::function<bool()>& condition, int timeoutMs);

 private:
  Dialog& dialog_;
};

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned flags;
  int answer;
};

struct FileDialogRecord {
  FileDialogRequest request;
  bool chosen;
  std::string path;
};

// The next dialog opened runs this script after its initialisation. A dialog still open when
// its script returns gets the close box; one opened with no script queued gets it at once.
void ScriptDialog(std::function<void(DialogDriver&)> script);
// Answers of the next message boxes, in order. Without one, a box takes its safe answer (OK,
// or No for a question), or the handler's answer when one is set.
void ScriptMessageBoxAnswer(int answer);
void SetScriptMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler);
// The next file dialog chooses this path (CP932, as the caller would get it), or cancels.
void ScriptFileChoice(std::optional<std::string> path);

std::vector<MessageBoxRecord> ScriptedMessageBoxes();
std::vector<FileDialogRecord> ScriptedFileDialogs();
// Forgets every queued script, answer and record.
void ResetDialogScripts();

// Used by the layer itself.
int ScriptedMessageBox(const char* text, const char* caption, unsigned flags);
bool ScriptedFileDialog(const FileDialogRequest& request, std::string* path);
void RunDialogScript(Dialog& dialog);

}  // namespace platform
