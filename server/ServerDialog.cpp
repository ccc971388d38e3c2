/*
 * Runs the operator's dialog: button clicks become operations on the global session, and a second
 * thread keeps that session going while it is open. Choosing a package or a main file changes a
 * copy of the session's settings and stores it back; a session can be created only once those
 * settings hold a package hash and a field. A successful create starts the thread, which updates
 * the session, sends member lists and leaves finished player rows with the server log, so it
 * touches no control itself. Ending the session or quitting joins the thread before the session
 * closes.
 */
#include "server/ServerDialog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"
#include "platform/ui/FileDialog.h"
#include "server/MatchRules.h"
#include "server/ServerIds.h"
#include "server/ServerLog.h"

using platform::ControlKind;
using platform::Dialog;

namespace {

const char* const kCaption = "VantorikServer";

// 1 while the dialog fills its controls: the notifications that causes are not commands.
bool g_initialising = false;
// Guards g_serverThread, not the session. StopServerThread holds it while joining, so code running
// on the server thread must not take it.
std::mutex g_threadMutex;
// Joinable doubles as the running state: it holds from a successful create until StopServerThread
// has joined.
std::thread g_serverThread;
// Atomic because the server thread's loop reads it without taking the mutex.
std::atomic<bool> g_stop{false};

// Labels and the group box carry -1 because no handler addresses them; the other controls use the
// ids the handlers look up.
const platform::DialogTemplate kTemplate{
    "VantorikServer[Ver,3.12m]    （適合するクライアントはVer,3.12mです）",
    "ＭＳ Ｐゴシック",
    9,
    359,
    383,
    {
        {-1, ControlKind::Static, 7, 9, 42, 8, "最大接続数", 0},
        {kIdMaxConnections, ControlKind::Edit, 50, 7, 30, 12, "", 0},
        {-1, ControlKind::Static, 90, 9, 104, 8, "ポート番号（初期値=17328）", 0},
        {kIdPort, ControlKind::Edit, 194, 7, 40, 12, "", 0},
        {kIdCreate, ControlKind::Button, 282, 5, 70, 14, "セッション作成", 0},
        {kIdVoiceServer, ControlKind::CheckBox, 7, 25, 96, 10, "音声通信サーバーになる", platform::kCtlDisabled},
        {kIdVoiceJoin, ControlKind::CheckBox, 106, 25, 86, 10, "音声通信に参加する", platform::kCtlDisabled},
        {kIdMicCheck, ControlKind::Button, 194, 22, 60, 14, "マイクチェック", platform::kCtlDisabled},
        {kIdEnd, ControlKind::Button, 282, 22, 70, 14, "セッション終了", 0},
        {-1, ControlKind::Static, 7, 42, 120, 8, "ログイン中のユーザー状態", 0},
        {kIdPlayerList, ControlKind::ListBox, 7, 52, 345, 92, "", 0},
        {kIdDisconnect, ControlKind::Button, 252, 146, 100, 14, "選択したプレイヤーの切断", 0},
        {-1, ControlKind::GroupBox, 7, 162, 345, 60, "対戦ルール", 0},
        {-1, ControlKind::Static, 14, 174, 130, 8, "パッケージファイル(.vkp)の指定", 0},
        {kIdPackage, ControlKind::Edit, 14, 184, 268, 12, "", 0},
        {kIdPackageOpen, ControlKind::Button, 288, 183, 58, 14, "ファイルを開く", 0},
        {-1, ControlKind::Static, 14, 200, 130, 8, "メインファイル（.vke）の指定", platform::kCtlHidden},
        {kIdMainFile, ControlKind::Edit, 14, 202, 268, 12, "", 0},
        {kIdMainFileOpen, ControlKind::Button, 288, 201, 58, 14, "ファイルを開く", 0},
        {kIdNotice1, ControlKind::Edit, 7, 228, 272, 12, "", 0},
        {kIdNotice2, ControlKind::Edit, 7, 242, 272, 12, "", 0},
        {kIdSendNotice, ControlKind::Button, 284, 234, 68, 14, "メッセージ送信", 0},
        {kIdEventList, ControlKind::ListBox, 7, 258, 345, 118, "", 0},
    }};

// The part of a path after its last backslash (double-byte characters stepped over).
std::string FileNameOf(const std::string& path) {
  // Start of the file name so far. For "C:\dir\a.vkp" it moves to 2, 3 and then 7, which leaves
  // "a.vkp"; a path without a separator is returned whole.
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // The second byte of a double-byte character can have the value of a backslash, as in 0x95
    // 0x5C, so the pair is skipped together; otherwise the name would be cut inside a character.
    if (platform::IsSjisLead(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') cut = i + 1;
  }
  return path.substr(cut);
}

void CopyField(char* field, size_t cap, const std::string& text) {
  // Clearing the whole field first leaves no bytes of a longer earlier name behind the new one.
  std::memset(field, 0, cap);
  platform::CopyTextBounded(field, cap, text.c_str());
}

// False, with the reason logged, when the chosen file is not there: the rules stay as they were.
bool ReportIfMissing(const std::string& callerPath) {
  if (platform::IsRegularFile(platform::MapPath(callerPath))) return true;
  std::string text = "\"" + DisplayPath(callerPath) + "\"が見つかりません。";
  ServerError(text.c_str());
  return false;
}

void StartServerThread() {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (g_serverThread.joinable()) return;
  // Cleared before the thread exists; a flag left set would end its loop at once.
  g_stop = false;
  g_serverThread = std::thread(ServerThread, &g_Session);
}

// The rules and the port are checked before anything changes. After that the button is disabled
// and the log file opened, and a failed open undoes both, so the operator can correct the port and
// try again.
void CreateSession(Dialog& dlg) {
  SessionSettings rules;
  g_Session.GetSettings(&rules);
  if (rules.packageHash == 0 || rules.field < 0) {
    platform::ShowMessageBox("対戦ルールを指定してください。", kCaption,
                             platform::kMbOk | platform::kMbIconInformation);
    return;
  }
  bool portOk = false, maxOk = false;
  int port = dlg.ItemInt(kIdPort, &portOk);
  int backlog = dlg.ItemInt(kIdMaxConnections, &maxOk);
  // An unreadable or negative connection count falls back to 0, unlike a bad port, which stops the
  // creation.
  if (!maxOk || backlog < 0) backlog = 0;
  // A port that is no port would open the session on a port the system picks, which no
  // player could find; it is refused before a log file is named after it.
  if (!portOk || port < 1 || port > 65535) {
    char port_text[32];
    dlg.GetItemText(kIdPort, port_text, sizeof port_text);
    std::string text = std::string("ポート番号\"") + port_text + "\"は使えません（1～65535）。";
    ServerError(text.c_str());
    platform::ShowMessageBox("セション失敗。", kCaption, platform::kMbOk | platform::kMbIconWarning);
    return;
  }
  dlg.EnableItem(kIdCreate, false);
  g_ServerLog.OpenFile(port);
  // The name comes from the edit field as it stands now; the hash is still that of the last
  // package chosen.
  char name[64];
  dlg.GetItemText(kIdPackage, name, sizeof name);
  CopyField(rules.packageName, sizeof rules.packageName, name);
  // Stored before the session accepts anyone, so no newcomer receives empty rules.
  g_Session.SetSettings(rules);
  if (g_Session.Open(nullptr, port, kSessionModeServer, backlog, "Server", "") == 1) {
    dlg.EnableItem(kIdEnd, true);
    dlg.EnableItem(kIdDisconnect, true);
    dlg.EnableItem(kIdVoiceServer, false);
    dlg.EnableItem(kIdVoiceJoin, false);
    platform::ShowMessageBox("セションを生成しました。\nエントリー可能です。", kCaption,
                             platform::kMbOk | platform::kMbIconInformation);
    ServerLog(nullptr, "セションを生成しました。エントリー可能です。");
    char fds[160];
    std::snprintf(fds, sizeof fds, "ファイル記述子の上限は %d です。ログオン前の接続は %d まで待たせます。",
                  platform::NetDescriptorCount().limit, g_Session.GetWaitingBound());
    ServerLog(nullptr, fds);
    // Started only once Open has succeeded, so its loop never runs on a session that failed to
    // open.
    StartServerThread();
  } else {
    std::string reason = platform::NetLastErrorText();
    // The system's reason is UTF-8, while log lines and dialog texts are CP932, hence the
    // conversion before joining them.
    std::string text = "ポート" + std::to_string(port) + "でセションを生成できません: " +
                       platform::Utf8ToCp932(reason.empty() ? "unknown error" : reason);
    ServerError(text.c_str());
    platform::ShowMessageBox("セション失敗。", kCaption, platform::kMbOk | platform::kMbIconWarning);
    dlg.EnableItem(kIdCreate, true);
    g_ServerLog.CloseFile();
  }
}

void EndSession(Dialog& dlg) {
  // The thread uses the session: it ends before the session closes.
  StopServerThread();
  g_Session.Close(-1);
  dlg.EnableItem(kIdCreate, true);
  dlg.EnableItem(kIdEnd, false);
  dlg.EnableItem(kIdDisconnect, false);
  // Logged before the file closes, so the closing line can still reach it.
  ServerLog(nullptr, "セションを破棄しました。お疲れ様でした。");
  g_ServerLog.CloseFile();
}

void SendNotice(Dialog& dlg) {
  // Two zeroed halves of 64 bytes. Each line is read with a limit of 63, so a zero byte always
  // follows its text: "AB" and "C" fill bytes 0 to 1 and byte 64.
  uint8_t block[128] = {};
  char line1[64] = {}, line2[64] = {};
  dlg.GetItemText(kIdNotice1, line1, 63);
  dlg.GetItemText(kIdNotice2, line2, 63);
  std::memcpy(block, line1, std::strlen(line1));
  std::memcpy(block + 64, line2, std::strlen(line2));
  // Without a session nothing is sent, and the log does not say otherwise.
  if ((line1[0] || line2[0]) && g_Session.Send(-1, -1, kMsgServerNotice, -1, block, sizeof block) == 0) {
    char text[256];
    std::snprintf(text, sizeof text, "クライアントにメッセージを送信しました。「%s %s」", line1, line2);
    ServerLog(nullptr, text);
  }
  // Both fields are emptied even when nothing was sent.
  dlg.SetItemText(kIdNotice1, "");
  dlg.SetItemText(kIdNotice2, "");
}

void Disconnect(Dialog& dlg) {
  // The row number serves as the member id, because ServerThread builds one row for each id in
  // order, empty places included.
  int id = dlg.ListSel(kIdPlayerList);
  // Row 0 is the server itself and has no connection to close.
  if (id < 1 || id >= kSessionMembers) return;
  // Name and address are fetched before the close, since the log line afterwards still needs them.
  std::string name = g_Session.GetMemberName(id);
  if (name.empty()) return;
  // The name is the player's own: shown escaped, it cannot break the question or the log line.
  name = platform::EscapeControlBytes(name);
  std::string address = g_Session.GetPeerAddress(id);
  char text[256];
  std::snprintf(text, sizeof text, "%s[%s]をサーバーから切断しますか？", name.c_str(), address.c_str());
  if (platform::ShowMessageBox(text, "誤爆には気をつけよう", platform::kMbYesNo) != platform::kIdYes) return;
  g_Session.Close(id);
  std::snprintf(text, sizeof text, "%s[%s]をサーバーから切断しました。", name.c_str(), address.c_str());
  ServerLog(nullptr, text);
}

void ChoosePackage(Dialog& dlg) {
  platform::FileDialogRequest req;
  req.title = "Load VKP";
  req.filters = {{"パッケージファイル (.vkp)", "*.vkp"}};
  req.pathMustExist = true;
  req.fileMustExist = true;
  std::string path;
  if (!platform::ShowFileDialog(req, &path)) return;
  if (!ReportIfMissing(path)) return;
  SessionSettings rules;
  // Starts from the current settings so that what the main file supplied survives a change of
  // package.
  g_Session.GetSettings(&rules);
  // The accumulator XORs, so an old value must go first: choosing the same file twice without a
  // reset would give h ^ h = 0, which CreateSession takes as no package.
  PackageHashReset();
  PackageHashFile(path.c_str());
  rules.packageHash = PackageHashValue();
  std::string name = FileNameOf(path);
  CopyField(rules.packageName, sizeof rules.packageName, name);
  g_Session.SetSettings(rules);
  // Shows the name as stored, already cut to the field's size; CreateSession reads it back from
  // this control.
  dlg.SetItemText(kIdPackage, rules.packageName);
  ServerLog(nullptr, "VKPファイルが変更されました。");
}

void ChooseMainFile(Dialog& dlg) {
  platform::FileDialogRequest req;
  req.title = "Load VKE";
  req.filters = {{"メインファイル (.vke)", "*.vke"}};
  // The file dialog may return a name that does not exist; ReportIfMissing catches that and logs
  // the reason.
  req.pathMustExist = false;
  req.fileMustExist = false;
  std::string path;
  if (!platform::ShowFileDialog(req, &path)) return;
  if (!ReportIfMissing(path)) return;
  // A local copy, because a failed read leaves cleared fields in it; it is then dropped without
  // reaching the session.
  SessionSettings rules;
  g_Session.GetSettings(&rules);
  // A refused file has said why; the field and the rules keep the file chosen before.
  if (ReadMissionMainFile(path.c_str(), &rules) != 0) return;
  g_Session.SetSettings(rules);
  dlg.SetItemText(kIdMainFile, FileNameOf(path));
  ServerLog(nullptr, "VKEファイルが変更されました。");
}

void InitDialog(Dialog& dlg) {
  g_initialising = true;
  dlg.SetItemText(kIdPort, "17328");
  dlg.SetItemText(kIdMaxConnections, "16");
  // Ending and disconnecting stay unavailable until CreateSession has opened a session.
  dlg.EnableItem(kIdEnd, false);
  dlg.EnableItem(kIdDisconnect, false);
  ServerLog(nullptr, "ここにメッセージが出力されます。");
  g_initialising = false;
}

}  // namespace

const platform::DialogTemplate& ServerDialogTemplate() { return kTemplate; }

intptr_t ServerDlgProc(Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  intptr_t result = 0;
  switch (message) {
    case platform::kDlgInit:
      InitDialog(dlg);
      result = 1;
      break;
    case platform::kDlgCommand: {
      if (g_initialising) break;
      int id = platform::CommandId(wparam);
      uint32_t code = platform::CommandCode(wparam);
      // Only clicks act; edits and selection changes are ignored, and their values are read when a
      // button needs them.
      if (code != platform::kNotifyClicked) break;
      switch (id) {
        case kIdCreate: CreateSession(dlg); break;
        case kIdEnd: EndSession(dlg); break;
        case kIdSendNotice: SendNotice(dlg); break;
        case kIdDisconnect: Disconnect(dlg); break;
        case kIdPackageOpen: ChoosePackage(dlg); break;
        case kIdMainFileOpen: ChooseMainFile(dlg); break;
        case platform::kIdDialogCancel:
          // The nonzero result is what RunServerDialog turns into exit code 0.
          dlg.End(1);
          StopServerThread();
          break;
        default: break;
      }
      break;
    }
    case platform::kDlgDestroy:
      dlg.End(1);
      // After a cancel the thread is already joined, and this call returns at once.
      StopServerThread();
      break;
    default: break;
  }
  // Lines and rows that other threads produced meanwhile reach the lists on this thread.
  if (message != platform::kDlgDestroy) g_ServerLog.SyncDialog(dlg);
  return result;
}

// An occupied place reads like "03:Ann@Red   (address) 5 point", without the "@Red" when there is
// no team; a free one reads "03:---".
std::string PlayerRow(int id, const SessionMember& m, const char* peerAddress) {
  char row[160];
  int n = std::snprintf(row, sizeof row, "%02d:", id);
  std::string out(row, static_cast<size_t>(n));
  // One byte longer than the member's fields, which may be filled to the end without a terminating
  // zero.
  char name[kSessionNameCap + 1] = {}, team[kSessionNameCap + 1] = {};
  std::memcpy(name, m.name, kSessionNameCap);
  std::memcpy(team, m.team, kSessionNameCap);
  // A name alone is not enough: a member whose flags are 0 is shown as a free place.
  if (name[0] && m.flags != 0) {
    out += platform::EscapeControlBytes(name);
    if (team[0]) out += "@" + platform::EscapeControlBytes(team);
    out += std::string("   (") + (peerAddress ? peerAddress : "") + ")";
    std::snprintf(row, sizeof row, " %d point", m.points);
    out += row;
  } else {
    out += "---";
  }
  return out;
}

void ServerThread(CSession* session) {
  ServerLog(nullptr, "ログ採り開始");
  int cursor = 0;
  // Milliseconds of a monotonic clock: the member list goes out every 100 ms and the rows are
  // rebuilt every second, whatever the wall clock does.
  uint32_t previous = platform::TimeGetTime() - 1000;
  // The previous time starts 1000 ms back, so the first pass crosses both boundaries and sends and
  // rebuilds without waiting.
  while (!g_stop) {
    uint32_t t = platform::TimeGetTime();
    // Compares numbered slices of time, not elapsed time: going from 1290 to 1301 changes 12 to 13
    // and triggers a send. A pass that spans several slices still sends once.
    if (t / 100 != previous / 100) {
      // Cycles through 1 to kSessionMembers - 1, passing over the server's own id 0. With 20
      // members, 0 gives 1, 18 gives 19, and 19 gives 1 again.
      cursor = cursor % (kSessionMembers - 1) + 1;
      SessionMember table[kSessionMembers];
      session->GetMemberTable(table);
      // An empty place still uses up its turn, so with 20 members a player gets the list about
      // every 1.9 seconds however few are present.
      if (table[cursor].name[0]) session->SendMemberList(cursor);
    }
    if (t / 1000 != previous / 1000) {
      SessionMember table[kSessionMembers];
      session->GetMemberTable(table);
      std::vector<std::string> rows;
      for (int id = 0; id < kSessionMembers; ++id) {
        std::string address = session->GetPeerAddress(id);
        rows.push_back(PlayerRow(id, table[id], address.c_str()));
      }
      g_ServerLog.SetPlayers(rows);
    }
    session->Update();
    session->Update();
    platform::Sleep(10);
    previous = t;
  }
  g_stop = false;
}

// The terminal script calls this right after pressing create to learn whether a session came up.
bool ServerThreadRunning() {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  return g_serverThread.joinable();
}

void StopServerThread() {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  // Makes repeated calls harmless: the cancel, destroy and shutdown paths may each come through
  // here.
  if (!g_serverThread.joinable()) return;
  g_stop = true;
  // Waits for the current pass to finish, including its sleep. Called from the server thread
  // itself, this could never return.
  g_serverThread.join();
  g_stop = false;
}

int RunServerDialog(bool* shown) {
  intptr_t r = platform::RunDialog(kTemplate, ServerDlgProc);
  // Runs even when the dialog could not be shown, so both outcomes leave no thread and no open log
  // file.
  ServerShutdown();
  if (shown) *shown = r != -1;
  // A dialog that could not be shown at all is a failed start, not a normal end.
  if (r == -1) return -1;
  return r != 0 ? 0 : -1;
}

void ServerShutdown() {
  // The same order as EndSession, but without touching controls, as the dialog has gone by now.
  StopServerThread();
  g_Session.Close(-1);
  g_ServerLog.CloseFile();
}
