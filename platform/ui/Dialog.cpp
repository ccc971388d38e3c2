/*
 * Holds the state of modal dialogs and turns calls from code and user actions into messages for a
 * dialog procedure. RunDialog builds a Dialog from a template, sends kDlgInit, hands control to
 * the window or script loop and sends kDlgDestroy last. Notifications are direct calls: the
 * control is changed first, then the procedure runs before the method returns, while posted
 * messages wait in a queue. Calls from code skip the enabled and visible checks that user actions
 * on a control make. The list of open dialogs and the close flag belong to the whole process,
 * hence the mutex and the atomic.
 */
#include "platform/ui/Dialog.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/system/Encoding.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/DialogImGui.h"

namespace platform {
namespace {

std::atomic<DialogBackend> g_backend{DialogBackend::Real};
std::atomic<bool> g_closeSignal{false};
std::mutex g_openMutex;
// Borrowed pointers: each dialog is owned by its RunDialog call, which removes the entry before
// the dialog is destroyed.
std::vector<Dialog*> g_open;

// Runs in signal context, so it only sets the flag; nothing closes until a loop polls it.
void OnCloseSignal(int) { g_closeSignal = true; }

bool IsList(const DialogControl& c) { return c.kind == ControlKind::ListBox || c.kind == ControlKind::ComboBox; }

bool IsButtonLike(const DialogControl& c) {
  return c.kind == ControlKind::Button || c.kind == ControlKind::DefaultButton || c.kind == ControlKind::CheckBox ||
         c.kind == ControlKind::RadioButton;
}

// Byte order of the CP932 texts, as unsigned bytes.
bool RowLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Where char is signed, a lead byte such as 0x82 would compare as negative and sort before
    // ASCII letters.
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// The longest prefix of text that fits in cap bytes without splitting a double-byte character.
std::string_view CutText(std::string_view text, size_t cap) {
  size_t i = 0;
  while (i < text.size()) {
    // A lead byte with nothing after it counts as one byte. With two double-byte characters and
    // cap 3, i reaches 2, then 2 + 2 exceeds 3 and one whole character is kept.
    size_t n = IsSjisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + n > cap) break;
    i += n;
  }
  return text.substr(0, i);
}

}  // namespace

int ParseDecimal(std::string_view text, bool* ok) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  while (blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  size_t digits = 0;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // The value stops growing at 2^31, so a long run of digits cannot overflow 64 bits. The cap is
    // one above INT32_MAX, so "2147483648" is refused, while "-2147483648" still fits.
    value = std::min<int64_t>(value * 10 + (text[i++] - '0'), int64_t{1} << 31);
    ++digits;
  }
  while (blank(i)) ++i;
  // Needs at least one digit and nothing left over: "-", "" and "12a" all fail, " +12 " gives 12.
  bool good = digits > 0 && i == text.size();
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) good = false;
  if (ok) *ok = good;
  return good ? static_cast<int>(value) : 0;
}

// The template is kept by address and must outlive the dialog; captions and control texts are
// copied, a null one becoming empty.
Dialog::Dialog(const DialogTemplate& tmpl, DialogProc proc)
    : template_(&tmpl), proc_(std::move(proc)), caption_(tmpl.caption ? tmpl.caption : "") {
  controls_.reserve(tmpl.controls.size());
  // -1 while no run of radio buttons is open. Radio buttons at indices 2, 3 and 4, with kCtlGroup
  // on the last, get groups 2, 2 and 4.
  int groupStart = -1;
  for (const auto& t : tmpl.controls) {
    DialogControl c;
    c.id = t.id;
    c.kind = t.kind;
    c.x = t.x;
    c.y = t.y;
    c.w = t.w;
    c.h = t.h;
    c.style = t.style;
    c.text = t.text ? t.text : "";
    c.enabled = (t.style & kCtlDisabled) == 0;
    c.visible = (t.style & kCtlHidden) == 0;
    int index = static_cast<int>(controls_.size());
    // A run of radio buttons in template order is one group, unless a button starts a new one.
    if (t.kind == ControlKind::RadioButton) {
      if (groupStart < 0 || (t.style & kCtlGroup)) groupStart = index;
      c.group = groupStart;
    } else {
      groupStart = -1;
    }
    controls_.push_back(std::move(c));
  }
}

