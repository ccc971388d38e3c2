/*
 * Runs the battle as a numbered state machine: a frame takes logic steps, draws once, and returns
 * the code of the part to show next. RunStep passes `step` to its handler, the handler asks for a
 * change through nextStep, and the loop applies it after the fade has moved, restarting stepFrame
 * at 0. Play picks an ending from endCode or the player's state, the ending opens a result menu,
 * and the menu leads to a leaving step that reloads, replays or sets leaveFlag. LeaveBattle comes
 * after the last draw because it tears the battle down.
 */
#include "battle/world/BattleFrame.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"
#include "battle/effects/Effects.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/LoadingPicture.h"
#include "engine/input/Input.h"
#include "engine/input/PartButtons.h"
#include "engine/log/LogSystem.h"
#include "engine/map/Map.h"
#include "engine/session/Session.h"
#include "engine/session/SessionProtocol.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindow.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/math/DetMath.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"

void (*g_BattleStepHook)() = nullptr;

namespace {

constexpr int32_t kMusic = CSound::kMusicSlot;
constexpr int32_t kVoice = CSound::kVoiceSlot;
constexpr int32_t kPartTitleCode = 2;
constexpr int32_t kPartBriefingCode = 4;
constexpr int32_t kPartBattleCode = 6;

const char kPauseMenu[] = "Return\nRestart\nto Title";
const char kFailureMenu[] = "Retry\nReplay\nSaveReplay\nExit";
const char kClearMenuNext[] = "Replay\nSaveReplay\nNext";
const char kClearMenuExit[] = "Replay\nSaveReplay\nExit";

void FadeMusicAndVoice(int32_t target, int32_t step) {
  g_Sound.FadeTo(kMusic, -1, target, step);
  g_Sound.FadeTo(kVoice, -1, target, step);
}

void PlayEffect(int32_t slot) { g_Sound.Play(slot, 0, 0, 0, 0); }

// The difficulty as the per-difficulty tables take it.
int32_t TableDifficulty() {
  // Out-of-range values are clamped rather than refused, so 7 reads as 4 and the result can index
  // a five-entry table directly.
  int32_t d = g_GameRecord.difficulty;
  return d < 0 ? 0 : d > 4 ? 4 : d;
}

// A text for the server's log in its 128-byte field.
void SendServerText(const char* format) {
  // The format must take exactly one %s, which receives this program's own member name. The whole
  // array is sent, so it is zeroed first to leave no stray bytes after the text.
  char text[kSessionTextSize] = {};
  std::snprintf(text, sizeof text, format, g_Session.GetMemberName(g_Session.GetOwnId()));
  g_Session.Send(0, -1, -17, -1, text, sizeof text);
}

// Times count in stepFrame: the dimming begins when it equals fadeStart, and the ending is left on
// the first step past leaveAfter.
struct EndingTiming {
  int32_t fadeStart;
  int32_t leaveAfter;
  int32_t fadeStep;
  int32_t banner;  // topSprites index, -1 none
};

// The times leave room for the dimming to 128. In step 13 it starts at frame 80 and takes 64 steps
// of 2, so it is complete at 143, just before the ending may be left. Step 12 needs 128 steps of 1
// from frame 150, which ends at 277 of 300.
EndingTiming EndingOf(int32_t step) {
  switch (step) {
    case 12: return {150, 300, 1, 1};
    case 13: return {80, 144, 2, 1};
    case 14: return {80, 144, 2, 2};
    case 15: return {80, 144, 2, 3};
    case 16: return {80, 144, 2, 0};
    default: return {80, 144, 2, -1};
  }
}

}  // namespace

int32_t CBattlePart::MissionEnvironmentKind() const {
  // A refused start still draws one frame before it leaves.
  if (missionIndex < 0 || missionIndex >= kMissionSlotCount) return 0;
  return g_MissionSlots[missionIndex].environment.kind;
}

// Button 0 gives 5, button 3 gives 2 and both together give 10. Both outputs are written on every
// call, so the caller need not rely on their old values.
int32_t PlaybackSpeed(const int32_t* held, int32_t* stop, int32_t* oneStep) {
  int32_t speed = 1;
  if (held[0]) speed = 5;
  if (held[3]) speed = held[0] ? 10 : 2;
  *oneStep = held[2] != 0;
  *stop = held[1] != 0;
  return speed;
}

// The full state is tested first and wins when both periods meet. With 4 members it goes out every
// 18 frames and the partial one every 7, so frame 126 sends only the full one. Both periods grow
// with the member count, which limits the total traffic.
int32_t NetworkStateKind(int32_t frame, int32_t members) {
  if (frame % (2 * members + 10) == 0) return 0;
  if (frame % (members / 2 + 5) == 0) return 1;
  return -1;
}

// The leaving frame is still drawn, and only then may LeaveBattle release the units, textures and
// windows that DrawFrame uses.
int32_t CBattlePart::Frame(int32_t rate) {
  int32_t leave = RunLogicSteps(rate);
  DrawFrame();
  return leave ? LeaveBattle() : kPartBattleCode;
}

