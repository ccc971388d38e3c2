#pragma once
// Small tables of the battle's start, frame and world step, and the harness's step hook.
#include <cstdint>

// Called after every logic step of the battle frame (the headless harness hashes there).
extern void (*g_BattleStepHook)();

// A start heading exactly on an axis (0, 90, 180, 270 degrees), moved a tenth off it.
float NudgeHeading(float yawDegrees);
// The map's load flags for the texture-quality and map-texture settings and the environment.
uint32_t MapFlagsFor(int32_t quality, int32_t mapSize, int32_t environmentKind);
struct FogSetting {
  float start, end;  // the fog; the far distance of the view is its end
};
FogSetting FogFor(int32_t environmentKind);
// Friendly air units that think at full effort, by difficulty (clamped to 0..4).
int32_t ActiveFriendLimit(int32_t difficulty);
// Which state message a network step sends: 0 full, 1 partial, -1 none (n members logged on).
int32_t NetworkStateKind(int32_t stepFrame, int32_t members);
// The playback speed and the pause that the held buttons give in a replay: speedFactor, and
// whether the frame stops at once.
int32_t PlaybackSpeed(const int32_t* held, int32_t* stop, int32_t* oneStep);
