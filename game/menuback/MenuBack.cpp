/*
 * Animates a menu backdrop from sprites placed in a 640 by 480 coordinate space. Load must come
 * first, since it gives the sprites their textures, start positions and headings. After that
 * Update moves the streaks and particles by one step, and Draw paints either the picture with the
 * particles or the streaks. An element keeps its motion in its own node, as position and
 * direction, and its mode selects the branch StepParticle takes.
 */
#include "game/menuback/MenuBack.h"

#include "engine/archive/DataLink.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Graphics.h"

CMenuBack g_MenuBack;

namespace {

constexpr float kQuarterTurn = 1.570796f;
constexpr float kHalfTurn = 3.141592f;

// The four axis directions a particle runs in, with the roll that points its picture along it.
struct Heading {
  float x, y, roll;
};
// Neighbouring entries alternate between the axes: even indices run across and odd ones run along
// y. StepParticle relies on this order when it picks a turn.
constexpr Heading kHeadings[4] = {{1, 0, 0}, {0, 1, kQuarterTurn}, {-1, 0, kHalfTurn}, {0, -1, -kQuarterTurn}};

void Head(CObject3D& node, int k) {
  node.SetDirection(kHeadings[k].x, kHeadings[k].y, 0);
  node.SetRotation(0, 0, kHeadings[k].roll);
}

int32_t RandInt() { return vke::rand(); }

}  // namespace

CMenuBack::CMenuBack() {
  for (MenuBackElement& s : streaks) s.mode = 0;
  for (MenuBackElement& p : particles) p.mode = 1;
}

CMenuBack::~CMenuBack() = default;

void CMenuBack::Load() {
  int32_t width = 640, height = 480;
  g_Graphics.GetScreenSize(&width, &height);
  float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 4.0f / 3.0f;

  pictures[0].Load(&g_DataLink, "back.jpg", 0, 0);
  CObject3D& back = sprites[0];
  back.SetSprite(&pictures[0]);
  back.SetSpriteRect(0, 0, 1024, 768);
  // 768 * 0.625 gives the height of 480, and 1024 * 0.46875 gives 480 too, which the aspect ratio
  // then widens: 640 at 4:3, about 853 at 16:9.
  back.SetScale(aspect * 0.46875f, 0.625f, 1);
  back.AlignSprite(nullptr, 0);
  back.SetPosition(320, 240, 0);
  back.SetColor(-1, -1, -1, 128);

  effectPicture.Load(&g_DataLink, "screen_effect.bmp", 0, 6);
  for (MenuBackElement& s : streaks) {
    s.node.SetSprite(&effectPicture);
    s.node.SetSpriteRect(1, 0, 63, 32);
    s.node.AlignSprite(nullptr, 2);
    s.node.SetScale(2, 20, 1);
    s.node.SetColor(192, 192, 255, 8);
    s.mode = 0;
  }
  for (int i = 0; i < kStreaks; ++i) {
    CObject3D& n = streaks[i].node;
    // Two streaks share a heading, so i = 4 and 5 both take case 2 and run towards smaller x.
    // Sideways speeds range from 1.6 to 3.195 units a step, vertical ones from 1.2 to 2.395.
    switch (i / 2) {
      case 0:
        n.SetPosition(static_cast<float>(RandInt() % 640), 240, 0);
        n.SetDirection(static_cast<float>(RandInt() % 320 + 320) * 0.005f, 0, 0);
        n.SetRotation(0, 0, 0);
        break;
      case 1:
        n.SetPosition(320, static_cast<float>(RandInt() % 480), 0);
        n.SetDirection(0, static_cast<float>(RandInt() % 240 + 240) * 0.005f, 0);
        n.SetRotation(0, 0, kQuarterTurn);
        break;
      case 2:
        n.SetPosition(static_cast<float>(RandInt() % 640), 240, 0);
        n.SetDirection(-static_cast<float>(RandInt() % 320 + 320) * 0.005f, 0, 0);
        n.SetRotation(0, 0, -kHalfTurn);
        break;
      default:
        n.SetPosition(320, static_cast<float>(RandInt() % 240), 0);
        n.SetDirection(0, -static_cast<float>(RandInt() % 240 + 240) * 0.005f, 0);
        n.SetRotation(0, 0, -kQuarterTurn);
        break;
    }
  }
  for (MenuBackElement& p : particles) {
    p.node.SetSprite(&effectPicture);
    p.node.SetSpriteRect(0, 32, 32, 48);
    p.node.AlignSprite(nullptr, 1);
    p.node.SetColor(128, 160, 255, 255);
    p.mode = 1;
    // The y value is drawn first.
    float y = static_cast<float>(RandInt() % 480);
    float x = static_cast<float>(RandInt() % 640);
    p.node.SetPosition(x, y, 0);
    Head(p.node, RandInt() % 4);
  }
}

void CMenuBack::Free() {
  for (CTexture& t : pictures) t.Release();
  effectPicture.Release();
}

void CMenuBack::StepParticle(MenuBackElement& e) {
  platform::Vector3 p = e.node.GetPosition();
  platform::Vector3 d = e.node.GetDirection();
  if (e.mode == 1) {
    p.x += 12 * d.x;
    p.y += 12 * d.y;
    p.z += 12 * d.z;
    // An element that leaves the screen re-enters near the opposite edge. The re-entry point lies
    // inside the limit on that side, 660 against 680 here, so the check for the other edge does
    // not throw it straight back.
    if (p.x < -40) p.x = 660;
    if (p.y < -40) p.y = 500;
    if (p.x > 680) p.x = -20;
    if (p.y > 520) p.y = -20;
    if (RandInt() % 20 == 0) {
      // A particle running across turns up or down, one running up or down turns across.
      int k = (d.x != 0 ? 1 : 0) + (RandInt() % 2 == 0 ? 2 : 0);
      Head(e.node, k);
    }
  } else {
    // Streak directions already hold the speed, so they are added unscaled, while a particle's
    // unit heading is multiplied by 12.
    p.x += d.x;
    p.y += d.y;
    p.z += d.z;
    if (p.x < -200) p.x = 820;
    if (p.y < -200) p.y = 660;
    if (p.x > 840) p.x = -180;
    if (p.y > 680) p.y = -180;
  }
  e.node.SetPosition(p.x, p.y, p.z);
}

void CMenuBack::Update() {
  for (MenuBackElement& s : streaks) StepParticle(s);
  for (MenuBackElement& p : particles) StepParticle(p);
}

void CMenuBack::Draw(int32_t layer) {
  if (layer == 0) {
    sprites[0].Draw();
    for (MenuBackElement& p : particles) p.node.Draw();
  } else if (layer == 1) {
    for (MenuBackElement& s : streaks) s.node.Draw();
  }
}