int32_t CBattlePart::RunLogicSteps(int32_t rate) {
  // A rate of zero or less becomes 60. The accumulator grows by this value, so it must be positive
  // for the loop to end.
  frameRate = rate > 0 ? rate : 60;
  effectiveFrameRate = frameRate;
  int32_t accumulator = 0;
  // A handler that asks for nothing thereby stays in its step.
  nextStep = step;
  leaveFlag = 0;
  for (int32_t n = 0; speedFactor * 60 > 0; ++n) {
    // While an event is skipped under a black screen, one call may run thousands of steps. This
    // gives control back once the sound system's last update is more than 900 ms away, and n > 0
    // makes sure that a call still gets at least one step done.
    if (eventMode == -1 && fadeLevel == 255 && n > 0) {
      uint64_t freq = platform::PerformanceFrequency();
      int64_t t = static_cast<int64_t>(platform::PerformanceCounter() * 1000u / (freq ? freq : 1));
      int64_t last = g_Sound.GetLastUpdateTime();
      if (t - last > 900 || last - t > 900) break;
    }
    // The first step uses the input as it already stands; further steps in the same frame must
    // refresh it, or one press would count several times.
    if (n > 0) g_Input.UpdateAll(1);
    PartButtons b;
    ReadPartButtons(b);
    std::memcpy(held, b.held, sizeof held);
    std::memcpy(pressed, b.pressed, sizeof pressed);
    std::memcpy(repeat, b.repeat, sizeof repeat);
    // Buttons held from the step before cannot decide the first menu of a new step.
    if (stepFrame < 6) {
      std::memset(held, 0, sizeof held);
      std::memset(pressed, 0, sizeof pressed);
      std::memset(repeat, 0, sizeof repeat);
    }

    // Set back on every step, so a fast playback or a skipped event cannot leave its speed to the
    // menus and endings.
    speedFactor = 1;
    if (step == 10) {
      if (replayPlayback) {
        int32_t stop = 0, oneStep = 0;
        speedFactor = PlaybackSpeed(held, &stop, &oneStep);
        // Fills the accumulator in advance, so at normal speed the frame ends after this one step
        // even when the frame rate is below 60.
        if (oneStep) accumulator += 60;
        // Leaves before RunStep: no logic runs and the step hook is not called, but the frame is
        // still drawn.
        if (stop) break;
      }
      // Once the skipped event is fully black, the rest of it runs as fast as the time check at
      // the top of the loop allows.
      if (eventMode == -1 && fadeLevel == 255) speedFactor = 10000;
      if (eventMode == -1) {
        fadeTarget = 255;
        fadeStep = 16;
      }
    }

    RunStep();

    // The last stretch snaps to the target, so the level cannot overshoot or swing around it. From
    // 0 to 255 by 16, fifteen steps reach 240 and the remaining 15 is closed in one. The sign of
    // fadeStep does not matter; the gap decides the direction.
    int32_t gap = fadeLevel - fadeTarget;
    if (std::abs(gap) <= std::abs(fadeStep))
      fadeLevel = fadeTarget;
    else
      fadeLevel += gap > 0 ? -std::abs(fadeStep) : std::abs(fadeStep);
    if (!paused) g_MsgWindows.UpdateAll(held, pressed, pressed);
    if (leaveFlag) {
      // The leaving step breaks out before the usual hook call, so it is reported here, with step
      // and stepFrame unchanged.
      if (g_BattleStepHook) g_BattleStepHook();
      break;
    }
    ++stepFrame;
    if (nextStep != step) {
      step = nextStep;
      stepFrame = 0;
    }
    if (g_BattleStepHook) g_BattleStepHook();
    // One frame runs enough steps to cover speedFactor sixtieths of a second. At 60 fps and speed
    // 5 that is five steps; at 25 fps and normal speed it is three (25, 50, 75). The accumulator
    // is local, so the excess is not carried into the next frame.
    accumulator += frameRate;
    if (accumulator >= speedFactor * 60) break;
  }
  return leaveFlag;
}

// 0 loads, 10 plays, 12 to 17 are endings, 20 to 51 are result menus and 60 to 64 lead out. A
// number without a case runs no handler, so the battle would stay in it; a new step needs an entry
// here.
void CBattlePart::RunStep() {
  switch (step) {
    case 0: StepLoad(); break;
    case 10: StepPlay(); break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: StepEnding(); break;
    case 20:
    case 30:
    case 40: StepFailureMenu(); break;
    case 50:
    case 51: StepClearMenu(); break;
    case 60:
    case 61:
    case 62:
    case 63:
    case 64: StepLeaving(); break;
    default: break;
  }
}

int32_t CBattlePart::CheckStartParameters() {
  // The lobby builds slot 40 from the server's rules, which name no mission file.
  const bool fromRules = networkGame && missionIndex == 40;
  // The range test must stay first, since the index is used on the table right after it.
  if (missionIndex < 0 || missionIndex > 40 || (g_MissionSlots[missionIndex].missionFile[0] == 0 && !fromRules)) {
    g_Log.Printf(10, "ミッション番号[%d]が不正です。タイトルに戻ります。\n", missionIndex);
    return 0;
  }
  if (aircraftId < 0 || aircraftId >= kUnitDefinitionCount) {
    g_Log.Printf(10, "機体ID[%d]が不正です。タイトルに戻ります。\n", aircraftId);
    return 0;
  }
  // Unlike a bad mission or aircraft, a bad weapon does not stop the start; it is replaced in
  // place by definition 0.
  for (int32_t& w : weapons)
    if (w < 0 || w >= kUnitDefinitionCount) w = 0;
  return 1;
}

// Loading and the first step of play share one logic step, so play begins with stepFrame 0 without
// a step change. nextStep is set before StepPlay runs, so an ending chosen in that very step is
// kept. A refused start clears nextStage, which makes LeaveBattle return to the title.
void CBattlePart::StepLoad() {
  if (stepFrame == 0) {
    if (!CheckStartParameters()) {
      nextStage = 0;
      leaveFlag = 1;
      return;
    }
    Reset();
    Load();
    Start(replayPlayback);
  }
  // Both the step and the next step: the loop would otherwise take the battle back to 0.
  step = 10;
  nextStep = 10;
  StepPlay();
}

