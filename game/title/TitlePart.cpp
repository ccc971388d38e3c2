#include "game/title/TitlePart.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "game/editor/Editor.h"
#include "game/startup/StartUp.h"
#include "platform/system/Encoding.h"
#include "platform/system/Path.h"

CTitlePart g_TitlePart;
CTexture g_TitleTextures[8];
CObject3D g_TitleSprite;

int32_t TitlePartFrame() { return g_TitlePart.Frame(); }

namespace {

constexpr int32_t kServerNotice = 99;
constexpr int32_t kNoticeBytes = 128;
constexpr const char* kDifficulties[3] = {"[Easy]", "[Normal]", "[Hard]"};

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  char piece[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  out += piece;
}

bool AnyPressed(const PartButtons& b) {
  for (int32_t p : b.pressed)
    if (p) return true;
  return false;
}

// The name after the last backslash or slash, stepping over double-byte characters.
const char* FileNameOf(const char* path) {
  const char* cut = path;
  for (const char* p = path; *p; ++p) {
    if (platform::IsSjisLead(static_cast<unsigned char>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == '\\' || *p == '/') cut = p + 1;
  }
  return cut;
}

// The member id in a network game, or -1. A session that failed to open or was closed keeps
// its mode and last id, so the settings' network flag (cleared by such a failure) decides.
int32_t OwnNetworkId() {
  if (!g_Settings.networkOn || g_Session.GetMode() == kSessionModeNone) return -1;
  return g_Session.GetOwnId();
}

int32_t UnitIdOrZero(int32_t id) { return id >= 0 && id < kUnitDefinitionCount ? id : 0; }

// Folder and name joined for a list; names that do not fit are left out.
bool JoinName(char* out, size_t cap, const char* folder, const char* name) {
  size_t a = std::strlen(folder), b = std::strlen(name);
  if (a + b + 1 > cap) {
    g_Log.Printf(1, "名前が長すぎるため一覧から除きます：%s%s\n", folder, name);
    return false;
  }
  std::memcpy(out, folder, a);
  std::memcpy(out + a, name, b + 1);
  return true;
}

void TimeText(std::string& out, int32_t frames, const char* shown, const char* none) {
  int32_t seconds = frames / 60;
  if (seconds <= 0) {
    out += none;
    return;
  }
  Append(out, shown, seconds / 60, seconds % 60);
}

}  // namespace

CTitlePart::CTitlePart() {
  // Other globals may not exist yet: only this object's own fields are set here.
  replayMission.Clear();
}

CTitlePart::~CTitlePart() {
  FreeLists();
  delete keptMission;
}

void CTitlePart::Sound(int32_t slot) { g_Sound.Play(slot, 0, 0, 0, 0); }

void CTitlePart::FadeMusic() { g_Sound.FadeTo(CSound::kMusicSlot, 0, -10000, 100); }

void CTitlePart::CloseWindow(Window w) {
  if (windows[w]) g_MsgWindows.Close(windows[w]->GetId());
  windows[w] = nullptr;
}

void CTitlePart::EnterState(int32_t next) {
  state = next;
  frameCounter = 0;  // the frame shape adds one after this step
  if (windows[kMain]) leaveRow = windows[kMain]->GetCursorRow();
}

void CTitlePart::TakeRecordAircraft() {
  // Ids from the save file index the unit tables.
  g_BattlePart.aircraftId = UnitIdOrZero(g_GameRecord.lastAircraft);
  g_BattlePart.weapons[0] = UnitIdOrZero(g_GameRecord.lastMainWeapon);
  g_BattlePart.weapons[1] = UnitIdOrZero(g_GameRecord.lastSubWeapon);
  g_BattlePart.weapons[2] = UnitIdOrZero(g_GameRecord.lastCenterWeapon);
}

void CTitlePart::FreeLists() {
  for (int32_t i = 0; i < replayCount; ++i) {
    delete[] replayNames[i];
    replayNames[i] = nullptr;
  }
  replayCount = 0;
  for (int32_t i = 0; i < userMissionCount; ++i) {
    if (userMissions[i] != keptMission) delete userMissions[i];
    userMissions[i] = nullptr;
  }
  userMissionCount = 0;
}

void CTitlePart::Reset() {
  frameCounter = 0;
  state = kStarting;
  for (CMsgWindow*& w : windows) w = nullptr;
  editNotice = nullptr;
  for (int32_t i = 0; i < replayCount; ++i) {
    delete[] replayNames[i];
    replayNames[i] = nullptr;
  }
  replayCount = 0;
  replayMission.Clear();
  g_Sound.SetGroupVolume(CSound::kMusicSlot, GroupVolumeOf(g_Settings.musicVolume));
  g_Sound.SetGroupVolume(0, GroupVolumeOf(g_Settings.effectVolume));
  g_Sound.SetGroupVolume(CSound::kVoiceSlot, GroupVolumeOf(g_Settings.voiceVolume));
  g_Sound.Stop(-1, -1);
  g_Sound.Stop(CSound::kMusicSlot, -1);
  g_Sound.Stop(CSound::kVoiceSlot, -1);
}

int32_t CTitlePart::Start() {
  g_Log.Printf(1, "\n--------- タイトルパート起動準備 ---------\n\n");
  if (started) return 0;
  if (keptMission) {
    // The battle or the editor that used the last chosen mission has ended.
    if (g_BattlePart.userMission == keptMission) g_BattlePart.userMission = nullptr;
    if (g_Editor.mission == keptMission) g_Editor.mission = nullptr;
    delete keptMission;
    keptMission = nullptr;
  }
  g_TitleTextures[0].LoadFile(g_PackageDefs.titleFile, 0);
  g_TitleTextures[7].Load(&g_DataLink, "fade.bmp", 0, 0);
  g_MsgWindows.Load(&g_DataLink);

  FreeLists();
  char path[kTitleNameBytes];
  std::string pattern = std::string(g_PackageDefs.replayFolder) + "*.rep";
  for (const platform::FoundFile& f : platform::FindFiles(pattern)) {
    if (replayCount >= kTitleListSize) break;
    if (f.isDirectory || !JoinName(path, sizeof path, g_PackageDefs.replayFolder, f.name.c_str())) continue;
    if (g_Replay.Load(path, 0) != 0) continue;
    char* name = new char[kTitleNameBytes]();
    platform::CopyTextBounded(name, kTitleNameBytes, f.name.c_str());
    replayNames[replayCount++] = name;
  }
  std::sort(replayNames, replayNames + replayCount, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });

