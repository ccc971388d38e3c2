#include "server/ServerConsole.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "platform/net/Socket.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/DialogConsole.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/FileDialog.h"
#include "server/ServerDialog.h"
#include "server/ServerIds.h"
#include "server/ServerLog.h"

namespace {

void Say(const std::string& utf8) { platform::WriteConsole(utf8 + "\n"); }

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Narrow literals are CP932; the terminal wants UTF-8.
std::string Utf8(const char* cp932) { return platform::Cp932ToUtf8(cp932); }

const char* const kCommands = "コマンド: create | end | notice 一行目|二行目 | kick 番号 | list | quit";

}  // namespace

const char* ServerUsage() {
  return "usage: VKovantServer [--console] [--port N] [--max N] [--package FILE.vkp] [--mission FILE.vke] "
         "[--create]\n";
}

namespace {

// Digits only, within [low, high]: what the dialog's fields would not catch until too late.
bool NumberIn(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int v = std::stoi(text);
  return v >= low && v <= high;
}

bool g_createFailed = false;

}  // namespace

bool ParseServerOptions(int argc, const char* const* argv, ServerOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (a == "--console")
      o->console = true;
    else if (a == "--create")
      o->create = true;
    else if (a == "--help" || a == "-h")
      o->help = true;
    else if (a == "--port") {
      if (!value(&o->port)) return false;
    } else if (a == "--max") {
      if (!value(&o->maxConnections)) return false;
    } else if (a == "--package") {
      if (!value(&o->package)) return false;
    } else if (a == "--mission") {
      if (!value(&o->mission)) return false;
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (!o->port.empty() && !NumberIn(o->port, 1, 65535)) {
    *error = "--port " + o->port + ": a port is a number from 1 to 65535";
    return false;
  }
  if (!o->maxConnections.empty() && !NumberIn(o->maxConnections, 0, 65535)) {
    *error = "--max " + o->maxConnections + ": a number from 0 to 65535";
    return false;
  }
  return true;
}

void RunConsoleScript(platform::DialogDriver& d, const ServerOptions& o) {
  uint32_t next = 0;
  auto printNew = [&] {
    for (const auto& line : g_ServerLog.LinesSince(next, &next)) Say(platform::Cp932ToUtf8(line));
  };
  bool confirming = false;
  platform::SetScriptMessageBoxHandler([&](const platform::MessageBoxRecord& box) {
    printNew();
    Say("[" + platform::Cp932ToUtf8(box.caption) + "] " + platform::Cp932ToUtf8(box.text));
    // The operator's kick command is the answer to the kick question; nothing else is asked.
    if ((box.flags & 0xF) == platform::kMbYesNo) return confirming ? platform::kIdYes : platform::kIdNo;
    return platform::kIdOk;
  });

  if (!o.maxConnections.empty()) d.SetText(kIdMaxConnections, o.maxConnections);
  if (!o.port.empty()) d.SetText(kIdPort, o.port);
  if (!o.package.empty()) {
    platform::ScriptFileChoice(platform::ToCallerPath(o.package));
    d.Click(kIdPackageOpen);
  }
  if (!o.mission.empty()) {
    platform::ScriptFileChoice(platform::ToCallerPath(o.mission));
    d.Click(kIdMainFileOpen);
  }
  if (o.create) {
    d.Click(kIdCreate);
    // A start that was asked to create the session and could not is a failed start.
    if (!ServerThreadRunning()) {
      printNew();
      g_createFailed = true;
      d.Cancel();
    }
  }
  printNew();

  bool inputEnded = false;
  while (!d.Ended()) {
    d.Pump();
    printNew();
    if (d.Ended()) break;
    std::string line;
    int r = inputEnded ? 0 : platform::ReadConsoleLine(line, 50);
    if (inputEnded) platform::Sleep(50);
    // Without a terminal the server keeps running until it is told to stop by a signal.
    if (r < 0) inputEnded = true;
    if (r <= 0) continue;
    line = Trim(line);
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : Trim(line.substr(space + 1));
    bool acted = true;
    if (command == "create") {
      acted = d.Click(kIdCreate);
    } else if (command == "end") {
      acted = d.Click(kIdEnd);
    } else if (command == "notice") {
      size_t bar = rest.find('|');
      std::string first = bar == std::string::npos ? rest : rest.substr(0, bar);
      std::string second = bar == std::string::npos ? "" : rest.substr(bar + 1);
      d.SetText(kIdNotice1, platform::Utf8ToCp932(first));
      d.SetText(kIdNotice2, platform::Utf8ToCp932(second));
      d.Click(kIdSendNotice);
    } else if (command == "kick") {
      bool ok = false;
      int id = platform::ParseDecimal(rest, &ok);
      // Row 0 is the server itself.
      if (!ok || id < 1 || id >= kSessionMembers) {
        Say(Utf8("kick にはプレイヤーの番号（1～19）を指定してください: ") + rest);
        continue;
      }
      acted = d.Select(kIdPlayerList, id);
      // The dialog asks nothing and does nothing for a place without a player; here the
      // operator learns why.
      if (acted && g_Session.IsConnected() && g_Session.GetMemberName(id)[0] == '\0') {
        char text[96];
        std::snprintf(text, sizeof text, "%02d 番にはプレイヤーがいません。", id);
        Say(Utf8(text));
        continue;
      }
      if (acted) {
        confirming = true;
        acted = d.Click(kIdDisconnect);
        confirming = false;
      }
    } else if (command == "list") {
      platform::Dialog& dlg = d.dialog();
      for (int i = 0; i < dlg.ListCount(kIdPlayerList); ++i) Say(platform::Cp932ToUtf8(dlg.ListText(kIdPlayerList, i)));
    } else if (command == "quit") {
      d.Cancel();
    } else if (command == "help") {
      Say(Utf8(kCommands));
    } else {
      Say(Utf8("不明なコマンドです: ") + line);
      Say(Utf8(kCommands));
    }
    if (!acted) Say(Utf8("今は実行できません: ") + line);
    printNew();
  }
  printNew();
  platform::SetScriptMessageBoxHandler(nullptr);
}

int RunServer(const ServerOptions& o) {
  platform::CatchCloseSignals();
  // Every connection that waits for its log-on holds a descriptor: the server takes all the
  // system lets it have, and the session's bounds follow what it got.
  platform::NetRaiseDescriptorLimit();
  bool console = o.console || !platform::HasDesktop();
  if (!console) {
    bool shown = false;
    int code = RunServerDialog(&shown);
    if (shown) return code;
    // A desktop that cannot be reached is no desktop: the terminal form takes over.
    std::fputs("VKovantServer: the dialog cannot be shown; running in the terminal.\n", stderr);
    g_ServerLog.Reset();
  }
  platform::SetDialogBackend(platform::DialogBackend::Scripted);
  SetServerErrorsOnStandardError(true);
  g_createFailed = false;
  platform::ScriptDialog([o](platform::DialogDriver& d) { RunConsoleScript(d, o); });
  int code = RunServerDialog();
  SetServerErrorsOnStandardError(false);
  return g_createFailed ? 1 : code;
}