void CBattlePart::SpawnPlayer(int32_t) {
  const MissionSlot& slot = g_MissionSlots[missionIndex];
  UnitSpawnParams p{};
  p.kind = 1;
  p.definition = aircraftId;
  p.level = 0;
  p.label = slot.playerStartLabel;
  p.flags = networkGame ? 0x20100 : 0x100;
  p.position = slot.playerStart;
  // The mission slot stores z with the opposite sign to the world.
  p.position.z = -slot.playerStart.z;
  // The slot's heading is in degrees; the factor turns it into radians, so 90 becomes about
  // 1.5708.
  p.rotation = {0.001f, slot.playerStartYaw * 0.017453289f, 0};
  p.parent = nullptr;
  if (networkGame) {
    SessionMember members[kSessionMembers];
    // At least one member: this program is one even before the member list arrives.
    int32_t n = g_Session.GetMemberTable(members);
    if (n < 1) n = 1;
    int32_t m = g_Session.GetOwnId();
    // Network players start on a circle of radius 200 around the map centre, spread by member id.
    // With 4 members, id 1 gets 90.2 degrees. The division is whole, so the added 0.2 keeps the
    // angle off the exact axes.
    float a = (static_cast<float>(m * 360 / n) + 0.2f) * 0.017453289f;
    platform::Vector3 c;
    g_Map.GetCentre(&c);
    float px = c.x - platform::det::Sin(a) * 200, pz = c.z + platform::det::Cos(a) * 200;
    // The start is 30 above the ground at that point, since the map's height varies around the
    // circle.
    p.position = {px, g_Map.GetHeight(static_cast<int32_t>(px), static_cast<int32_t>(pz)) + 30, pz};
    p.rotation.y = a + 3.141592f;
  }
  // Slot 0 is the player's only under this one-time permission.
  PermitPlayerSlot();
  CreateUnit(p);
  // The pool gives the player slot 0.
  CUnit& u = units[0];
  u.SetState(slot.playerStartState, -1);
  u.level = -1;
  u.SetMesh(&meshCacheA[0]);
  u.SetSubMesh(&meshCacheB[0]);
  if (networkGame) {
    // The member id fills the upper 16 bits, so member 3 becomes 0x30000. Zero in the lower 16
    // marks a member's own aircraft, which DrawNetworkTexts relies on to find whom to label.
    u.networkId = g_Session.GetOwnId() << 16;
    u.SetState(0, -1);
    g_Session.Send(0, -1, -6, -1, nullptr, 0);
  }
  InitCameraBlock(&u);
  static const int32_t kHpPercent[5] = {300, 200, 100, 80, 60};
  int32_t defense = aircraftId >= 0 && aircraftId < kUnitDefinitionCount ? g_UnitDefinitions[aircraftId].defense : 0;
  // Hit points are a percentage of the aircraft's defense: 150 gives 300 at difficulty 1 and 90 at
  // difficulty 4. Fractions are dropped.
  int32_t hp = defense * kHpPercent[TableDifficulty()] / 100;
  u.SetHp(hp, hp);
}

// StepPlay calls this only outside playback, so watching a replay does not overwrite the recorded
// result. clearFrames freezes the time here for the result report.
void CBattlePart::NoteResult(int32_t result) {
  g_Replay.SetHeader(g_MissionSlots[missionIndex].missionFile, aircraftId, weapons, g_GameRecord.difficulty);
  g_Replay.SetResult(elapsedFrames, result);
  clearFrames = elapsedFrames;
}

void CBattlePart::UpdateBestTimes() {
  // The record holds the campaign missions at four difficulties only.
  int32_t d = g_GameRecord.difficulty;
  // Other difficulties are refused, not clamped, since clamping would write the time into another
  // difficulty's record.
  if (missionIndex < 0 || missionIndex >= kCampaignMissions || d < 0 || d >= 4) return;
  BestTime& best = g_GameRecord.bestTimes[missionIndex][d];
  // Zero means no time yet, so it must be tested before the comparison; no real time would ever
  // beat it. The perfect time follows the same rule but also needs no enemy left alive.
  if (best.clearFrames == 0 || best.clearFrames > elapsedFrames) best.clearFrames = elapsedFrames;
  if (statistics.counters[MissionStatistics::Index(MissionStatistics::kEnemy, MissionStatistics::kAlive,
                                                   MissionStatistics::kAll)] == 0 &&
      (best.perfectFrames == 0 || best.perfectFrames > elapsedFrames))
    best.perfectFrames = elapsedFrames;
}