  pattern = std::string(g_PackageDefs.editFolder) + "*.vke";
  for (const platform::FoundFile& f : platform::FindFiles(pattern)) {
    if (userMissionCount >= kTitleListSize) break;
    if (f.isDirectory || !JoinName(path, sizeof path, g_PackageDefs.editFolder, f.name.c_str())) continue;
    CMission* m = new CMission();
    m->Clear();
    m->Load(path);  // kept with empty fields when it cannot be read
    userMissions[userMissionCount++] = m;
  }
  std::stable_sort(userMissions, userMissions + userMissionCount,
                   [](const CMission* a, const CMission* b) { return std::strcmp(a->name, b->name) < 0; });

  g_Graphics.SetFog(100, 1300, g_Map.GetTileColour());
  g_Graphics.GetFog(&savedFogStart, &savedFogEnd, &savedFogColour);
  started = 1;
  return 1;
}

void CTitlePart::End() {
  g_Log.Printf(1, "\n--------- タイトルパート終了 ---------\n\n");
  for (int w = 0; w < kWindows; ++w)
    if (w != kRecords && w != kKills) CloseWindow(static_cast<Window>(w));
  g_MsgWindows.Release();
  windows[kRecords] = windows[kKills] = nullptr;
  editNotice = nullptr;
  for (CTexture& t : g_TitleTextures) t.Release();
  if (userMissionCount > 0 && chosenMission >= 0 && chosenMission < userMissionCount)
    keptMission = userMissions[chosenMission];
  FreeLists();
  g_Sound.Stop(CSound::kVoiceSlot, -1);
  g_Sound.Stop(CSound::kMusicSlot, -1);
  frameCounter = 0;
  state = kStarting;
  started = 0;
}

int32_t CTitlePart::Frame() { return RunPartFrame(*this, kPartTitle); }

void CTitlePart::ShowRecords(int32_t mission, int32_t replace) {
  if (!windows[kRecords] || !windows[kKills] || mission < 0 || mission >= kCampaignMissions) return;
  const BestTime* best = g_GameRecord.bestTimes[mission];
  std::string text = "          CLEAR TIME\n         通常   敵殲滅\n";
  text += "Easy    ";
  TimeText(text, best[0].clearFrames, "%02d:%02d 　", "--:-- 　");
  TimeText(text, best[0].perfectFrames, "%02d:%02d\n", "--:--\n");
  text += "Normal  ";
  TimeText(text, best[1].clearFrames, "%02d:%02d　 ", "--:-- 　");
  TimeText(text, best[1].perfectFrames, "%02d:%02d\n", "--:--\n");
  text += "Hard    ";
  TimeText(text, best[2].clearFrames, "%02d:%02d　 ", "--:--　 ");
  TimeText(text, best[2].perfectFrames, "%02d:%02d\n", "--:--\n");
  char kills[256];
  std::snprintf(kills, sizeof kills, "累計撃破数\n航空機 : %4d\n車両等 : %4d\n敵設備 : %4d", g_GameRecord.killsAir,
                g_GameRecord.killsVehicle, g_GameRecord.killsFacility);
  if (replace) {
    windows[kRecords]->SetText(nullptr, text.c_str());
    windows[kKills]->SetText(nullptr, kills);
  } else {
    windows[kRecords]->ReplaceText(nullptr, text.c_str());
    windows[kKills]->ReplaceText(nullptr, kills);
  }
}

