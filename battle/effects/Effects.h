#pragma once
// Effect steps and drawing, the sun flare and the weather particles.
#include <cstdint>

#include "battle/effects/Effect.h"
#include "platform/math/Math.h"

class CWorldHash;

// What the weather and the special sprites need of the battle camera.
struct CameraRecord {
  platform::Vector3 position;
  platform::Vector3 direction;
  platform::Vector3 motion;
  float viewAngle;  // radians
};

// One step of the effect's type, then its age + 1. -1 for a free slot, else 0.
int32_t UpdateEffect(CEffect* effect);
// Lays out and draws a pool effect or a sun sprite. Without a direction (the sun sprites) the
// eye and its direction come from the graphics device; without a rotation it is derived from
// the direction. -1 for a free slot, else 0.
int32_t DrawSpecialSprite(CEffect* effect, const platform::Vector3* viewDirection,
                          const platform::Vector3* cameraRotation);
// One weather particle's whole step: its fall (two draws from the world generator per snow
// flake), its pose and the wrap round the camera.
void UpdateRain(CObject3D* particle, const CameraRecord* camera);
void UpdateSnow(CObject3D* particle, const CameraRecord* camera);

// The battle's weather, stepped as UpdateRain or UpdateSnow on each particle, but what only
// drawing reads is kept here and laid out before a draw: the positions (the fall and the wrap
// still run every step), each flake's last drift and the camera motion, from which LayOut
// poses the particles (rotation, the snow's scale). So a drawn frame shows what the whole
// steps would have left.
class CWeather {
 public:
  static constexpr int32_t kParticles = 256;
  // Nothing to lay out; the next step starts from the particles' own positions.
  void Clear();
  // Kind 3 rain, 4 snow, anything else nothing.
  void Step(int32_t kind, const CObject3D* particles, const CameraRecord* camera);
  void LayOut(CObject3D* particles);

 private:
  // By component, four particles to a vector.
  alignas(16) float x_[kParticles] = {};
  alignas(16) float y_[kParticles] = {};
  alignas(16) float z_[kParticles] = {};
  alignas(16) float dx_[kParticles] = {};
  alignas(16) float dz_[kParticles] = {};
  platform::Vector3 motion_{};
  int32_t pending_ = 0;
  int32_t loaded_ = 0;
};

extern CWeather g_Weather;

// The slots of the battle's effect pool that may be busy, one bit each, so that the step walks
// only those. AllocEffect hands out slots from effectCursor on, so every slot it handed out
// since the last step lies between the cursor then and the cursor now; the step marks that
// range first. Code that brings a kept effect back into use after its release marks it itself.
// A bit clears only when the step finds its slot free.
// It also keeps whether the pool is full, so that a full pool is not searched slot by slot for
// every effect taken: effects are let go only by the step (and when the pool is emptied), and
// AllocEffect's callers give the effect taken its picture at once, so once a search finds no
// free slot none appears until a step lets one go.
class CEffectOccupancy {
 public:
  static constexpr int32_t kSlots = 10240;
  static constexpr int32_t kWords = kSlots / 64;
  void Mark(int32_t index);
  // Nothing marked, the cursor at 0: for a pool that has just been emptied.
  void Clear();
  // UpdateEffect on every marked slot of the pool in slot order, given the pool's cursor;
  // the same as stepping every slot, since a free slot's step changes nothing.
  void StepPool(CEffect* pool, int32_t cursor);
  // 1 when every busy slot of the pool is marked or lies in the range the next step marks.
  int32_t Covers(const CEffect* pool, int32_t cursor) const;
  // 1 after a search of the pool found no free slot, until a step lets one go or Clear.
  int32_t Full() const { return full_; }
  void NoteFull() { full_ = 1; }

 private:
  int32_t Marked(int32_t index) const { return words_[index >> 6] >> (index & 63) & 1 ? 1 : 0; }
  uint64_t words_[kWords] = {};
  int32_t lastCursor_ = 0;
  int32_t full_ = 0;
};

extern CEffectOccupancy g_EffectOccupancy;

// The world's part of the effects: type, parameter, age, position, direction, speed, colour
// and scale of each busy effect of the pool. Rotation and type 9's scale and alpha are the
// drawing's and stay out.
void HashEffects(CWorldHash* hash, CEffect* pool);