// The order matters: the world moves first, then an ending is looked for, and only if none was
// found may the pause menu act. While paused the world and the clock stand still, but the endings
// are still tested, which is how a choice in the pause menu takes effect.
void CBattlePart::StepPlay() {
  if (!paused) {
    script.Run(stepFrame);
    UpdateWorld();
    if (eventMode != -1) UpdateEngineSounds(fadeLevel);
    if (eventMode == 0 && pressed[28]) {
      if (!replayPlayback) {
        // Live play switches between views 0 and 1 and remembers the choice. Playback cycles
        // through 0, 1 and 2 and leaves the setting alone.
        SetViewMode(viewMode == 0 ? 1 : 0);
        g_Settings.battleView = viewMode;
      } else {
        SetViewMode(viewMode == 0 ? 1 : viewMode == 1 ? 2 : 0);
      }
    }
    if (eventMode == 0) ++elapsedFrames;
  }

  // Endings: the first that applies.
  CUnit& player = units[0];
  // The script's or menu's endCode goes before the state of the aircraft, so a mission already won
  // stays won if the player is destroyed in the same step. Codes 4 and 5 come from the pause menu
  // and go straight to step 64 without a result.
  if (endCode == 1) {
    FadeMusicAndVoice(-10000, 15);
    nextStep = 16;
    if (!replayPlayback && !networkGame) {
      if (!userMission) UpdateBestTimes();
      NoteResult(1);
    }
  } else if (endCode == 2 || endCode == 3) {
    nextStep = endCode == 2 ? 15 : 13;
    if (!replayPlayback) NoteResult(0);
    FadeMusicAndVoice(-10000, 15);
  } else if (endCode == 4 || endCode == 5) {
    nextStep = 64;
    g_MsgWindows.Close(-1);
    FadeMusicAndVoice(-10000, 200);
  } else if (player.GetState() > 900) {
    nextStep = 12;
    viewMode = 19;
    endCode = 0;
    if (!replayPlayback) NoteResult(0);
    FadeMusicAndVoice(-10000, 15);
  } else if (player.flightState[kFlightArea] < 0) {
    SetViewMode(19);
    nextStep = 14;
    if (!replayPlayback) NoteResult(0);
    FadeMusicAndVoice(-10000, 15);
    SendKillNotice(player.networkId, -1, -1);
  } else if (replayPlayback && (eventMode == 0 || eventMode == 2) && (pressed[8] || pressed[12])) {
    FadeMusicAndVoice(-10000, 15);
    nextStep = 17;
  }

  if (pressed[26] && eventMode == 0 && !replayPlayback)
    panelSprites[10].SetVisible(panelSprites[10].GetOwnVisible() ? 0 : 1);

  if (eventMode == 0 && !networkGame && !replayPlayback && nextStep == 10) {
    if (paused && menuWindow) {
      // The windows stand still while paused; only the pause menu moves.
      menuWindow->Update(pressed, pressed);
      if (menuWindow->Query(kMsgDecided)) {
        PlayEffect(1);
        // Acts as a press of the pause button, so the block below resumes the sounds and closes
        // the menu for any chosen row. Row 0 needs nothing more.
        pressed[25] = 128;
        int32_t row = menuWindow->Query(1);
        // The ending tests have already run in this step, so the code set here is picked up in the
        // next one.
        if (row == 1) endCode = 4;
        if (row == 2) endCode = 5;
      }
    }
    if (fadeLevel == 0 && pressed[25]) {
      if (paused) {
        g_Sound.Resume(-1, -1);
        g_Sound.Resume(kMusic, -1);
        g_Sound.Resume(kVoice, -1);
        paused = 0;
        // The window finishes closing through the normal window update, which works again once
        // paused is 0. The pointer is dropped at once so that the dying menu is not queried.
        if (menuWindow) menuWindow->BeginClose();
        menuWindow = nullptr;
      } else {
        menuWindow = g_MsgWindows.OpenMenu(2, 320, 250, 0, 80, kPauseMenu, 0);
        if (menuWindow) menuWindow->SetAnchor(0);
        paused = 1;
      }
    }
    if (paused) {
      if (step != 10) {
        paused = 0;
      } else {
        g_Sound.Pause(-1, -1);
        g_Sound.Pause(kMusic, -1);
        g_Sound.Pause(kVoice, -1);
      }
    }
  }

  // Skips a running event. Mode -1 makes the step loop fade to black and then run the remaining
  // event at high speed; voice and effects are cut at once while the music fades.
  if (eventMode == 1 && (pressed[25] || pressed[28] || pressed[8] || pressed[12])) {
    eventMode = -1;
    g_Sound.Stop(-1, -1);
    g_Sound.Stop(kVoice, -1);
    g_Sound.FadeTo(kMusic, -1, -10000, 120);
  }
}

// The world keeps moving behind the dimming picture. Only after leaveAfter is the result menu
// opened and the next step chosen.
void CBattlePart::StepEnding() {
  if (networkGame && step != 17) script.Run(stepFrame);
  UpdateWorld();
  UpdateEngineSounds(fadeLevel);
  EndingTiming t = EndingOf(step);
  if (stepFrame == t.fadeStart) {
    fadeTarget = 128;
    fadeStep = t.fadeStep;
  }
  if (stepFrame <= t.leaveAfter) return;
  if (demoMode) {
    nextStep = 62;
    return;
  }
  // A playback that reaches its end starts again through step 61, so it loops until the player
  // stops it, which is step 17 and does bring up a menu.
  if (replayPlayback && step <= 16) {
    g_MsgWindows.Close(-1);
    nextStep = 61;
    return;
  }
  g_Sound.Stop(-1, -1);
  if (step != 12) g_Sound.Stop(kMusic, -1);
  g_Sound.Stop(kVoice, -1);
  if (t.banner >= 0) {
    topSprites[t.banner].SetVisible(1);
    if (step == 16) topSprites[t.banner].SetPosition(320, 80, 0);
  }
  switch (step) {
    case 14:
      ShowResult(0);
      units[0].RequestState(990);
      SendUnitLost(units[0].networkId);
      nextStep = 30;
      break;
    case 16:
      // Winning a network game still opens the failure menu, because its Retry row is what puts
      // the player back into the running battle.
      if (!networkGame) {
        ShowResult(1);
        nextStep = 50;
      } else {
        ShowResult(0);
        SendUnitLost(units[0].networkId);
        nextStep = 20;
      }
      break;
    case 17:
      // keptEndCode holds the ending from before the playback began, so a stopped replay of a win
      // offers the clear menu and others the failure menu.
      if (keptEndCode == 1) {
        ShowResult(2);
        nextStep = 51;
      } else {
        ShowResult(0);
        nextStep = 20;
      }
      break;
    default:
      ShowResult(0);
      SendUnitLost(units[0].networkId);
      nextStep = step == 15 ? 40 : 20;
      break;
  }
}

