#pragma once
// An effect: a scene node with the effect's type and parameter; the battle keeps a fixed pool.
#include <cstdint>

#include "engine/graphics/Object3D.h"

class CEffect : public CObject3D {
 public:
  int32_t effectType = 0;
  int32_t effectParam = 0;
};
