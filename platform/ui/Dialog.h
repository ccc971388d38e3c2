#pragma once
// Modal dialogs built from a template of our own and run with a dialog procedure. Texts are
// CP932. The real backend draws with Dear ImGui in a window of its own; the scripted backend
// (DialogDriver.h) runs the same procedures without a display.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ControlKind : uint8_t {
  Static,
  Edit,
  Button,
  DefaultButton,  // pressed by Enter
  CheckBox,
  RadioButton,  // checks itself and clears the other buttons of its group when clicked
  ListBox,
  ComboBox,  // a drop-down list: selection only
  GroupBox,
};

// Control styles.
constexpr uint32_t kCtlDisabled = 0x1;
constexpr uint32_t kCtlSorted = 0x2;  // list and combo rows kept in byte order of their CP932 texts
constexpr uint32_t kCtlGroup = 0x4;   // a radio button that starts a new group
constexpr uint32_t kCtlHidden = 0x8;
constexpr uint32_t kCtlReadOnly = 0x10;  // an edit the user cannot change

struct DialogControlTemplate {
  int id;  // -1 for labels and frames nobody addresses
  ControlKind kind;
  int x, y, w, h;  // dialog units
  const char* text;
  uint32_t style;
};

struct DialogTemplate {
  const char* caption;
  const char* fontFace;
  int fontPoints;
  int width, height;  // dialog units
  std::vector<DialogControlTemplate> controls;
};

// Messages a dialog procedure receives, with the numbers the system's callers know.
constexpr uint32_t kDlgDestroy = 0x0002;
constexpr uint32_t kDlgInit = 0x0110;     // lparam: the parameter given to RunDialog
constexpr uint32_t kDlgCommand = 0x0111;  // wparam: control id | notification code << 16
constexpr uint32_t kDlgIdle = 0x0121;     // once per drawn frame, for work that watches other threads

// Notification codes of commands.
constexpr uint32_t kNotifyClicked = 0;      // buttons, Enter, Esc and the close box
constexpr uint32_t kNotifySelChange = 1;    // list and combo boxes, user selections only
constexpr uint32_t kNotifyDoubleClick = 2;  // list boxes
constexpr uint32_t kNotifyEditChange = 0x0300;

constexpr int kIdDialogOk = 1;
constexpr int kIdDialogCancel = 2;

inline uintptr_t MakeCommand(int id, uint32_t code) {
  return (static_cast<uintptr_t>(code & 0xFFFF) << 16) | (static_cast<uint32_t>(id) & 0xFFFF);
}
inline int CommandId(uintptr_t wparam) { return static_cast<int>(wparam & 0xFFFF); }
inline uint32_t CommandCode(uintptr_t wparam) { return static_cast<uint32_t>((wparam >> 16) & 0xFFFF); }

class Dialog;
using DialogProc = std::function<intptr_t(Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// One control as the dialog holds it.
struct DialogControl {
  int id = -1;
  ControlKind kind = ControlKind::Static;
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t style = 0;
  std::string text;  // caption or edit contents
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  int textLimit = 32767;  // edits, in bytes
  std::vector<std::string> rows;
  int selection = -1;
  int group = -1;  // radio buttons: index of the first button of the group
  // Real backend only: the UTF-8 copy the edit widget works on, and the text it last showed.
  std::string editUtf8;
  std::string shownCp932;
  int shownSelection = -2;
  size_t shownRows = 0;
};

// A running dialog. Every call comes from the dialog's own thread.
class Dialog {
 public:
  Dialog(const DialogTemplate& tmpl, DialogProc proc);

  const DialogTemplate& Template() const { return *template_; }
  void End(intptr_t result);
  bool Ended() const { return ended_; }
  intptr_t Result() const { return result_; }

  void SetCaption(std::string_view text) { caption_ = text; }
  const std::string& Caption() const { return caption_; }
  void SetUserData(void* data) { userData_ = data; }
  void* UserData() const { return userData_; }

  // Text of any control. Setting an edit's text notifies a change at once, as typing does.
  void SetItemText(int id, std::string_view text);
  std::string ItemText(int id) const;
  // Copies at most cap-1 bytes (never half a double-byte character) and a NUL; the bytes copied.
  int GetItemText(int id, char* buf, int cap) const;
  void SetItemInt(int id, int value);
  // A decimal number: blanks around it and a sign allowed. 0 and *ok false when it is not one.
  int ItemInt(int id, bool* ok = nullptr) const;
  void SetTextLimit(int id, int bytes);

  void EnableItem(int id, bool enable);
  bool IsItemEnabled(int id) const;
  void ShowItem(int id, bool show);
  void CheckItem(int id, bool check);  // the other buttons of a radio group are left alone
  bool IsItemChecked(int id) const;
  // Checks `id` and clears every other radio button with an id from first to last.
  void CheckRadio(int first, int last, int id);

  // List and combo boxes. Indices count from 0; -1 is "none" or "at the end".
  int ListAdd(int id, std::string_view text);                // sorted boxes insert in byte order; the row's index
  int ListInsert(int id, int index, std::string_view text);  // no sorting; the row's index or -1
  int ListDelete(int id, int index);                         // rows left, or -1 for a bad index
  void ListReset(int id);
  int ListCount(int id) const;
  int ListSetSel(int id, int index);  // from code: no notification; the index, or -1
  int ListSel(int id) const;
  std::string ListText(int id, int index) const;  // "" for a bad index
  int ListFindExact(int id, std::string_view text) const;

  // What a user does. Each does nothing on a missing, hidden or disabled control and says
  // whether it acted. They are used by the ImGui backend and by the scripted driver alike.
  bool UserSetText(int id, std::string_view text);
  bool UserClick(int id);
  bool UserSelect(int id, int index);
  bool UserDoubleClick(int id, int index);
  void UserEnter();
  void UserCancel();  // Esc and the close box

  DialogControl* Find(int id);
  const DialogControl* Find(int id) const;
  std::vector<DialogControl>& Controls() { return controls_; }

  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // Queues a message for the procedure: it arrives after the current message is handled (the
  // initialisation included), when the dialog next looks at its input.
  void Post(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void DeliverPosted();
  void Command(int id, uint32_t code) { Send(kDlgCommand, MakeCommand(id, code), 0); }

 private:
  int StoreEditText(DialogControl& c, std::string_view text);

  const DialogTemplate* template_;
  DialogProc proc_;
  std::vector<DialogControl> controls_;
  struct Posted {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
  };
  std::vector<Posted> posted_;
  std::string caption_;
  void* userData_ = nullptr;
  bool ended_ = false;
  intptr_t result_ = 0;
};

// Runs the dialog modally: kDlgInit with `param`, then commands until the procedure calls End,
// then kDlgDestroy. The result is End's value, or -1 when the dialog cannot be shown.
intptr_t RunDialog(const DialogTemplate& tmpl, DialogProc proc, intptr_t param = 0);

enum class DialogBackend { Real, Scripted };
void SetDialogBackend(DialogBackend backend);
DialogBackend GetDialogBackend();

// Dialogs now running on this process, innermost last.
std::vector<Dialog*> OpenDialogs();

// After this, SIGINT and SIGTERM act as the close box of every open dialog, innermost first,
// and raise the flag below for loops of the program's own.
void CatchCloseSignals();
bool CloseSignalRaised();
void ClearCloseSignal();

// A decimal number as edits read it; *ok as ItemInt.
int ParseDecimal(std::string_view text, bool* ok);

}  // namespace platform