// Puts the player back into the battle without reloading it, so the other units and the network
// session go on. SpawnPlayer comes last, after slot 0 has been emptied.
void CBattlePart::RespawnNetworkPlayer() {
  viewMode = g_Settings.battleView;
  nextStep = 10;
  fadeLevel = fadeStep = fadeTarget = 0;
  g_MsgWindows.Close(-1);
  FadeMusicAndVoice(0, 150);
  for (CObject3D& s : topSprites) s.SetVisible(0);
  // The whole family first: resetting the player cuts the parent links the search follows.
  static bool family[kUnitPoolSize];
  for (int32_t i = 0; i < kUnitPoolSize; ++i)
    family[i] = i == 0 || (i < unitCount && units[i].HasAncestor(&units[0]) != 0);
  for (int32_t i = 0; i < kUnitPoolSize; ++i) {
    if (!family[i]) continue;
    // Sent before the resets, while the unit still has the network id that the others know it by.
    SendUnitLost(units[i].networkId);
    units[i].CObject3D::Reset();
    units[i].Reset();
  }
  SpawnPlayer(0);
}

void CBattlePart::SaveReplay() {
  // A run is saved once; a retry or a restart from the clear menu clears replaySaved again.
  if (replaySaved || networkGame) {
    PlayEffect(4);
    return;
  }
  int32_t n = g_Replay.Save(0);
  if (n < 0) {
    // Nothing was written: the player may try again.
    g_Log.Printf(10, "リプレイを保存できませんでした。\n");
    PlayEffect(4);
    return;
  }
  PlayEffect(1);
  replaySaved = 1;
  char text[64];
  // The number that Save returned names the file: 7 shows as vk_rep_007.rep.
  std::snprintf(text, sizeof text, "vk_rep_%03d.repに保存しました", n);
  // Below the clear menu (which ends at 436), not over its last row.
  if (CMsgWindow* w = g_MsgWindows.OpenWindow(2, 320, 458, 0, 280, 40, 240)) {
    w->SetAnchor(0);
    w->SetText(nullptr, text);
  }
}

void CBattlePart::StepFailureMenu() {
  if (networkGame) {
    script.Run(stepFrame);
    UpdateWorld();
  }
  if (!menuWindow || !menuWindow->Query(kMsgDecided)) return;
  switch (menuWindow->Query(1)) {
    case 0:
      if (networkGame) {
        RespawnNetworkPlayer();
      } else {
        nextStep = 60;
        replaySaved = 0;
      }
      break;
    case 1:
      if (networkGame)
        PlayEffect(4);
      else
        nextStep = 61;
      break;
    case 2: SaveReplay(); break;
    case 3:
      g_Session.Send(-1, -1, 24, 3, nullptr, 0);
      SendServerText("[%s]が降伏しました。戦闘空域を離脱します。");
      nextStep = 62;
      break;
    default: break;
  }
  // Only the rows that leave the battle close the menu here. Saving keeps it open, and a respawn
  // has already closed the windows itself.
  if (nextStep >= 60) {
    g_MsgWindows.Close(-1);
    PlayEffect(1);
  }
}

void CBattlePart::StepClearMenu() {
  // Windows 3 to 5 are the unlock notices that ShowResult lays over the report; a button dismisses
  // them after 300 steps.
  if (step == 50 && stepFrame > 300) {
    const int32_t* p = pressed;
    if (p[0] || p[1] || p[8] || p[9])
      for (int32_t k = 3; k <= 5; ++k)
        if (resultWindows[k]) resultWindows[k]->BeginClose();
  }
  if (!menuWindow || !menuWindow->Query(kMsgDecided)) return;
  // Without a retry the menu has no Retry row, so its rows are shifted to the failure menu's
  // numbering: the top row, Replay, becomes 1. This must agree with the menu text chosen in
  // ShowResult.
  int32_t row = menuWindow->Query(1) + (retryOffered ? 0 : 1);
  switch (row) {
    case 0:
      nextStep = 60;
      replaySaved = 0;
      break;
    case 1:
      if (networkGame)
        PlayEffect(4);
      else
        nextStep = 61;
      break;
    case 2: SaveReplay(); return;
    case 3: nextStep = 63; break;
    default: return;
  }
  PlayEffect(1);
  g_MsgWindows.Close(-1);
}

// The 31 steps are enough to reach black before anything is reloaded or released. Step 64 comes
// from undimmed play and needs 26 steps of 10 from 0; after a result the picture is already at 128
// and needs 26 steps of 5.
void CBattlePart::StepLeaving() {
  fadeTarget = 255;
  fadeStep = step == 64 ? 10 : 5;
  if (stepFrame <= 30) return;
  switch (step) {
    case 60:
      replayPlayback = 0;
      nextStep = 0;
      break;
    case 61:
      replayPlayback = 1;
      nextStep = 0;
      // A zero endCode does not replace what is kept, so step 17 still has an ending to choose its
      // menu by.
      if (endCode != 0) keptEndCode = endCode;
      break;
    case 62:
      leaveFlag = 1;
      nextStage = 0;
      break;
    case 63:
      leaveFlag = 1;
      // When a retry was on offer the mission does not count as cleared, and the continue point
      // stays as it was.
      if (!retryOffered) {
        if (!userMission && missionIndex >= 0 && missionIndex < kCampaignMissions)
          g_GameRecord.cleared[missionIndex] = 255;
        if (nextStage > 0) {
          g_GameRecord.continueMission = nextStage;
          g_GameRecord.continueDifficulty = g_GameRecord.difficulty;
        } else {
          g_GameRecord.continueMission = 0;
        }
      }
      break;
    default:
      if (endCode == 4) {
        replayPlayback = 0;
        nextStep = 0;
      } else {
        leaveFlag = 1;
      }
      break;
  }
}