// The first result stands and later calls are ignored. This only sets a flag: the procedure goes
// on to its own return.
void Dialog::End(intptr_t result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

// With duplicate ids the first control in template order is found; -1 never matches, as many
// labels may share it.
DialogControl* Dialog::Find(int id) {
  for (auto& c : controls_)
    if (c.id == id && id != -1) return &c;
  return nullptr;
}

const DialogControl* Dialog::Find(int id) const { return const_cast<Dialog*>(this)->Find(id); }

// Does not look at ended_, which lets kDlgDestroy reach the procedure after End.
intptr_t Dialog::Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (!proc_) return 0;
  return proc_(*this, message, wparam, lparam);
}

void Dialog::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Once 1024 messages are waiting, further ones are dropped, which bounds the queue.
  if (posted_.size() < 1024) posted_.push_back({message, wparam, lparam});
}

void Dialog::DeliverPosted() {
  // Messages posted while these are handled wait for the next look.
  std::vector<Posted> now;
  // Swapping also keeps the loop valid: a Post from the procedure grows posted_, not the vector
  // being walked.
  now.swap(posted_);
  for (const auto& p : now) {
    // After End the rest of the batch is discarded with the local vector.
    if (ended_) break;
    Send(p.message, p.wparam, p.lparam);
  }
}

int Dialog::StoreEditText(DialogControl& c, std::string_view text) {
  c.text = std::string(CutText(text, static_cast<size_t>(std::max(0, c.textLimit))));
  return static_cast<int>(c.text.size());
}

void Dialog::SetItemText(int id, std::string_view text) {
  DialogControl* c = Find(id);
  if (!c) return;
  if (c->kind == ControlKind::Edit) {
    // Code may set more than a user may type: the limit only binds the user.
    c->text = std::string(text);
    // Sent after the text is stored, so the procedure reads the new contents. It runs inside this
    // call, even when the text is unchanged.
    Command(id, kNotifyEditChange);
  } else {
    c->text = std::string(text);
  }
}

std::string Dialog::ItemText(int id) const {
  const DialogControl* c = Find(id);
  return c ? c->text : std::string();
}

int Dialog::GetItemText(int id, char* buf, int cap) const {
  if (!buf || cap <= 0) return 0;
  const DialogControl* c = Find(id);
  return static_cast<int>(CopyTextBounded(buf, static_cast<size_t>(cap), c ? c->text.c_str() : ""));
}

void Dialog::SetItemInt(int id, int value) { SetItemText(id, std::to_string(value)); }

int Dialog::ItemInt(int id, bool* ok) const {
  const DialogControl* c = Find(id);
  // *ok is what tells a missing control or a bad number from a real 0.
  if (!c) {
    if (ok) *ok = false;
    return 0;
  }
  return ParseDecimal(c->text, ok);
}

void Dialog::SetTextLimit(int id, int bytes) {
  // Zero or less restores the default limit. Text already in the control is not cut.
  if (DialogControl* c = Find(id)) c->textLimit = bytes <= 0 ? 32767 : bytes;
}

void Dialog::EnableItem(int id, bool enable) {
  if (DialogControl* c = Find(id)) c->enabled = enable;
}

bool Dialog::IsItemEnabled(int id) const {
  const DialogControl* c = Find(id);
  return c && c->enabled;
}

void Dialog::ShowItem(int id, bool show) {
  if (DialogControl* c = Find(id)) c->visible = show;
}

void Dialog::CheckItem(int id, bool check) {
  if (DialogControl* c = Find(id)) c->checked = check;
}

bool Dialog::IsItemChecked(int id) const {
  const DialogControl* c = Find(id);
  return c && c->checked;
}