void CTitlePart::OpenMainMenu() {
  CMsgWindow* m =
      g_MsgWindows.OpenMenu(4, 320, 210, 0, 142, "Start\nContinue\nNetwork\nOption\nReplay\nVK.Editor\nExit", 5);
  if (m) {
    m->SetMetrics(30, 4, 4, 4);
    m->SetAnchor(kAlignTop);
  }
  windows[kMain] = m;
}

// Loads the replay of a list row; 1 when it and its mission file can be used.
int32_t CTitlePart::LoadReplay(int32_t index, int32_t withFrames) {
  if (index < 0 || index >= replayCount) return 0;
  char path[kTitleNameBytes];
  if (!JoinName(path, sizeof path, g_PackageDefs.replayFolder, replayNames[index])) return 0;
  return g_Replay.Load(path, withFrames) == 0 ? 1 : 0;
}

void CTitlePart::DropReplay(int32_t index) {
  if (index < 0 || index >= replayCount) return;
  g_Log.Printf(1, "リプレイ\"%s\"を再生できないため一覧から除きます。\n", replayNames[index]);
  delete[] replayNames[index];
  std::memmove(replayNames + index, replayNames + index + 1, sizeof(char*) * (replayCount - index - 1));
  replayNames[--replayCount] = nullptr;
}

// Shows the replay at index, dropping those that no longer load on the way. One whose mission
// is missing stays: its row says so and only its start is refused.
void CTitlePart::SelectReplay(int32_t index) {
  while (replayCount > 0) {
    if (index >= replayCount) index = 0;
    if (LoadReplay(index, 1)) break;
    DropReplay(index);
  }
  replaySelection = index;
  replayMissionRead = 0;
  if (replayCount == 0) return;
  char path[kTitleNameBytes];
  JoinName(path, sizeof path, g_PackageDefs.replayFolder, replayNames[index]);
  char text[kReplayCommentSize] = {};
  g_Replay.LoadComment(path, text);
  if (windows[kComment]) windows[kComment]->SetText(nullptr, text);
}

void CTitlePart::ShowReplay() {
  char missionPath[256] = {};
  int32_t aircraft = 0, weapons[3] = {}, difficulty = 0, frames = 0, result = 0;
  g_Replay.GetHeader(missionPath, &aircraft, weapons, &difficulty);
  g_Replay.GetResult(&frames, &result);
  if (replayMissionRead == 0) {
    // Read once per selection rather than every step.
    replayMission.Clear();
    replayMissionRead = replayMission.Load(missionPath) == 0 ? 1 : -1;
  }
  std::string text;
  Append(text, "← %d/%d →\n%s\n―――――――――――\n", replaySelection + 1, replayCount, replayNames[replaySelection]);
  if (replayMissionRead < 0) {
    Append(text, "%sが見つかりません。", FileNameOf(missionPath));
  } else {
    text += replayMission.name;
    text += kDifficulties[std::clamp(difficulty, 0, 2)];
    text += g_UnitDefinitions[UnitIdOrZero(aircraft)].selectionName;
    if (frames) {
      Append(text, "\n%02d分%02d秒  ", frames / 3600, frames / 60 % 60);
      text += result == 1 ? "ミッションクリア" : "ミッション失敗";
    }
  }
  g_BattlePart.clearFrames = frames;
  if (windows[kReplayList]) windows[kReplayList]->ReplaceText(nullptr, text.c_str());
}

void CTitlePart::StepDifficulty() {
  CMsgWindow* w = windows[kDifficulty];
  if (w->Query(kMsgDecided)) {
    g_GameRecord.difficulty = static_cast<int16_t>(w->GetCursorRow());
    TakeRecordAircraft();
    FadeMusic();
    Sound(2);
    EnterState(kLeaving);
  } else if (w->Query(kMsgCancelled)) {
    CloseWindow(kDifficulty);
    if (windows[kFreeList])
      windows[kFreeList]->SetFocus(1);
    else if (windows[kNewGame])
      windows[kNewGame]->SetFocus(1);
  }
}

