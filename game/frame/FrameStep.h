#pragma once
// The frame step: paces drawn frames to the chosen rate, updates input, sound and network once
// per drawn frame and runs the current part's frame routine.
#include <cstdint>

// Part codes. 0, 1 and any other value run no part.
enum PartCode : int32_t {
  kPartQuit = -1,
  kPartTitle = 2,
  kPartOptions = 3,
  kPartBriefing = 4,
  kPartSortie = 5,
  kPartBattle = 6,
  kPartEditor = 7,
};

constexpr int32_t kFpuNormal = 768;
constexpr int32_t kFpuCaution = 1024;

struct MouseRecord {
  int32_t x;
  int32_t y;
  int32_t wheel;
  // Button states: bit 1 held, bit 2 went down since the editor's last frame.
  int32_t rightState;
  int32_t leftState;
  int32_t middleState;
  int32_t rightClicked;
  int32_t leftClicked;
  int32_t middleClicked;
};

extern int32_t g_PartCode;   // the part that runs next frame, initially the title
extern int32_t g_FrameRate;  // effective frames per second this frame: 60, 30, 20 or 15
extern int32_t g_FpuResult;  // 768 normal, 1024 caution (also before the first test)
extern MouseRecord g_Mouse;

// A part's frame routine returns the next part code (its own to stay).
using PartFrameRoutine = int32_t (*)();
// The routine that runs for a part code; null leaves the frame empty.
void SetPartRoutine(int32_t code, PartFrameRoutine routine);

// 1 when the game is to end (the part code is or became -1), else 0.
int32_t RunFrame();
void InitMouseState();
// Resets the pacing state (time of the previous call and load); start-up and tests call it.
void ResetFrameStep();
int32_t GetFrameLoad();
// What a call with no frame due does with the milliseconds until the next one: sleeps them
// (null); the idle benchmark sets the old busy wait as its baseline.
void SetFrameIdleWait(void (*wait)(uint32_t ms));
// The floating-point self-test: whether the flight integration computes as the replays were
// recorded. 768 normal or 1024 caution, also stored in g_FpuResult.
int32_t TestFpu();