// Goes by id range, not by the groups UserClick uses. An id outside the range leaves every radio
// button in it cleared.
void Dialog::CheckRadio(int first, int last, int id) {
  for (auto& c : controls_)
    if (c.kind == ControlKind::RadioButton && c.id >= first && c.id <= last) c.checked = c.id == id;
}

int Dialog::ListAdd(int id, std::string_view text) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c)) return -1;
  int index = static_cast<int>(c->rows.size());
  if (c->style & kCtlSorted) {
    // The search needs rows already in byte order, which holds while a sorted box is filled only
    // through ListAdd. A new row goes after equal ones: "B" added to "A", "B", "C" gets index 2.
    auto at = std::upper_bound(c->rows.begin(), c->rows.end(), text,
                               [](std::string_view t, const std::string& row) { return RowLess(t, row); });
    index = static_cast<int>(at - c->rows.begin());
  }
  return ListInsert(id, index, text);
}

int Dialog::ListInsert(int id, int index, std::string_view text) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c)) return -1;
  int count = static_cast<int>(c->rows.size());
  if (index < 0) index = count;
  if (index > count) return -1;
  c->rows.insert(c->rows.begin() + index, std::string(text));
  // Keeps the same row selected: with row 2 selected, an insert at 1 moves the selection to 3. No
  // selection (-1) is below every index and stays.
  if (c->selection >= index) ++c->selection;
  return index;
}

int Dialog::ListDelete(int id, int index) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c) || index < 0 || index >= static_cast<int>(c->rows.size())) return -1;
  c->rows.erase(c->rows.begin() + index);
  // Deleting the selected row leaves none selected; deleting one above it shifts the selection, so
  // 3 becomes 2 when row 1 goes. No notification is sent.
  if (c->selection == index)
    c->selection = -1;
  else if (c->selection > index)
    --c->selection;
  return static_cast<int>(c->rows.size());
}

void Dialog::ListReset(int id) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c)) return;
  c->rows.clear();
  c->selection = -1;
}

int Dialog::ListCount(int id) const {
  const DialogControl* c = Find(id);
  return c && IsList(*c) ? static_cast<int>(c->rows.size()) : -1;
}

int Dialog::ListSetSel(int id, int index) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c)) return -1;
  // Any index out of range clears the selection, so passing -1 is how code deselects.
  if (index < 0 || index >= static_cast<int>(c->rows.size())) {
    c->selection = -1;
    return -1;
  }
  c->selection = index;
  return index;
}

int Dialog::ListSel(int id) const {
  const DialogControl* c = Find(id);
  return c && IsList(*c) ? c->selection : -1;
}

std::string Dialog::ListText(int id, int index) const {
  const DialogControl* c = Find(id);
  if (!c || !IsList(*c) || index < 0 || index >= static_cast<int>(c->rows.size())) return {};
  return c->rows[static_cast<size_t>(index)];
}

int Dialog::ListFindExact(int id, std::string_view text) const {
  const DialogControl* c = Find(id);
  if (!c || !IsList(*c)) return -1;
  // Compares whole rows byte by byte, letter case included; the first of equal rows wins.
  for (size_t i = 0; i < c->rows.size(); ++i)
    if (c->rows[i] == text) return static_cast<int>(i);
  return -1;
}

bool Dialog::UserSetText(int id, std::string_view text) {
  DialogControl* c = Find(id);
  if (!c || c->kind != ControlKind::Edit || !c->enabled || !c->visible || (c->style & kCtlReadOnly)) return false;
  // Too long a text is cut to the limit rather than refused, and the call still returns true.
  StoreEditText(*c, text);
  Command(id, kNotifyEditChange);
  return true;
}

bool Dialog::UserClick(int id) {
  DialogControl* c = Find(id);
  if (!c || !IsButtonLike(*c) || !c->enabled || !c->visible) return false;
  if (c->kind == ControlKind::CheckBox) {
    c->checked = !c->checked;
  } else if (c->kind == ControlKind::RadioButton) {
    int group = c->group;
    // Clears the whole group before checking the clicked button, so clicking one already checked
    // leaves it checked and still notifies.
    for (auto& other : controls_)
      if (other.kind == ControlKind::RadioButton && other.group == group) other.checked = false;
    c = Find(id);
    c->checked = true;
  }
  Command(id, kNotifyClicked);
  return true;
}