// A failed save is only logged and does not hold the player in the battle. A nextStage of zero or
// less means the title, while a positive one without a usable mission is logged first.
int32_t CBattlePart::LeaveBattle() {
  if (SaveRecord(1, g_PackageDefs.saveFile) != 0)
    g_Log.Printf(10, "\"%s\"に保存できませんでした。\n", g_PackageDefs.saveFile);
  if (SaveRecord(0, nullptr) != 0) g_Log.Printf(10, "設定ファイルに保存できませんでした。\n");
  if (nextStage > 0) {
    if (nextStage < kCampaignMissions && g_MissionSlots[nextStage].missionFile[0] != 0) {
      // End sets nextStage to 0, so the number is moved to missionIndex first and read from there
      // afterwards.
      missionIndex = nextStage;
      End();
      return g_MissionSlots[missionIndex].selectEnabled ? kPartBriefingCode : kPartBattleCode;
    }
    g_Log.Printf(10, "次のステージ[%d]がありません。タイトルに戻ります。\n", nextStage);
  }
  missionIndex = 0;
  End();
  return kPartTitleCode;
}

namespace {

// The first byte of a two-byte Shift_JIS character. The gap from 0xA0 to 0xDF is left out because
// half-width katakana there take one byte.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Appends the formatted text to the text in buf (cap bytes with the NUL), cut on a character
// boundary when it does not fit.
void AppendText(char* buf, size_t cap, const char* format, ...) {
  char piece[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  size_t len = std::strlen(buf);
  size_t i = 0;
  while (piece[i] != 0) {
    size_t n = IsLeadByte(static_cast<uint8_t>(piece[i])) && piece[i + 1] != 0 ? 2 : 1;
    // Room for the NUL is counted too. With cap 64 and 62 bytes used, a two-byte character needs
    // 65 and ends the copy, while a one-byte character still fits.
    if (len + n + 1 > cap) break;
    std::memcpy(buf + len, piece + i, n);
    len += n;
    i += n;
  }
  buf[len] = 0;
}

}  // namespace

// In each pair the first counter lies six above its total: 16 and 10, 17 and 11, 7 and 1, 8 and 2.
// The rate uses 6 and 0 and is left out when the total is zero, which would divide by zero. Times
// count 60 frames a second, so 4530 frames show as 01:15.
void CBattlePart::ComposeResultTexts(char* report, char* kills, size_t cap) const {
  const int32_t* c = statistics.counters;
  report[0] = 0;
  kills[0] = 0;
  AppendText(report, cap, "　＜戦果報告＞\nターゲット");
  AppendText(report, cap, "\n航空機： %2d/%2d 機", c[16], c[10]);
  AppendText(report, cap, "\n地上物： %2d/%2d 台", c[17], c[11]);
  AppendText(report, cap, "\n合計");
  AppendText(report, cap, "\n航空機： %2d/%2d 機", c[7], c[1]);
  AppendText(report, cap, "\n地上物： %2d/%2d 台", c[8], c[2]);
  if (c[0] != 0) AppendText(report, cap, "\n撃破率：   %3d ％", c[6] * 100 / c[0]);
  AppendText(report, cap, "\n\nClear Time  [%02d:%02d]", clearFrames / 3600, (clearFrames / 60) % 60);
  AppendText(kills, cap, "　＜撃墜機の詳細＞");
  for (int32_t id = 0; id < kUnitDefinitionCount; ++id)
    if (killsByDefinition[id] != 0)
      AppendText(kills, cap, "\n%8s：%2d 機", g_UnitDefinitions[id].briefingName, killsByDefinition[id]);
}

// Type 0 opens the failure menu, type 2 the clear menu alone, and type 1 the clear menu with the
// report, the kill list and any unlock notices.
void CBattlePart::ShowResult(int32_t type) {
  g_MsgWindows.Close(-1);
  const char* clearMenu = retryOffered ? kFailureMenu : nextStage > 0 ? kClearMenuNext : kClearMenuExit;
  if (type == 0 || type == 2) {
    menuWindow = g_MsgWindows.OpenMenu(4, 320, 200, 0, 150, type == 0 ? kFailureMenu : clearMenu, 0);
    if (menuWindow) menuWindow->SetAnchor(4);
    return;
  }
  menuWindow = g_MsgWindows.OpenMenu(4, 320, 320, 0, 114, clearMenu, 0);
  if (menuWindow) menuWindow->SetAnchor(4);
  static char report[kMsgTextSize], kills[kMsgTextSize];
  ComposeResultTexts(report, kills, kMsgTextSize);
  const float xs[2] = {180, 450};
  const char* texts[2] = {report, kills};
  for (int k = 0; k < 2; ++k) {
    CMsgWindow* w = g_MsgWindows.OpenWindow(5, xs[k], 100, 0, 220, 220, -1);
    resultWindows[k] = w;
    if (!w) continue;
    w->SetAnchor(4);
    w->SetFontName("ＭＳ 明朝");
    w->SetMetrics(18, 2, 4, 4);
    w->SetText(nullptr, texts[k]);
  }
  struct Notice {
    int32_t bit, window;
    float y;
    const char* text;
  };
  const Notice notices[] = {
      {1, 3, 160, "新たな機体を配備"}, {2, 4, 200, "機体の新色を配備"}, {4, 5, 240, "新たな武装を配備"}};
  for (const Notice& n : notices) {
    // Several notices can be due at once: a value of 5 opens the first and the third. Their slots
    // must stay 3 to 5, because StepClearMenu dismisses exactly those.
    if (!(unlockNotice & n.bit)) continue;
    CMsgWindow* w = g_MsgWindows.OpenWindow(2, 320, n.y, 0, 174, 34, -1);
    resultWindows[n.window] = w;
    if (!w) continue;
    w->SetAnchor(4);
    w->SetText(nullptr, n.text);
  }
}

void CBattlePart::End() {
  g_Log.Printf(1, "\n--------- バトルパート終了 ---------\n\n");
  for (CUnit& u : units) u.CObject3D::Reset();
  for (CTexture& t : flameTextures) t.Release();
  for (CObject3D& s : weatherSprites) s.Reset();
  g_MsgWindows.Release();
  for (CMsgWindow*& w : resultWindows) {
    if (w) w->Release();
    w = nullptr;
  }
  if (menuWindow) menuWindow->Release();
  menuWindow = nullptr;
  for (CObject3D& s : topSprites) s.Reset();
  topTexture.Release();
  g_Map.Unload();
  g_Map.FreeTiles();
  g_Map.FreeObjects();
  g_Sound.Stop(-1, -1);
  g_Sound.Stop(kMusic, -1);
  g_Sound.Stop(kVoice, -1);
  replayPlayback = 0;
  loaded = 0;
  stepFrame = 0;
  nextStage = 0;
  Reset();
}

// Units with this flag appear only during events and all others only outside them. A skipped
// event, mode -1, still counts as an event.
bool CBattlePart::OnCurrentLayer(const CUnit& u) const { return ((u.flags & 0x1000000) != 0) == (eventMode != 0); }

// Decides the drawing pass: a sprite always counts as transparent, a mesh by the flags of its
// first texture.
bool CBattlePart::IsTransparent(const CUnit& u) const {
  if (u.GetSpriteTexture()) return true;
  CMesh* m = u.GetMesh();
  CTexture* t = m ? m->GetTexture(0) : nullptr;
  return t && (t->GetFlags() & 4);
}

bool CBattlePart::HiddenByView(int32_t i) const {
  if (viewMode != 0 && viewMode != 22) return false;
  if (focusUnit < 0 || focusUnit >= kUnitPoolSize) return false;
  // What hangs on the followed unit in the scene, not what it owns: a released weapon is seen.
  const CUnit* f = &units[focusUnit];
  return &units[i] == f || units[i].CObject3D::GetParent() == f;
}

// Opaque units go first and transparent ones after them, so that blending finds the scene already
// behind them. Effects, weather and flames follow, and the HUD lies on top.
void CBattlePart::DrawWorld() {
  platform::Matrix view;
  g_Graphics.GetViewMatrix(&view);
  float fov = g_Graphics.GetFov();
  uint32_t fogColour = g_Map.GetTileColour();
  int32_t kind = MissionEnvironmentKind();
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    if (!u.GetMesh() || IsTransparent(u)) continue;
    float d = (u.attributes & 0x20) ? 1500.0f : drawDistance;
    if (!u.IsInView(&view, fov, d) || !OnCurrentLayer(u) || HiddenByView(i)) continue;
    if (u.attributes & 0x40) {
      // These units fade out at their own distance, so the scene's fog must be put back right
      // after each one.
      g_Graphics.SetFog(kind == 6 ? 1400.0f : 0.0f, d, fogColour);
      u.Draw();
      g_Graphics.SetFog(0, drawDistance, fogColour);
    } else {
      u.Draw();
    }
    unitDrawn[i] = 1;
  }
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    // Sprites with the 0x40000000 attribute are left to DrawFrame, which draws them over the fade.
    if (!(u.GetMesh() || u.GetSpriteTexture()) || !IsTransparent(u) || (u.attributes & 0x40000000)) continue;
    float d = (u.attributes & 0x20) ? 1500.0f : drawDistance;
    if (!u.IsInView(&view, fov, d) || !OnCurrentLayer(u) || HiddenByView(i)) continue;
    u.Draw();
    unitDrawn[i] = 1;
  }
  platform::Vector3 dir, facing;
  g_Graphics.GetCameraDirection(&dir);
  // Every effect that turns to the camera takes the same angles: worked out once a frame.
  VectorsToAngles(&facing, &dir, nullptr);
  for (CEffect& e : effects)
    if (e.IsInView(&view, fov, drawDistance)) DrawSpecialSprite(&e, &dir, &facing);
  if (kind == 3 || kind == 4) g_Weather.LayOut(weatherSprites);
  if (kind == 3 || kind == 4)
    for (CObject3D& s : weatherSprites)
      if (s.IsInView(&view, fov, drawDistance)) s.Draw();
  // Only units drawn in one of the two passes get flames. Each owns four in a row, so unit 5 uses
  // 20 to 23.
  for (int32_t i = 0; i < unitCount; ++i)
    if (unitDrawn[i]) {
      LayOutFlames(i);
      for (int k = 0; k < 4; ++k) engineFlames[i * 4 + k].Draw();
    }
  for (CEffect& e : sunEffects) DrawSpecialSprite(&e, nullptr, nullptr);
  if (viewMode == 0 || viewMode == 1) DrawHud();
  if (eventMode == 0 && replayPlayback && viewMode > 1) replaySprite.Draw();
}