void CTitlePart::StepFreeList() {
  CMsgWindow* w = windows[kFreeList];
  int32_t row = std::clamp(w->GetCursorRow(), 0, std::max(freeRowCount - 1, 0));
  if (w->Query(kMsgDecided)) {
    g_BattlePart.missionIndex = freeRows[row];
    CMsgWindow* d = g_MsgWindows.OpenMenu(4, 320, 215, 0, 80, "Easy\nNormal\nHard", 0);
    windows[kDifficulty] = d;
    if (d) w->SetFocus(0);
    Sound(1);
  } else if (w->Query(kMsgCursorMoved)) {
    ShowRecords(freeRows[row], 0);
  } else if (w->Query(kMsgCancelled)) {
    CloseWindow(kFreeList);
    CloseWindow(kRecords);
    CloseWindow(kKills);
    CloseWindow(kComment);
    if (windows[kNewGame]) windows[kNewGame]->SetFocus(1);
  }
}

void CTitlePart::StepNewGame() {
  CMsgWindow* w = windows[kNewGame];
  if (w->Query(kMsgDecided)) {
    if (w->GetCursorRow() == 0) {
      g_BattlePart.retryOffered = 0;
      g_BattlePart.missionIndex = 0;
      windows[kDifficulty] = g_MsgWindows.OpenMenu(4, 320, 225, 0, 80, "Easy\nNormal\nHard", 0);
      if (windows[kDifficulty]) w->SetFocus(0);
      Sound(1);
      return;
    }
    if (!g_GameRecord.cleared[0]) {
      Sound(4);
      return;
    }
    std::string items;
    freeRowCount = 0;
    for (int32_t m = 0; m < kCampaignMissions; ++m) {
      if (!g_GameRecord.cleared[m] || !g_PackageDefs.missions[m].title[0]) continue;
      if (freeRowCount) items += "\n";
      items += g_PackageDefs.missions[m].title;
      freeRows[freeRowCount++] = m;
    }
    CMsgWindow* list = g_MsgWindows.OpenMenu(4, 250, 170, 0, 132, items.c_str(), 10);
    if (list) {
      list->SetMetrics(20, 0, 0, 8);
      list->SetAnchor(6);
      w->SetFocus(0);
    }
    windows[kFreeList] = list;
    for (Window r : {kRecords, kKills}) {
      bool first = r == kRecords;
      CMsgWindow* t = g_MsgWindows.OpenWindow(5, 400, first ? 170 : 310, 0, 270, first ? 130 : 110, -1);
      if (t) {
        t->SetFontName("ＭＳ 明朝");
        t->SetMetrics(20, 4, 8, 8);
        t->SetAnchor(kAlignTop);
      }
      windows[r] = t;
    }
    ShowRecords(freeRowCount ? freeRows[0] : 0, 1);
    g_BattlePart.retryOffered = 1;
    Sound(1);
  } else if (w->Query(kMsgCancelled)) {
    CloseWindow(kNewGame);
    g_BattlePart.retryOffered = 0;
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    Sound(3);
  }
}

void CTitlePart::StepReplayList(const PartButtons& b) {
  idleCounter = 0;
  if (replayCount == 0) {
    CloseWindow(kReplayList);
    CloseWindow(kComment);
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    Sound(3);
    return;
  }
  if (b.pressed[3] || b.pressed[2]) {
    int32_t next = replaySelection + (b.pressed[3] ? 1 : -1);
    if (next >= replayCount) next = 0;
    if (next < 0) next = replayCount - 1;
    Sound(5);
    SelectReplay(next);
    if (replayCount == 0) return;
  }
  ShowReplay();
  if (b.pressed[9] || b.pressed[13]) {
    CloseWindow(kReplayList);
    CloseWindow(kComment);
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    Sound(3);
  } else if ((b.pressed[8] || b.pressed[12]) && replayMissionRead < 0) {
    Sound(4);
  } else if (b.pressed[8] || b.pressed[12]) {
    FadeMusic();
    replayIndex = replaySelection;
    EnterState(kLeavingToReplay);
    Sound(2);
    CloseWindow(kReplayList);
    CloseWindow(kComment);
    CloseWindow(kMain);
  }
}

