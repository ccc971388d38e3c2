#pragma once
// The title screen (part code 2): the main menu and everything reached from it — a new game,
// free missions with their best times, the continue point, the network lobby, the replay
// browser, the user missions to fly or edit, the options, and the idle demo.
#include <cstdint>

#include "battle/data/Mission.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/MsgWindow.h"
#include "game/frame/PartFrame.h"

constexpr int kTitleListSize = 256;
constexpr int kTitleNameBytes = 256;
constexpr int kTitleCommentBytes = 512;
// How long a message stays on the title: a notice from the server, the reason Edit was refused.
constexpr int kTitleMessageFrames = 300;

class CTitlePart {
 public:
  enum State : int32_t { kStarting = 0, kMenus = 1, kLeaving = 10, kLeavingToReplay = 11 };
  enum Window : int32_t {
    kMain,
    kNewGame,
    kFreeList,
    kDifficulty,
    kRecords,
    kKills,
    kReplayList,
    kComment,
    kUserList,
    kUserMenu,
    kMembers,
    kRules,
    kWindows
  };

  CTitlePart();
  ~CTitlePart();
  CTitlePart(const CTitlePart&) = delete;
  CTitlePart& operator=(const CTitlePart&) = delete;

  int32_t Frame();
  void Reset();
  int32_t Start();
  void End();
  void ShowRecords(int32_t mission, int32_t replace);

  // The frame shape's hooks.
  void Enter() { Reset(); }
  int32_t Step(const PartButtons& buttons);
  void Draw();
  void Leave() { End(); }

  int32_t frameCounter = 0;
  int32_t state = kStarting;
  int32_t idleCounter = 0;
  int32_t started = 0;
  CMsgWindow* windows[kWindows] = {};
  char* replayNames[kTitleListSize] = {};
  int32_t replayCount = 0;
  int32_t replayIndex = 0;
  char comment[kTitleCommentBytes + 1] = {};
  CMission* userMissions[kTitleListSize] = {};
  int32_t userMissionCount = 0;
  int32_t chosenMission = 0;
  CMission replayMission;
  float savedFogStart = 0, savedFogEnd = 0;
  uint32_t savedFogColour = 0;

  // Kept for the battle or the editor after the part ends; freed when the title starts again.
  CMission* keptMission = nullptr;
  int32_t leaveRow = 0;                      // the main menu's row that chose the next part
  int32_t replaySelection = 0;               // the replay shown in the browser
  int32_t replayMissionRead = 0;             // 1 read, -1 missing, 0 not yet for this selection
  int32_t freeRows[kCampaignMissions] = {};  // mission of each free-mission row
  int32_t freeRowCount = 0;
  CObject3D fadeSprite;
  // The message saying why Edit was refused, while it is the one its serial names.
  CMsgWindow* editNotice = nullptr;
  uint32_t editNoticeSerial = 0;

 private:
  CMsgWindow*& W(Window w) { return windows[w]; }
  void CloseWindow(Window w);
  void Sound(int32_t slot);
  void FadeMusic();
  void EnterState(int32_t next);
  void TakeRecordAircraft();
  void FreeLists();
  void OpenMainMenu();
  int32_t LoadReplay(int32_t index, int32_t withFrames);
  void DropReplay(int32_t index);
  void ShowReplay();
  void SelectReplay(int32_t index);
  void StepDifficulty();
  void StepFreeList();
  void StepNewGame();
  void StepReplayList(const PartButtons& b);
  void StepUserMenu();
  void ShowEditRefused();
  void StepUserList();
  void StepLobby(const PartButtons& b);
  int32_t StepMainMenu();
  int32_t StepLeaving();
  int32_t StepReplay();
  void StepNetwork();
  void BuildNetworkMission();
};

extern CTitlePart g_TitlePart;

struct SessionSettings;
// Lays out mission slot 40 from the server's rules as the lobby does: field, environment,
// disabled weapons, music, script and placement, every file name kept inside the game folder.
void InstallNetworkMission(CMission& m, const SessionSettings& rules);
extern CTexture g_TitleTextures[8];
extern CObject3D g_TitleSprite;
int32_t TitlePartFrame();