void CBattlePart::DrawFrame() {
  // The HUD of the frame's last step, also for the network labels drawn in any view.
  LayoutHud();
  g_Graphics.SetInScene(1);
  std::memset(unitDrawn, 0, sizeof unitDrawn);
  g_Map.Draw();
  // Under full black the world would not be seen, so its drawing is skipped.
  if (fadeLevel < 255) DrawWorld();

  if (fadeLevel > 0) {
    fadeSprite.SetColor(0, 0, 0, fadeLevel > 255 ? 255 : fadeLevel);
    fadeSprite.Draw();
    if (fadeLevel == 255 && step == 63) {
      g_LoadingPicture.Draw(255);
      g_Graphics.SetFont("ＭＳ Ｐ明朝", 18, 0xFFFFFFFF);
      g_Graphics.DrawText(0, 460, "画像データ読み込み中...");
    }
  }
  int32_t volume = g_Settings.effectVolume;
  // The effects fade with the picture during an event in play: level 50 lowers the set volume by
  // 500, and full black gives -10000.
  if (fadeLevel > 0 && step == 10 && eventMode != 0) volume = fadeLevel == 255 ? -10000 : volume - 10 * fadeLevel;
  g_Sound.SetGroupVolume(0, volume);

  // Drawn after the fade sprite, so these sprites and the banners below stay bright on a darkened
  // screen.
  for (int32_t i = 0; i < unitCount; ++i) {
    CUnit& u = units[i];
    if (u.GetSpriteTexture() && (u.attributes & 0x40000000) && OnCurrentLayer(u)) u.Draw();
  }
  for (CObject3D& s : topSprites) s.Draw();
  g_Graphics.SetInScene(0);
  g_MsgWindows.DrawAll();
  DrawTexts();
}