bool Dialog::UserSelect(int id, int index) {
  DialogControl* c = Find(id);
  if (!c || !IsList(*c) || !c->enabled || !c->visible) return false;
  if (index < 0 || index >= static_cast<int>(c->rows.size())) return false;
  c->selection = index;
  // Sent even when the row was already selected.
  Command(id, kNotifySelChange);
  return true;
}

bool Dialog::UserDoubleClick(int id, int index) {
  if (!UserSelect(id, index)) return false;
  DialogControl* c = Find(id);
  // The procedure gets the selection change first, then the double click. A combo box gets only
  // the former, yet the call returns true.
  if (c && c->kind == ControlKind::ListBox) Command(id, kNotifyDoubleClick);
  return true;
}

void Dialog::UserEnter() {
  for (auto& c : controls_) {
    // The first visible default button decides alone; hidden ones are passed over.
    if (c.kind != ControlKind::DefaultButton || !c.visible) continue;
    // A disabled default button makes Enter do nothing, so a dialog cannot be accepted early.
    if (c.enabled) Command(c.id, kNotifyClicked);
    return;
  }
  // Without a visible default button the OK command is sent even if no control has that id.
  Command(kIdDialogOk, kNotifyClicked);
}

void Dialog::UserCancel() {
  const DialogControl* c = Find(kIdDialogCancel);
  // Only a disabled cancel button blocks this. With no such control, or a hidden one, the command
  // still goes out, so the dialog can be closed.
  if (c && !c->enabled) return;
  Command(kIdDialogCancel, kNotifyClicked);
}

void SetDialogBackend(DialogBackend backend) { g_backend = backend; }
DialogBackend GetDialogBackend() { return g_backend; }

// Returns a copy, so callers walk it without the lock; a pointer in it is good only until that
// dialog's RunDialog returns.
std::vector<Dialog*> OpenDialogs() {
  std::lock_guard<std::mutex> lock(g_openMutex);
  return g_open;
}

intptr_t RunDialog(const DialogTemplate& tmpl, DialogProc proc, intptr_t param) {
  // Read once, so a backend change made while the dialog runs does not affect it.
  bool scripted = g_backend == DialogBackend::Scripted;
  auto dialog = std::make_unique<Dialog>(tmpl, std::move(proc));
  DialogWindow* window = nullptr;
  if (!scripted) {
    window = OpenDialogWindow(*dialog);
    // Happens before kDlgInit, so on failure the procedure receives no message at all, not even
    // kDlgDestroy.
    if (!window) return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open.push_back(dialog.get());
  }
  dialog->Send(kDlgInit, 0, param);
  // Messages posted during kDlgInit arrive here, before any input is handled, unless the procedure
  // has already called End.
  dialog->DeliverPosted();
  if (scripted)
    RunDialogScript(*dialog);
  else
    RunDialogWindow(window, *dialog);
  // Sent while the window and the controls still exist, so the procedure can read final values
  // from them.
  dialog->Send(kDlgDestroy, 0, 0);
  if (window) CloseDialogWindow(window);
  bool outermost;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    // Removes by pointer rather than taking the last entry, so the order in which dialogs finish
    // does not matter.
    g_open.erase(std::find(g_open.begin(), g_open.end(), dialog.get()));
    outermost = g_open.empty();
  }
  // A close signal closes every dialog open when it came; the next dialog starts afresh.
  if (outermost) g_closeSignal = false;
  return dialog->Result();
}

void CatchCloseSignals() {
  DialogIgnoreSdlSignals();
  struct sigaction sa;
  // Zeroed sa_flags leave out SA_RESTART, so a signal can make a blocking system call return early
  // with EINTR.
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Reading leaves the flag raised, so nested dialogs can all see the same signal.
bool CloseSignalRaised() { return g_closeSignal; }
void ClearCloseSignal() { g_closeSignal = false; }

}  // namespace platform