// The editor's mouse reads a 640 x 480 client area, so it runs only in such a window; the sound
// alone (silent without a sound card) would not tell the player what to change.
void CTitlePart::ShowEditRefused() {
  static const char kReason[] =
      "エディタには 640 x 480 のウィンドウが必要です。\n起動設定でウィンドウモードと 640 x 480 を選んでください。";
  CMsgWindow* w = editNotice;
  if (w && w->GetOpenSerial() == editNoticeSerial && w->GetOwnVisible()) {
    w->SetText(nullptr, kReason);  // shown again from its start, not stacked
    return;
  }
  editNotice = g_MsgWindows.OpenMessage(8, "VK.Editor", kReason, kTitleMessageFrames);
  editNoticeSerial = editNotice ? editNotice->GetOpenSerial() : 0;
}

void CTitlePart::StepUserMenu() {
  CMsgWindow* w = windows[kUserMenu];
  if (w->Query(kMsgCancelled)) {
    CloseWindow(kUserMenu);
    if (windows[kUserList]) windows[kUserList]->SetFocus(1);
    Sound(3);
    return;
  }
  if (!w->Query(kMsgDecided)) return;
  int32_t row = w->GetCursorRow();
  if (row == 3) {
    int32_t width = 0, height = 0;
    g_Graphics.GetScreenSize(&width, &height);
    if (width != 640 || g_Graphics.IsFullscreen()) {
      Sound(4);
      ShowEditRefused();
      return;
    }
    Sound(2);
    g_Editor.editFlag = 1;
    EnterState(kLeaving);
    return;
  }
  Sound(2);
  FadeMusic();
  g_GameRecord.difficulty = static_cast<int16_t>(row);
  TakeRecordAircraft();
  g_Editor.editFlag = 0;
  EnterState(kLeaving);
}

void CTitlePart::StepUserList() {
  CMsgWindow* w = windows[kUserList];
  if (w->Query(kMsgCursorMoved)) {
    chosenMission = std::clamp(w->GetCursorRow(), 0, std::max(userMissionCount - 1, 0));
    if (windows[kComment]) windows[kComment]->SetText(nullptr, "");
    comment[0] = 0;
  }
  if (windows[kComment] && comment[0] == 0 && chosenMission < userMissionCount) {
    userMissions[chosenMission]->ReadComment(comment, kTitleCommentBytes);
    comment[kTitleCommentBytes] = 0;
    if (comment[0]) windows[kComment]->SetText(nullptr, comment);
  }
  if (w->Query(kMsgCancelled)) {
    CloseWindow(kUserList);
    CloseWindow(kComment);
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    Sound(3);
  } else if (w->Query(kMsgDecided)) {
    bool locked = chosenMission < userMissionCount && userMissions[chosenMission]->lock != 0;
    CMsgWindow* m =
        g_MsgWindows.OpenMenu(4, 160, 170, 0, 98, locked ? "Easy\nNormal\nHard" : "Easy\nNormal\nHard\nEdit", 0);
    if (m) {
      m->SetMetrics(20, 4, 4, 8);
      m->SetAnchor(6);
      w->SetFocus(0);
    }
    windows[kUserMenu] = m;
    Sound(1);
  }
}

void CTitlePart::StepLobby(const PartButtons& b) {
  SessionMember members[kSessionMembers] = {};
  g_Session.GetMemberTable(members);
  std::string text = "---現在の参加者---\n";
  for (int32_t id = 1; id < kSessionMembers; ++id) {
    const SessionMember& m = members[id];
    if (m.name[0] && (m.flags & kMemberLoggedOn)) {
      if (m.team[0])
        Append(text, "%02d:%s@%s\n", id, m.name, m.team);
      else
        Append(text, "%02d:%s\n", id, m.name);
    } else {
      Append(text, "%02d:---\n", id);
    }
  }
  windows[kMembers]->ReplaceText(nullptr, text.c_str());

  SessionSettings rules{};
  g_Session.GetSettings(&rules);
  bool same = rules.packageHash == g_PackageDefs.packageHash;
  text = "---現在のルール---\n";
  if (!rules.packageName[0])
    text += "未取得（出撃できません）\n";
  else if (same)
    Append(text, "%s\n", rules.packageName);
  else
    Append(text, "%s\nVKPエラー（出撃できません）\n", rules.packageName);
  text += rules.missionName;
  if (windows[kRules]) windows[kRules]->ReplaceText(nullptr, text.c_str());

  if (frameCounter % 90 == 0) {
    int32_t own = g_Session.GetOwnId();
    g_Session.Send(0, own, kMsgMemberListRequest, 0, nullptr, 0);
    g_Session.Send(0, own, kMsgRulesRequest, 0, nullptr, 0);
  }
  if (b.pressed[8] && rules.packageName[0] && same) {
    FadeMusic();
    g_BattlePart.missionIndex = 40;
    g_GameRecord.difficulty = 1;
    Sound(2);
    EnterState(kLeaving);
  } else if (b.pressed[9]) {
    CloseWindow(kMembers);
    CloseWindow(kRules);
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    Sound(3);
  }
}