void CBattlePart::DrawTexts() {
  char text[256];
  if (eventMode == 0 && replayPlayback && viewMode > 1 && fadeLevel == 0) {
    // The digits after the point are frames from 0 to 59, not hundredths: 90 frames show as 1.30.
    std::snprintf(text, sizeof text, " %3d.%02d / %3d.%02d", elapsedFrames / 60, elapsedFrames % 60, clearFrames / 60,
                  clearFrames % 60);
    g_Graphics.SetFont("ＭＳゴシック", 20, 0xFFFFFFFF);
    g_Graphics.DrawText(0, 460, text);
    const int32_t* h = held;
    // Both speed buttons together are tested first; otherwise button 0 alone would match and show
    // the wrong speed.
    const char* speed = (h[3] && h[0]) ? "10倍速"
                        : h[1]         ? "一時停止"
                        : h[0]         ? "5倍速"
                        : h[3]         ? "2倍速"
                        : h[2]         ? "全フレーム描画"
                                       : nullptr;
    if (speed) {
      g_Graphics.SetFont("ＭＳ Ｐ明朝", 20, 0xFFFFFF7F);
      g_Graphics.DrawText(160, 460, speed);
    }
  }
  if (destroyView) {
    std::snprintf(text, sizeof text, "撃墜数:%4d機", statistics.counters[6]);
    g_Graphics.SetFont("ＭＳゴシック", 20, 0xFFFFFFFF);
    g_Graphics.DrawText(500, 460, text);
  }
  if (networkGame) DrawNetworkTexts();
  g_Graphics.SetFont("ＭＳゴシック", 16, 0xFFFFFFFF);
  for (const PrintListEntry& p : printList) {
    if (!p.variable) continue;
    char label[33];
    // The 32 characters need not end in a NUL, so a terminated copy is made before printing.
    std::memcpy(label, p.text, 32);
    label[32] = 0;
    std::snprintf(text, sizeof text, "%s%d", label, *p.variable);
    g_Graphics.DrawText(p.x, p.y, text);
  }
}

void CBattlePart::DrawNetworkTexts() {
  char text[512];
  int32_t own = g_Session.GetOwnId();
  if (step == 10) {
    g_Graphics.SetFont("ＭＳゴシック", 18, 0xFFFFFFFF);
    for (int32_t i = 0; i < unitCount; ++i) {
      const CUnit& u = units[i];
      // Labels only members' own aircraft, and only those with a positive screen position from
      // LayoutHud.
      if (u.networkId < 0 || (u.networkId & 0xFFFF) != 0 || unitHudData[i][0] <= 0) continue;
      int32_t member = u.networkId >> 16;
      std::snprintf(text, sizeof text, "%s : %3d", g_Session.GetMemberName(member), g_Session.GetMemberPoints(member));
      g_Graphics.SetFont("ＭＳゴシック", 18, u.side == units[0].side ? 0xFF00EE88 : 0xFFFF0088);
      g_Graphics.DrawText(unitHudData[i][0] + 15, unitHudData[i][1] - 28, text);
    }
  }
  if (own >= 0 && g_Session.GetMemberPoints(own) >= 0) {
    std::snprintf(text, sizeof text, "Scr=%4d", g_Session.GetMemberPoints(own));
    g_Graphics.SetFont("ＭＳゴシック", 20, 0xFFFFFFFF);
    g_Graphics.DrawText(0, 460, text);
  }
  // Top gun and the team totals, each total kept by the first member of its team.
  int32_t best = -1, bestPoints = 0;
  int32_t totals[kSessionMembers] = {};
  char teams[kSessionMembers][kSessionNameCap] = {};
  for (int32_t m = 0; m < kSessionMembers; ++m) {
    int32_t points = g_Session.GetMemberPoints(m);
    platform::CopyTextBounded(teams[m], sizeof teams[m], g_Session.GetMemberTeam(m));
    // Only more than zero and more than the best so far counts, so a tie goes to the lower member
    // number and with no points at all the name stays empty.
    if (points > bestPoints) {
      bestPoints = points;
      best = m;
    }
    if (teams[m][0] == 0) continue;
    // The search finds the member itself at the latest. With teams A, B, A and points 3, 5, 4, the
    // totals are 7, 5 and 0, and the zero keeps A from being listed twice.
    for (int32_t k = 0; k <= m; ++k)
      if (std::strcmp(teams[k], teams[m]) == 0) {
        totals[k] += points;
        break;
      }
  }
  char name[64] = {};
  if (best >= 0) {
    std::snprintf(name, sizeof name, "%s", g_Session.GetMemberName(best));
    if (teams[best][0]) AppendText(name, sizeof name, "@%s", teams[best]);
  }
  std::snprintf(text, sizeof text, "TopGun.%s=%04d  ", name, bestPoints);
  for (int32_t k = 0; k < kSessionMembers; ++k)
    if (totals[k] != 0) AppendText(text, sizeof text, "%s=%04d ", teams[k], totals[k]);
  g_Graphics.SetFont("ＭＳゴシック", 16, 0xFFFFCCCC);
  g_Graphics.DrawText(110, 463, text);
}
