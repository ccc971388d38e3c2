// libFuzzer target: the server's reading of a mission main file into the match rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system/File.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/FileDialog.h"
#include "server/MatchRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    platform::SetDialogBackend(platform::DialogBackend::Scripted);
    SetServerFolder(platform::ToCallerPath(platform::TempFolder()));
    return true;
  }();
  (void)ready;
  std::string host = platform::TempFolder() + "/fuzz.vke";
  if (!platform::WriteFileReplacing(host, data, size)) return 0;
  SessionSettings rules{};
  ReadMissionMainFile(platform::ToCallerPath(host).c_str(), &rules);
  // Every text field the clients read must end inside its field.
  if (!std::memchr(rules.missionName, 0, sizeof rules.missionName) ||
      !std::memchr(rules.folder, 0, sizeof rules.folder) || !std::memchr(rules.musicFile, 0, sizeof rules.musicFile) ||
      !std::memchr(rules.networkScript, 0, sizeof rules.networkScript) ||
      !std::memchr(rules.enemyPlacement, 0, sizeof rules.enemyPlacement))
    __builtin_trap();
  platform::ResetDialogScripts();
  return 0;
}