int32_t CTitlePart::StepMainMenu() {
  CMsgWindow* w = windows[kMain];
  if (!w->Query(kMsgDecided)) {
    if (w->Query(kMsgCursorMoved)) {
      idleCounter = 0;
    } else if (idleCounter > 450) {
      if (TestFpu() == kFpuNormal) {
        FadeMusic();
        EnterState(kLeavingToReplay);
      } else {
        idleCounter = 0;
      }
    }
    return kPartTitle;
  }
  auto sub = [&](Window which, CMsgWindow* opened) {
    windows[which] = opened;
    if (opened) w->SetFocus(0);
  };
  switch (w->GetCursorRow()) {
    case 0:
      if (g_MissionSlots[0].missionFile[0]) {
        CMsgWindow* m = g_MsgWindows.OpenMenu(4, 320, 235, 0, 120, "NewGame\nFreeMission", 0);
        sub(kNewGame, m);
        Sound(1);
      } else {
        Sound(4);
      }
      break;
    case 1: {
      int32_t m = g_GameRecord.continueMission, d = g_GameRecord.continueDifficulty;
      // A save file may name any mission: only one that exists can be continued.
      bool usable = m >= 1 && m < kCampaignMissions && g_MissionSlots[m].missionFile[0] && d >= 0 && d <= 2;
      if (!usable) {
        Sound(3);
        break;
      }
      g_GameRecord.difficulty = static_cast<int16_t>(d);
      g_BattlePart.missionIndex = m;
      TakeRecordAircraft();
      g_BattlePart.retryOffered = 0;
      FadeMusic();
      Sound(2);
      EnterState(kLeaving);
      break;
    }
    case 2:
      if (OwnNetworkId() >= 0) {
        CMsgWindow* members = g_MsgWindows.OpenWindow(5, 500, 30, 0, 200, 400, -1);
        CMsgWindow* rules = g_MsgWindows.OpenWindow(5, 200, 30, 0, 320, 400, -1);
        for (CMsgWindow* t : {members, rules}) {
          if (!t) continue;
          t->SetMetrics(18, 1, 2, 2);
          t->SetFontName("ＭＳ 明朝");
        }
        if (rules) rules->SetAnchor(kAlignTop);
        windows[kMembers] = members;
        windows[kRules] = rules;
        if (members) {
          members->SetText(nullptr, "");
          w->SetFocus(0);
        }
        int32_t own = g_Session.GetOwnId();
        g_Session.Send(0, own, kMsgMemberListRequest, 0, nullptr, 0);
        g_Session.Send(0, own, kMsgRulesRequest, 0, nullptr, 0);
        Sound(1);
      } else {
        Sound(4);
      }
      break;
    case 3:
      Sound(1);
      EnterState(kLeaving);
      break;
    case 4:
      if (replayCount > 0) {
        CMsgWindow* list = g_MsgWindows.OpenWindow(2, 20, 200, 0, 240, 154, -1);
        CMsgWindow* text = g_MsgWindows.OpenWindow(2, 260, 200, 0, 360, 210, -1);
        if (text) text->SetMetrics(20, 4, 8, 8);
        windows[kReplayList] = list;
        windows[kComment] = text;
        if (list) {
          list->SetText(nullptr, "");
          w->SetFocus(0);
        }
        SelectReplay(0);
        Sound(replayCount > 0 ? 1 : 3);
      } else {
        Sound(3);
      }
      break;
    case 5:
      if (userMissionCount > 0) {
        std::string items;
        for (int32_t i = 0; i < userMissionCount; ++i) {
          if (i) items += "\n";
          items += userMissions[i]->name;
        }
        CMsgWindow* list = g_MsgWindows.OpenMenu(4, 20, 200, 0, 240, items.c_str(), 8);
        CMsgWindow* text = g_MsgWindows.OpenWindow(2, 260, 200, 0, 360, 210, -1);
        if (text) text->SetMetrics(20, 4, 8, 8);
        sub(kUserList, list);
        windows[kComment] = text;
        chosenMission = 0;
        comment[0] = 0;
        Sound(1);
      } else {
        Sound(3);
      }
      break;
    default: return kPartQuit;
  }
  return kPartTitle;
}

