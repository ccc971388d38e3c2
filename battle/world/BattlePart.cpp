#include "battle/world/BattlePart.h"

CBattlePart g_BattlePart;

CBattlePart::CBattlePart() {
  missionIndex = 0;
  aircraftId = 0;
  weapons[0] = 1;
  weapons[1] = 12;
  weapons[2] = 0;
  loaded = 0;
  demoMode = 0;
  retryOffered = 0;
  paused = 0;
  userMission = nullptr;
  nextStage = 0;
  Reset();
}

CBattlePart::~CBattlePart() {}

int32_t CBattlePart::Reset() {
  stepFrame = 0;
  step = 0;
  effectCursor = 0;
  unlockNotice = 0;
  speedFactor = 1;
  menuWindow = nullptr;
  for (CMsgWindow*& w : resultWindows) w = nullptr;
  modeFrames = 0;
  swayPhase = 0;
  cinematic = 0;
  return 0;
}

int32_t CBattlePart::Load() { return 0; }

void CBattlePart::Start(int32_t) {}
