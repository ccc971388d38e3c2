#pragma once
// The animated background of the options, briefing and sortie screens: "back.jpg" half
// transparent over the screen, 64 particles running along the screen axes and turning at random,
// and 8 faint streaks gliding across in the four directions.
#include <cstdint>

#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"

struct MenuBackElement {
  CObject3D node;
  int32_t mode;  // 0 streak, 1 particle
};

class CMenuBack {
 public:
  static constexpr int kPictures = 8;
  static constexpr int kStreaks = 8;
  static constexpr int kParticles = 64;

  CMenuBack();
  ~CMenuBack();
  CMenuBack(const CMenuBack&) = delete;
  CMenuBack& operator=(const CMenuBack&) = delete;

  void Load();
  void Free();
  void Update();
  // Layer 0: the picture, then the particles; layer 1: the streaks.
  void Draw(int32_t layer);
  void StepParticle(MenuBackElement& element);

  CTexture pictures[kPictures];
  CObject3D sprites[kPictures];
  CTexture effectPicture;
  MenuBackElement streaks[kStreaks];
  MenuBackElement particles[kParticles];
};

extern CMenuBack g_MenuBack;