void InstallNetworkMission(CMission& m, const SessionSettings& rules) {
  m.Clear();
  int32_t field = rules.field >= 0 && rules.field < kFieldCount ? rules.field : 16;
  m.fieldTileX = kFieldTiles[field] % 10;
  m.fieldTileZ = kFieldTiles[field] / 10;
  m.environment = rules.environment;
  for (int16_t id : rules.disabledWeapons)
    if (id >= 1 && id < kUnitDefinitionCount) m.disabledWeapons[id] = 1;
  m.selectMusicNumber = rules.musicNumber;
  auto join = [&](char* out, size_t cap, const char* name) {
    if (!name[0]) return;
    std::string joined = std::string(rules.folder) + name;
    // The rules come from the network: a name that leaves the game folder is not used.
    if (!platform::IsConfinedName(joined) || joined.size() >= cap) {
      g_Log.Printf(1, "対戦ルールのファイル名を使えません：%s\n", joined.c_str());
      return;
    }
    platform::CopyTextBounded(out, cap, joined.c_str());
  };
  join(m.selectMusicFile, sizeof m.selectMusicFile, rules.musicFile);
  join(m.scriptFile, sizeof m.scriptFile, rules.networkScript);
  join(m.placementFile, sizeof m.placementFile, rules.enemyPlacement);
  m.Install(40);
}

void CTitlePart::BuildNetworkMission() {
  SessionSettings rules{};
  g_Session.GetSettings(&rules);
  CMission m;
  InstallNetworkMission(m, rules);
}

int32_t CTitlePart::StepLeaving() {
  if (frameCounter < 6) return kPartTitle;
  switch (leaveRow) {
    case 0:
    case 1:
      g_BattlePart.demoMode = 0;
      g_BattlePart.networkGame = 0;
      g_BattlePart.userMission = nullptr;
      return kPartBriefing;
    case 2:
      g_BattlePart.retryOffered = 1;
      g_BattlePart.demoMode = 0;
      g_BattlePart.networkGame = 1;
      g_BattlePart.userMission = nullptr;
      BuildNetworkMission();
      return kPartSortie;
    case 3: return kPartOptions;
    case 5: {
      g_BattlePart.retryOffered = 1;
      g_BattlePart.demoMode = 0;
      g_BattlePart.networkGame = 0;
      g_BattlePart.missionIndex = 40;
      CMission* chosen = chosenMission < userMissionCount ? userMissions[chosenMission] : nullptr;
      if (g_Editor.editFlag) {
        g_Editor.mission = chosen;
        return kPartEditor;
      }
      g_BattlePart.userMission = chosen;
      if (chosen) chosen->Install(40);
      return kPartBriefing;
    }
    default: return kPartQuit;
  }
}

int32_t CTitlePart::StepReplay() {
  if (frameCounter < 6) return kPartTitle;
  TestFpu();
  if (replayIndex < 0 || replayIndex >= replayCount) replayIndex = 0;
  // A replay that cannot be played is never started: the next one is tried. One that no longer
  // loads leaves the list; one whose mission is missing keeps its row.
  char missionPath[256] = {};
  int32_t aircraft = 0, weapons[3] = {}, difficulty = 0;
  bool ready = false;
  for (int32_t tries = replayCount; tries > 0 && !ready; --tries) {
    if (replayIndex >= replayCount) replayIndex = 0;
    if (!LoadReplay(replayIndex, 1)) {
      DropReplay(replayIndex);
      continue;
    }
    g_Replay.GetHeader(missionPath, &aircraft, weapons, &difficulty);
    replayMission.Clear();
    ready = replayMission.Load(missionPath) == 0;
    if (!ready) ++replayIndex;
  }
  if (!ready) {
    idleCounter = 0;
    state = kMenus;
    if (!windows[kMain]) OpenMainMenu();
    if (windows[kMain]) windows[kMain]->SetFocus(1);
    return kPartTitle;
  }
  g_BattlePart.demoMode = 1;
  g_BattlePart.networkGame = 0;
  g_BattlePart.userMission = nullptr;
  int32_t frames = 0, result = 0;
  g_Replay.GetResult(&frames, &result);
  g_BattlePart.clearFrames = frames;
  ++replayIndex;
  Sound(40);
  g_BattlePart.missionIndex = 40;
  g_BattlePart.aircraftId = aircraft;
  for (int i = 0; i < 3; ++i) g_BattlePart.weapons[i] = weapons[i];
  g_GameRecord.difficulty = static_cast<int16_t>(difficulty);
  replayMission.Install(40);
  return kPartBattle;
}

