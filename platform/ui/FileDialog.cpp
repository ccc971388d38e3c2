/*
 * Runs the open and save dialog in one of two ways: a scripted backend answers at once, otherwise
 * a template is built and run with a FileDialogState that lives on the stack for the length of the
 * call. Fill reads the state's folder into the list, FileDialogProc turns list, filter and button
 * notifications into folder changes or a try at closing, and Accept alone decides whether a name
 * may end the dialog. Folders and names are kept as UTF-8 host paths for the file system, while
 * the controls and the returned path use CP932.
 */
#include "platform/ui/FileDialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogDriver.h"

namespace platform {
namespace {

constexpr int kIdPlace = 1100;
constexpr int kIdEntries = 1101;
constexpr int kIdName = 1102;
constexpr int kIdFilter = 1103;

// The shown text is for the list and the sort; paths are built from host, since the brackets and
// the CP932 conversion make shown unfit for opening a folder.
struct Entry {
  std::string shown;  // CP932: "[name]" for folders
  std::string host;   // UTF-8 name
  bool folder;
};

// The entries stand in the same order as the rows of the list box, so a selected row number is
// used directly as an index into them.
struct FileDialogState {
  const FileDialogRequest* request = nullptr;
  std::string folder;  // host path
  int filter = 0;
  std::vector<Entry> entries;
  std::string chosen;
  // True while the code itself fills controls; FileDialogProc then ignores commands, so
  // notifications raised by the filling are not taken for the user's.
  bool busy = false;
};

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// "/home/a" gives "/home"; "/home" has its only slash at 0 and gives "/", so going up from the
// root stays there.
std::string Parent(const std::string& folder) {
  size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

void Fill(Dialog& d, FileDialogState& s) {
  s.busy = true;
  s.entries.clear();
  // Added before the sorted groups are appended, so the way up is the first row; the root has
  // none.
  if (s.folder != "/") s.entries.push_back({"[..]", "..", true});
  std::vector<Entry> folders, files;
  std::string pattern = "*";
  // The filter may be -1 when the combo box has no selection; the pattern then stays "*" and lists
  // everything.
  if (s.filter >= 0 && s.filter < static_cast<int>(s.request->filters.size()))
    pattern = s.request->filters[static_cast<size_t>(s.filter)].second;
  if (DIR* dir = ::opendir(s.folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      // Names with a leading dot are hidden, which also drops the system's own ".." in favour of
      // the row added above.
      if (name == "." || name == ".." || name[0] == '.') continue;
      std::string cp932 = Utf8ToCp932(name);
      if (IsDirectory(JoinHost(s.folder, name)))
        folders.push_back({"[" + cp932 + "]", name, true});
      else if (WildcardMatch(pattern, cp932))
        files.push_back({cp932, name, false});
    }
    ::closedir(dir);
  }
  auto byName = [](const Entry& a, const Entry& b) { return a.shown < b.shown; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  s.entries.insert(s.entries.end(), folders.begin(), folders.end());
  s.entries.insert(s.entries.end(), files.begin(), files.end());
  d.ListReset(kIdEntries);
  for (const auto& e : s.entries) d.ListAdd(kIdEntries, e.shown);
  d.SetItemText(kIdPlace, Utf8ToCp932(s.folder));
  s.busy = false;
}

// Tries the name in the name field; true when the dialog may end with it.
bool Accept(Dialog& d, FileDialogState& s) {
  const FileDialogRequest& r = *s.request;
  std::string name = d.ItemText(kIdName);
  if (name.empty()) return false;
  std::string host = MapPath(name);
  // A relative name counts from the folder on show, not from the process's working directory,
  // which browsing leaves unchanged.
  if (!host.empty() && host[0] != '/') host = JoinHost(s.folder, host);
  // A folder typed as the name is entered instead of chosen: the list is refilled, the field
  // cleared and the dialog stays open.
  if (IsDirectory(host)) {
    s.folder = host;
    d.SetItemText(kIdName, "");
    Fill(d, s);
    return false;
  }
  if (r.pathMustExist && !IsDirectory(DirName(host).empty() ? s.folder : DirName(host))) {
    ShowMessageBox((name + "\nフォルダが見つかりません。").c_str(), r.title.c_str(), kMbOk | kMbIconWarning);
    return false;
  }
  if (r.fileMustExist && !r.allowNewName && !IsRegularFile(host)) {
    ShowMessageBox((name + "\nファイルが見つかりません。").c_str(), r.title.c_str(), kMbOk | kMbIconWarning);
    return false;
  }
  std::string path = ToCallerPath(host);
  // The limit counts the closing NUL: with maxLength 256 a path of 255 bytes passes and one of 256
  // is refused. A limit of 0 or less switches the test off.
  if (r.maxLength > 0 && static_cast<int>(path.size()) >= r.maxLength) {
    ShowMessageBox((name + "\nパスが長すぎます。").c_str(), r.title.c_str(), kMbOk | kMbIconWarning);
    return false;
  }
  s.chosen = path;
  return true;
}

intptr_t FileDialogProc(Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) {
  auto* s = static_cast<FileDialogState*>(d.UserData());
  if (msg == kDlgInit) return 1;
  if (msg != kDlgCommand || !s || s->busy) return 0;
  int id = CommandId(wp);
  uint32_t code = CommandCode(wp);
  if (id == kIdEntries && (code == kNotifySelChange || code == kNotifyDoubleClick)) {
    int sel = d.ListSel(kIdEntries);
    if (sel < 0 || sel >= static_cast<int>(s->entries.size())) return 1;
    const Entry& e = s->entries[static_cast<size_t>(sel)];
    // A single click on a folder does nothing, so the name field keeps its text; only a double
    // click moves there.
    if (e.folder) {
      if (code == kNotifyDoubleClick) {
        s->folder = e.host == ".." ? Parent(s->folder) : JoinHost(s->folder, e.host);
        Fill(d, *s);
      }
    } else {
      d.SetItemText(kIdName, e.shown);
      if (code == kNotifyDoubleClick && Accept(d, *s)) d.End(1);
    }
  } else if (id == kIdFilter && code == kNotifySelChange) {
    s->filter = d.ListSel(kIdFilter);
    Fill(d, *s);
  } else if (id == kIdDialogOk) {
    if (Accept(d, *s)) d.End(1);
  } else if (id == kIdDialogCancel) {
    d.End(0);
  }
  return 1;
}

}  // namespace

std::string ToCallerPath(const std::string& hostPath) {
  std::string full = hostPath;
  if (full.empty() || full[0] != '/') full = JoinHost(CurrentFolder(), full);
  std::string cp932 = Utf8ToCp932(full);
  for (size_t i = 0; i < cp932.size(); ++i) {
    // A two-byte character is stepped over whole, so neither of its bytes is compared with the
    // separator. A lead byte at the very end has no partner and is left as it is.
    if (IsSjisLead(static_cast<unsigned char>(cp932[i])) && i + 1 < cp932.size())
      ++i;
    else if (cp932[i] == '/')
      cp932[i] = '\\';
  }
  return cp932;
}

bool ShowFileDialog(const FileDialogRequest& request, std::string* path) {
  if (GetDialogBackend() == DialogBackend::Scripted) return ScriptedFileDialog(request, path);
  DialogTemplate t{request.title.c_str(), "ＭＳ Ｐゴシック", 9, 300, 230, {}};
  t.controls = {
      {-1, ControlKind::Static, 7, 9, 36, 8, "場所:", 0},
      {kIdPlace, ControlKind::Static, 45, 9, 248, 8, "", 0},
      {kIdEntries, ControlKind::ListBox, 7, 22, 286, 140, "", 0},
      {-1, ControlKind::Static, 7, 172, 48, 8, "ファイル名:", 0},
      {kIdName, ControlKind::Edit, 58, 169, 180, 13, "", 0},
      {-1, ControlKind::Static, 7, 192, 48, 8, "種類:", 0},
      {kIdFilter, ControlKind::ComboBox, 58, 189, 180, 60, "", 0},
      {kIdDialogOk, ControlKind::DefaultButton, 243, 168, 50, 14, request.allowNewName ? "保存" : "開く", 0},
      {kIdDialogCancel, ControlKind::Button, 243, 188, 50, 14, "キャンセル", 0},
  };
  FileDialogState state;
  state.request = &request;
  state.folder = CurrentFolder();
  // The result is what End was given: 1 after Accept, 0 on cancel. Any value but 1 leaves the
  // caller's path untouched.
  intptr_t r = RunDialog(
      t,
      [&state](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (msg == kDlgInit) {
          d.SetUserData(&state);
          // Raised before the combo box gets its selection, because that change could otherwise
          // start a Fill halfway through the set-up.
          state.busy = true;
          for (const auto& f : state.request->filters) d.ListAdd(kIdFilter, f.first + " (" + f.second + ")");
          if (!state.request->filters.empty()) d.ListSetSel(kIdFilter, 0);
          // One byte is kept back for the NUL, so 256 allows 255 bytes of typing; limits of 1 or
          // less fall back to 255.
          d.SetTextLimit(kIdName, state.request->maxLength > 1 ? state.request->maxLength - 1 : 255);
          std::string initial = state.request->initialName;
          d.SetItemText(kIdName, initial);
          state.busy = false;
          Fill(d, state);
        }
        return FileDialogProc(d, msg, wp, lp);
      },
      0);
  if (r != 1) return false;
  if (path) *path = state.chosen;
  return true;
}

}  // namespace platform
