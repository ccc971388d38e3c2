#pragma once
// The harness's stand-in for a player: each logic step it reads the player's aircraft and the
// world and sets the keyboard keys for the next step, so that a mission is flown to a result.
// It decides from the world alone, so the same world gives the same keys at every frame rate.
#include <cstdint>

namespace platform {
struct ScriptedDevice;
}

// The steps between the pilot's decisions: a frame polls the keys once and runs 1, 2, 3 or 4
// steps at 60, 30, 20 or 15 frames per second, so keys that change only every 12 steps reach
// the same steps at every rate.
constexpr int64_t kPilotPeriod = 12;

// The keys of the next period on the keyboard device, given the steps run so far; all keys up outside play (menus,
// events, pause), so that it never decides a menu nor skips an event.
void PilotStep(platform::ScriptedDevice& keyboard, int64_t step);
// The aircraft and weapons the pilot takes for a mission slot, as a player who has read the
// mission chooses them in the sortie: the kind of unit the mission is fought against (air or
// ground, by its placement) decides the missile, and the pilot takes the first aircraft whose
// own missile reaches that kind, else the aircraft best at that kind with a missile that does;
// against the ground with enemy aircraft placed too, a free pylon takes an air missile.
void PilotChooseLoadout(int32_t missionIndex, int32_t* aircraft, int32_t weapons[3]);
// All of the pilot's keys up, and its memory of the mission cleared.
void PilotRelease(platform::ScriptedDevice& keyboard);