void CTitlePart::StepNetwork() {
  if (OwnNetworkId() == 0 && frameCounter % 120 == 0) {
    g_Session.SendMemberList(-1);
    g_Session.SendSettings(-1);
  }
  while (g_Session.GetQueuedCount() > 0) {
    int32_t type = 0, length = 0, source = -1;
    if (g_Session.PeekQueued(&type, &length, &source) < 0) break;
    uint8_t payload[1024] = {};
    g_Session.PopQueued(payload, sizeof payload);
    if (type != kServerNotice || length < kNoticeBytes) continue;
    char text[kNoticeBytes + 2] = {};
    char line1[64], line2[64];
    std::memcpy(line1, payload, 64);
    std::memcpy(line2, payload + 64, 64);
    line1[63] = line2[63] = 0;
    std::snprintf(text, sizeof text, "%s\n%s", line1, line2);
    // Notices come from the server (its own id 0 as the session stamps it, or no member id):
    // titled as the battle titles them. Another sender is named.
    const char* name = source > 0 && source < kSessionMembers ? g_Session.GetMemberName(source) : "";
    g_MsgWindows.OpenMessage(8, name && name[0] ? name : "ｻｰﾊﾞ管理者", text, kTitleMessageFrames);
  }
}

int32_t CTitlePart::Step(const PartButtons& b) {
  int32_t result = kPartTitle;
  switch (state) {
    case kStarting:
      if (frameCounter == 2) {
        idleCounter = 0;
        Start();
        state = kMenus;
        frameCounter = 0;
        OpenMainMenu();
        if (g_PackageDefs.titleMusicFile[0]) {
          int32_t number = g_PackageDefs.titleMusicNumber;
          g_Sound.OpenStreamFile(CSound::kMusicSlot, g_PackageDefs.titleMusicFile, number >= 0 ? 1 : 0);
          if (number >= 0) g_Sound.SetStreamFlag(CSound::kMusicSlot, number);
        }
      }
      break;
    case kMenus: {
      bool onMainMenu = false;
      if (windows[kDifficulty] && windows[kDifficulty]->HasFocus())
        StepDifficulty();
      else if (windows[kFreeList] && windows[kFreeList]->HasFocus())
        StepFreeList();
      else if (windows[kNewGame] && windows[kNewGame]->HasFocus())
        StepNewGame();
      else if (windows[kReplayList])
        StepReplayList(b);
      else if (windows[kUserMenu] && windows[kUserMenu]->HasFocus())
        StepUserMenu();
      else if (windows[kUserList] && windows[kUserList]->HasFocus())
        StepUserList();
      else if (windows[kMembers])
        StepLobby(b);
      else if (windows[kMain] && windows[kMain]->HasFocus()) {
        onMainMenu = true;
        result = StepMainMenu();
      }
      // Only the main menu left alone is idle: a submenu in use or a press anywhere starts the
      // count again, so the demo cannot jump in as the player comes back from a submenu.
      if (!onMainMenu || AnyPressed(b))
        idleCounter = 0;
      else if (state == kMenus && replayCount > 0 && OwnNetworkId() < 0)
        idleCounter += b.held[9] ? 5 : 1;
      break;
    }
    case kLeaving: result = StepLeaving(); break;
    case kLeavingToReplay: result = StepReplay(); break;
    default: break;
  }
  StepNetwork();
  return result;
}

void CTitlePart::Draw() {
  if (state == kStarting) return;
  CTexture& picture = g_TitleTextures[0];
  g_TitleSprite.SetSprite(&picture);
  g_TitleSprite.AlignSprite(nullptr, 0);
  g_TitleSprite.SetScale(640.0f / static_cast<float>(std::max(picture.GetWidth(), 1)),
                         480.0f / static_cast<float>(std::max(picture.GetHeight(), 1)), 1);
  g_TitleSprite.DrawAt(320, 240, 0);
  g_MsgWindows.DrawAll();
  if (state == kLeaving || state == kLeavingToReplay) {
    int32_t alpha = std::min(frameCounter * 64, 255);
    fadeSprite.SetSprite(&g_TitleTextures[7]);
    fadeSprite.AlignSprite(nullptr, 0);
    fadeSprite.SetScale(20, 15, 1);
    fadeSprite.SetColor(0, 0, 0, alpha);
    fadeSprite.DrawAt(320, 240, 0);
    g_LoadingPicture.Draw(alpha);
    g_Graphics.SetFont("ＭＳ Ｐ明朝", 18, 0xFFFFFFFF);
    g_Graphics.DrawText(0, 460, "画像データ読み込み中...");
  }
}
