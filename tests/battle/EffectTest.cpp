// Effects: the per-type steps until release, the sun flare and glow on the recording device,
// the rain and snow wrap, and the occupancy bitmap against a plain scan of the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/data/Mission.h"
#include "battle/effects/Effects.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Graphics.h"
#include "tests/engine/MeshTestUtil.h"

using platform::GpuCallKind;
using platform::Vector3;

namespace {

class Effects : public meshtest::Rec {
 protected:
  void SetUp() override {
    Rec::SetUp();
    auto b = meshtest::Bmp(64, 64, 0xFFFFFF);
    ASSERT_EQ(tex_.CreateFromMemory(b.data(), static_cast<int32_t>(b.size()), kTexNoColourKey), 1);
    g_BattlePart.missionIndex = 0;
    g_MissionSlots[0].environment = EnvironmentRecord{};
  }
  void TearDown() override {
    g_MissionSlots[0].environment = EnvironmentRecord{};
    Rec::TearDown();
  }
  void Make(CEffect* e, int32_t type, int32_t alpha) {
    e->Init();
    e->SetSprite(&tex_);
    e->effectType = type;
    e->effectParam = 0;
    e->userCounter = 0;
    e->SetColor(-1, -1, -1, alpha);
  }
  static int32_t Busy(const CEffect& e) { return e.GetSpriteTexture() || e.GetMesh() ? 1 : 0; }
  static int32_t Alpha(const CEffect& e) {
    int32_t a = 0;
    e.GetColor(nullptr, nullptr, nullptr, &a);
    return a;
  }
  CTexture tex_;
};

struct ReleaseCase {
  const char* name;
  int32_t type;
  int32_t alpha;
  int32_t grey;  // -1 keeps the colour
  int32_t age;
  int32_t param;
  int32_t withParent;
  int32_t steps;  // the step on which the slot is released
};

TEST_F(Effects, EachTypeIsReleasedOnItsStep) {
  const ReleaseCase cases[] = {
      {"vapour", 0, 255, -1, 0, 0, 0, 128},
      {"trail", 1, 255, -1, 0, 0, 0, 85},
      {"smoke puff from 255", 3, 255, -1, 0, 0, 0, 64},
      {"puff hidden 10 steps", 3, 255, -1, 0, 10, 0, 74},
      {"grey puff from 128 at age 40", 4, 0, 128, 40, 0, 0, 64},
      {"debris", 5, 255, -1, 0, 0, 0, 85},
      {"glow whose parent is hidden", 9, 255, -1, 0, 0, 1, 4},
      {"fast fade", 11, 255, -1, 0, 0, 0, 4},
      {"muzzle flash", 12, 255, -1, 0, 0, 1, 7},
      {"ring", 13, 0, -1, 0, 0, 0, 28},
      {"flash", 14, 0, -1, 0, 0, 0, 11},
  };
  CObject3D parent;
  parent.SetSprite(&tex_);
  parent.SetVisible(0);
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEffect e;
    Make(&e, c.type, c.alpha);
    if (c.grey >= 0) e.SetColor(c.grey, c.grey, c.grey, -1);
    e.userCounter = c.age;
    e.effectParam = c.param;
    if (c.withParent) e.SetParent(&parent);
    int32_t n = 0;
    while (Busy(e) && n < 1000) {
      EXPECT_EQ(UpdateEffect(&e), 0);
      ++n;
      // A puff with a countdown stays hidden until it runs out.
      if (c.param > 0 && n <= c.param) {
        EXPECT_EQ(e.GetOwnVisible(), 0);
      }
    }
    EXPECT_EQ(n, c.steps);
    EXPECT_EQ(UpdateEffect(&e), -1);
  }
}

TEST_F(Effects, FlashHoldsTwoStepsThenFades) {
  CEffect e;
  Make(&e, 14, 0);
  std::vector<int32_t> alphas;
  for (int i = 0; i < 4; ++i) {
    UpdateEffect(&e);
    alphas.push_back(Alpha(e));
  }
  EXPECT_EQ(alphas, (std::vector<int32_t>{255, 255, 240, 210}));
}

TEST_F(Effects, MotionStepOfSmokeAndDebris) {
  CEffect smoke;
  Make(&smoke, 3, 255);
  smoke.SetPosition(1, 2, 3);
  smoke.SetDirection(0, 0, 2);  // spawners leave it unnormalised
  smoke.SetSpeed(0.5f);
  UpdateEffect(&smoke);
  Vector3 p = smoke.GetPosition(), d = smoke.GetDirection();
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 4);
  EXPECT_EQ(d.z, 1);
  EXPECT_EQ(smoke.GetSpeed(), 0.95f);
  EXPECT_EQ(Alpha(smoke), 251);

  CEffect grey;
  Make(&grey, 4, 0);
  grey.SetColor(0, 0, 0, -1);
  grey.SetDirection(4, 0, 0);
  grey.SetSpeed(0.25f);
  UpdateEffect(&grey);
  int32_t r = 0, g = 0, b = 0;
  grey.GetColor(&r, &g, &b, nullptr);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(grey.GetPosition().x, 1);

  for (int32_t type : {5, 6}) {
    CEffect debris;
    Make(&debris, type, 255);
    debris.SetColor(64, 64, 64, -1);
    debris.SetDirection(1, 0, 0.5f);
    UpdateEffect(&debris);
    Vector3 q = debris.GetPosition(), v = debris.GetDirection();
    EXPECT_EQ(v.x, 0.9f);
    EXPECT_EQ(v.y, 0.015f);
    EXPECT_EQ(v.z, 0.5f * 0.9f);
    EXPECT_EQ(q.x, 0.9f);
    EXPECT_EQ(q.y, 0.015f);
    if (type == 5) {
      EXPECT_EQ(Alpha(debris), 252);
    }
  }
}

TEST_F(Effects, GlowFadesNearAndFar) {
  struct {
    float distance;
    int32_t alpha;
  } cases[] = {{50, 91}, {200, 160}, {450, 80}, {5, 0}};
  g_Graphics.SetCameraAngles(0, 0, 0, 0, 0, 1, 0, 0.6f);
  Vector3 dir{0, 0, 1};
  for (auto c : cases) {
    SCOPED_TRACE(c.distance);
    CEffect e;
    Make(&e, 9, 255);
    e.SetPosition(0, 0, c.distance);
    // No parent: the glow's own heading, here along the view.
    e.SetDirection(0, 0, 1);
    EXPECT_EQ(DrawSpecialSprite(&e, &dir, nullptr), 0);
    EXPECT_EQ(Alpha(e), c.alpha);
    float s = (c.distance + 100) * 0.0002f * g_Graphics.GetFov();
    EXPECT_FLOAT_EQ(e.GetScale().x, s);
  }
}

class Sun : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    for (int32_t k = 0; k < 8; ++k) {
      Make(&sun_[k], 8, 255);
      sun_[k].userId = k;
    }
    sun_[1].effectParam = 100;
    sun_[2].effectParam = 0;
    sun_[3].effectParam = -70;
  }
  // Draw calls for the disc and the three ghosts.
  size_t DrawAll() {
    dev_->ClearCalls();
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(DrawSpecialSprite(&sun_[k], nullptr, nullptr), 0);
    return dev_->Count(GpuCallKind::Draw);
  }
  void Light(int32_t kind, Vector3 light) {
    g_MissionSlots[0].environment.kind = kind;
    g_MissionSlots[0].environment.lightDirection = light;
  }
  CEffect sun_[8];
};

TEST_F(Sun, DiscAndGhostsByViewAndLight) {
  g_Graphics.SetCameraAngles(0, 0, 0, 0, 0.6f, 0.8f, 0, 0.7f);
  Light(0, {0, -0.6f, -0.8f});
  EXPECT_EQ(DrawAll(), 4u);
  // Looking away from the sun: only the disc.
  g_Graphics.SetCameraAngles(0, 0, 0, 0, 0, -1, 0, 0.7f);
  EXPECT_EQ(DrawAll(), 1u);
  // Below the horizon, in other weather and without a light direction: nothing.
  g_Graphics.SetCameraAngles(0, 0, 0, 0, 0.6f, 0.8f, 0, 0.7f);
  Light(0, {0, 0.6f, -0.8f});
  EXPECT_EQ(DrawAll(), 0u);
  Light(3, {0, -0.6f, -0.8f});
  EXPECT_EQ(DrawAll(), 0u);
  Light(7, {0, 0, 0});
  EXPECT_EQ(DrawAll(), 0u);
}

TEST_F(Sun, GhostsLieOnTheLineThroughTheSun) {
  Light(7, {0, -0.6f, -0.8f});
  // The sun a little off the view axis so that the line has a length.
  g_Graphics.SetCameraAngles(0, 0, 0, 0.1f, 0.6f, 0.8f, 0, 0.7f);
  DrawAll();
  Vector3 s, t{0, 0.6f, 0.8f};
  g_Graphics.ProjectPoint(&s, t.x, t.y, t.z);
  Vector3 on = sun_[1].GetPosition(), centre = sun_[2].GetPosition(), beyond = sun_[3].GetPosition();
  EXPECT_NEAR(on.x, 320 * (s.x + 1), 1e-3);
  EXPECT_NEAR(on.y, 240 - 240 * s.y, 1e-3);
  EXPECT_EQ(centre.x, 320);
  EXPECT_EQ(centre.y, 240);
  EXPECT_NEAR(beyond.x, 320 * (-0.7f * s.x + 1), 1e-3);
  EXPECT_LT((beyond.x - 320) * (on.x - 320), 0);
  // Alpha law: the nearer the view to the sun, the brighter, less 32.
  Vector3 c{0.1f, 0.6f, 0.8f};
  platform::Vec3Normalize(&c, &c);
  Vector3 gap{-c.x, 0.6f - c.y, 0.8f - c.z};
  int32_t expect = static_cast<int32_t>(255.0f * std::exp(-2.0f * platform::Vec3Length(&gap))) - 32;
  EXPECT_EQ(Alpha(sun_[1]), expect);
  // The disc sits at the eye, turned towards the sun.
  EXPECT_EQ(sun_[0].GetPosition().x, 0);
  EXPECT_NEAR(sun_[0].GetRotation().x, std::atan2(0.6f, 0.8f), 1e-6);
}

CameraRecord Camera() {
  CameraRecord c{};
  c.position = {10, 20, 30};
  c.direction = {0, 0, 1};
  c.viewAngle = std::atan(3.0f / 5.0f);  // the box centre 5 ahead
  return c;
}

TEST_F(Effects, RainWrapsAroundTheBoxInFrontOfTheCamera) {
  CameraRecord c = Camera();
  const float cz = 30 + 3 / std::tan(c.viewAngle);
  CObject3D p;
  p.SetPosition(10 - 2.5f, 20.1f, cz);
  UpdateRain(&p, &c);
  EXPECT_FLOAT_EQ(p.GetPosition().x, 11.5f);
  EXPECT_FLOAT_EQ(p.GetPosition().y, 20);
  // Huge and infinite distances come back into the box, without looping.
  p.SetPosition(1e30f, 20, -1e30f);
  UpdateRain(&p, &c);
  Vector3 q = p.GetPosition();
  EXPECT_LE(std::fabs(q.x - 10), 2);
  EXPECT_LE(std::fabs(q.z - cz), 2);
  p.SetPosition(INFINITY, 20, 0);
  UpdateRain(&p, &c);
  EXPECT_FLOAT_EQ(p.GetPosition().x, 10);
  EXPECT_FLOAT_EQ(p.GetPosition().z, cz);
}

TEST_F(Effects, SnowDriftsByTwoDrawsZFirst) {
  CameraRecord c = Camera();
  c.position = {0, 0, 0};
  c.direction = {0, 0, 0};
  CObject3D p;
  vke::srand(77);
  int32_t r1 = vke::rand(), r2 = vke::rand();
  uint32_t after = vke::GetRandState();
  vke::srand(77);
  UpdateSnow(&p, &c);
  EXPECT_EQ(vke::GetRandState(), after);
  EXPECT_FLOAT_EQ(p.GetPosition().z, static_cast<float>(r1 % 40 - 20) * 0.0001f);
  EXPECT_FLOAT_EQ(p.GetPosition().x, static_cast<float>(r2 % 40 - 20) * 0.0001f);
  EXPECT_FLOAT_EQ(p.GetPosition().y, -0.015f);
}

// Far outside the box a particle comes back to the place the plain floor formula gives.
TEST_F(Effects, WrapMatchesTheFloorFormula) {
  CameraRecord c = Camera();
  const Vector3 centre{10, 20, 30 + 3 / std::tan(c.viewAngle)};
  auto expected = [](float d) {
    if (d >= -2.0f && d < 2.0f) return d;
    float w = d - 4.0f * std::floor((d + 2.0f) * 0.25f);
    if (w >= 2.0f) w -= 4.0f;
    if (w < -2.0f) w += 4.0f;
    return w >= -2.0f && w < 2.0f ? w : 0.0f;
  };
  const float offsets[] = {-2.0f,      2.0f,       -6.0f,       6.0f, -2.0000002f, 5.9999995f,
                           -1234.567f, 8388607.5f, -8388609.0f, 3e9f, -1e20f};
  vke::srand(3);
  for (int n = 0; n < 400; ++n) {
    float dx = n < 11 ? offsets[n] : static_cast<float>(vke::rand() - 16384) * 0.37f;
    float dz = static_cast<float>(vke::rand() % 2000 - 1000) * 0.013f;
    CObject3D p;
    p.SetPosition(centre.x - dx, centre.y + 0.1f, centre.z - dz);
    UpdateRain(&p, &c);
    Vector3 d{centre.x - (centre.x - dx), 0, centre.z - (centre.z - dz)};
    if (!(platform::Vec3Length(&d) > 2.0f)) continue;
    SCOPED_TRACE(dx);
    EXPECT_EQ(p.GetPosition().x, centre.x - expected(d.x));
    EXPECT_EQ(p.GetPosition().z, centre.z - expected(d.z));
  }
}

// On the sphere's edge the weather's step decides as the single particle's: a square just
// above 4 whose root rounds to 2 stays put.
TEST_F(Effects, WeatherStepWrapsOnTheSphereEdgeAsOneParticle) {
  CameraRecord c = Camera();
  const Vector3 centre{10, 20, 30 + 3 / std::tan(c.viewAngle)};
  const Vector3 offsets[] = {{2, 0, 0},          {2, 0, 0.0005f},          {2, 0, 0.0009f},    {-2, 0, -0.0005f},
                             {2.0000002f, 0, 0}, {1.9999999f, 0, 0.0005f}, {0, 0, 2.0000002f}, {1.5f, 0, 1.5f}};
  float edge = 2 * 2 + 0.0005f * 0.0005f;
  ASSERT_GT(edge, 4.0f);
  ASSERT_EQ(std::sqrt(edge), 2.0f);
  std::vector<CObject3D> whole(CWeather::kParticles), lazy(CWeather::kParticles);
  for (int32_t i = 0; i < CWeather::kParticles; ++i) {
    const Vector3& d = offsets[i % 8];
    whole[i].SetPosition(centre.x - d.x, 20.1f, centre.z - d.z);
    lazy[i].SetPosition(centre.x - d.x, 20.1f, centre.z - d.z);
  }
  auto weather = std::make_unique<CWeather>();
  weather->Clear();
  weather->Step(3, lazy.data(), &c);
  weather->LayOut(lazy.data());
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    UpdateRain(&whole[i], &c);
    Vector3 a = whole[i].GetPosition(), b = lazy[i].GetPosition();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
  EXPECT_EQ(whole[1].GetPosition().x, centre.x - 2);  // not wrapped
}

// Groups of four particles at offsets about the edges of the box's near wrap (2 and 6 either
// way, just inside and outside) and far beyond it, mixed and alone: the weather's step leaves
// each where the single particle's wrap does.
TEST_F(Effects, WeatherStepWrapsNearAndFarOffsetsAsOneParticle) {
  CameraRecord c = Camera();
  const Vector3 centre{10, 20, 30 + 3 / std::tan(c.viewAngle)};
  const float edges[] = {2.0f, -2.0f, 1.9999999f, -1.9999999f, 2.0000002f, -2.0000002f, 5.9999995f, -5.9999995f,
                         6.0f, -6.0f, 6.0000005f, -6.0000005f, 3.999999f,  -4.0f,       4.0f,       -3.0f,
                         0.0f, -0.0f, 1234.5f,    -1e9f,       2.5f,       -5.5f,       4.5000005f, -2.5f};
  constexpr int32_t kEdges = sizeof edges / sizeof edges[0];
  std::vector<CObject3D> whole(CWeather::kParticles), lazy(CWeather::kParticles);
  for (int32_t i = 0; i < CWeather::kParticles; ++i) {
    const Vector3 d{edges[i % kEdges], edges[(i / kEdges + i) % kEdges] * 0.5f, edges[(i * 7 + 3) % kEdges]};
    whole[i].SetPosition(centre.x - d.x, centre.y + 0.1f - d.y, centre.z - d.z);
    lazy[i].SetPosition(centre.x - d.x, centre.y + 0.1f - d.y, centre.z - d.z);
  }
  auto weather = std::make_unique<CWeather>();
  weather->Clear();
  weather->Step(3, lazy.data(), &c);
  weather->LayOut(lazy.data());
  int32_t moved = 0;
  for (int32_t i = 0; i < CWeather::kParticles; ++i) {
    SCOPED_TRACE(i);
    const Vector3 before = whole[i].GetPosition();
    UpdateRain(&whole[i], &c);
    const Vector3 a = whole[i].GetPosition(), b = lazy[i].GetPosition();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    moved += a.x != before.x || a.z != before.z;
  }
  EXPECT_GT(moved, 100);
}

// The battle's weather, its pose laid out only before a draw, shows at each drawn frame the
// particles that the whole step of each particle leaves, with the same draws.
TEST_F(Effects, WeatherLaidOutBeforeADrawMatchesTheWholeStep) {
  auto same = [](const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int32_t kind : {3, 4}) {
    SCOPED_TRACE(kind);
    std::vector<CObject3D> whole(CWeather::kParticles), lazy(CWeather::kParticles);
    vke::srand(11);
    for (int32_t i = 0; i < CWeather::kParticles; ++i) {
      for (CObject3D* p : {&whole[i], &lazy[i]}) {
        p->Init();
        p->SetSpriteShape(&tex_, 16);
        p->SetScale(0.01f, 0.01f, 0.01f);
        p->SetPivot(0, 0, -1);
      }
      float x = static_cast<float>(vke::rand() % 1000 - 500) * 0.01f;
      whole[i].SetPosition(x, 0.5f * x, -x);
      lazy[i].SetPosition(x, 0.5f * x, -x);
    }
    // Far away, not finite, past the floats' whole numbers: back into the box at once.
    const Vector3 odd[] = {{1e30f, 0, -1e30f}, {INFINITY, 1, 1}, {1, NAN, 1}, {8388609.0f, -3e9f, 12345.678f}};
    for (int32_t i = 0; i < 4; ++i) {
      whole[i].SetPosition(odd[i].x, odd[i].y, odd[i].z);
      lazy[i].SetPosition(odd[i].x, odd[i].y, odd[i].z);
    }
    auto weather = std::make_unique<CWeather>();
    weather->Clear();
    CameraRecord c = Camera();
    for (int32_t frame = 0; frame < 60; ++frame) {
      // 0 to 3 steps per drawn frame, the camera flying and turning, now fast, now hovering.
      for (int32_t k = 0; k < frame % 4; ++k) {
        float a = 0.05f * static_cast<float>(frame * 4 + k);
        c.direction = {std::sin(a), 0.2f * std::cos(3 * a), std::cos(a)};
        c.motion = frame < 30 ? Vector3{1.3f * c.direction.x, 0.4f, 1.3f * c.direction.z} : Vector3{0, 0, 0.01f};
        c.position = {c.position.x + c.motion.x, c.position.y + c.motion.y, c.position.z + c.motion.z};
        c.viewAngle = 0.4f + 0.01f * static_cast<float>(frame % 7);
        uint32_t before = vke::GetRandState();
        for (CObject3D& p : whole) kind == 3 ? UpdateRain(&p, &c) : UpdateSnow(&p, &c);
        uint32_t after = vke::GetRandState();
        vke::srand(before);
        weather->Step(kind, lazy.data(), &c);
        ASSERT_EQ(vke::GetRandState(), after);
      }
      weather->LayOut(lazy.data());
      for (int32_t i = 0; i < CWeather::kParticles; ++i) {
        SCOPED_TRACE(frame * 1000 + i);
        ASSERT_TRUE(same(whole[i].GetPosition(), lazy[i].GetPosition()));
        ASSERT_TRUE(same(whole[i].GetRotation(), lazy[i].GetRotation()));
        ASSERT_TRUE(same(whole[i].GetScale(), lazy[i].GetScale()));
        ASSERT_EQ(whole[i].GetRadius(), lazy[i].GetRadius());
      }
    }
  }
}

// A cyclic allocator like the battle's, for two pools stepped two ways.
struct Pool {
  std::vector<CEffect> slots = std::vector<CEffect>(kEffectPoolSize);
  int32_t cursor = 0;
  CEffect* Alloc() {
    for (int32_t n = 0; n < kEffectPoolSize; ++n) {
      CEffect* e = &slots[cursor];
      cursor = (cursor + 1) % kEffectPoolSize;
      if (!e->GetSpriteTexture() && !e->GetMesh()) return e;
    }
    cursor = (cursor + 1) % kEffectPoolSize;
    slots[cursor].Reset();
    return &slots[cursor];
  }
  uint64_t Hash() {
    CWorldHash h;
    HashEffects(&h, slots.data());
    return h.Value();
  }
};

TEST_F(Effects, OccupancyStepMatchesTheFullScan) {
  auto a = std::make_unique<Pool>(), b = std::make_unique<Pool>();
  CEffectOccupancy occupancy;
  vke::srand(5);
  for (int32_t step = 0; step < 300; ++step) {
    // Bursts that fill the pool more than once, so that the oldest give way too.
    int32_t n = step % 50 == 0 ? 6000 : vke::rand() % 40;
    for (int32_t k = 0; k < n; ++k) {
      int32_t type = (k % 5 == 0) ? 14 : (k % 2 ? 3 : 13);
      int32_t alpha = vke::rand() % 256;
      Make(a->Alloc(), type, alpha);
      Make(b->Alloc(), type, alpha);
    }
    ASSERT_EQ(occupancy.Covers(a->slots.data(), a->cursor), 1);
    occupancy.StepPool(a->slots.data(), a->cursor);
    for (CEffect& e : b->slots) UpdateEffect(&e);
    ASSERT_EQ(a->Hash(), b->Hash()) << "step " << step;
  }
}

// Every effect must end the pool's step as its own step in slot order leaves it, whatever the
// puffs' values, how many move (four to a vector would leave tails of 1 to 3), their parents,
// and effects hanging on others of the pool, directly or through a unit.
TEST_F(Effects, PoolStepMatchesEachEffectsOwnStepInSlotOrder) {
  auto a = std::make_unique<Pool>(), b = std::make_unique<Pool>();
  Pool* pools[2] = {a.get(), b.get()};
  CEffectOccupancy occupancy;
  CObject3D units[2];
  for (CObject3D& unit : units) {
    unit.Init();
    unit.SetSprite(&tex_);
    unit.SetPosition(5, 6, 7);
    unit.SetRotation(0.3f, 0.2f, 0.1f);
  }
  const float values[] = {0, -0.0f, 1, -1, 0.5f, 3e38f, -3e38f, 1e-40f, 1e-20f, 7.25f, NAN, INFINITY};
  const int32_t types[] = {0, 1, 3, 3, 4, 4, 3, 4, 5, 6, 9, 12, 13, 14};
  auto pick = [&values]() {
    int32_t r = vke::rand();
    return r % 3 ? static_cast<float>(r % 2001 - 1000) * 0.037f : values[r % 12];
  };
  int32_t tails[4] = {};
  vke::srand(11);
  for (int32_t step = 0; step < 400; ++step) {
    for (CObject3D& unit : units) unit.SetVisible(step % 7 != 0);
    int32_t n = vke::rand() % 12;
    for (int32_t k = 0; k < n; ++k) {
      int32_t type = types[vke::rand() % 14], alpha = vke::rand() % 256, param = vke::rand() % 4 - 1;
      Vector3 d{pick(), pick(), pick()}, p{pick(), pick(), pick()};
      float speed = pick();
      int32_t parent = vke::rand() % 5 == 0;
      CEffect* pair[2] = {a->Alloc(), b->Alloc()};
      for (int32_t w = 0; w < 2; ++w) {
        CEffect* e = pair[w];
        Make(e, type, alpha);
        e->effectParam = param;
        e->SetDirection(d.x, d.y, d.z);
        e->SetPosition(p.x, p.y, p.z);
        e->SetSpeed(speed);
        if (parent) e->SetParent(&units[w]);
      }
    }
    // For a while new effects hang on earlier ones of the pool, then the unit does, so that
    // its effects hang on the pool through it.
    for (int32_t w = 0; w < 2; ++w) {
      CEffect* slots = pools[w]->slots.data();
      int32_t c = pools[w]->cursor + kEffectPoolSize;
      if (step >= 200 && step < 260) slots[(c - 1) % kEffectPoolSize].SetParent(&slots[(c - 4) % kEffectPoolSize]);
      units[w].SetParent(step >= 300 && step < 340 ? &slots[(c - 3) % kEffectPoolSize] : nullptr);
    }
    int32_t moving = 0;
    for (CEffect& e : b->slots)
      moving += Busy(e) && (e.effectType == 3 || e.effectType == 4) && e.effectParam <= 0 && !e.GetParent();
    ++tails[moving % 4];
    occupancy.StepPool(a->slots.data(), a->cursor);
    for (CEffect& e : b->slots) UpdateEffect(&e);
    ASSERT_EQ(a->Hash(), b->Hash()) << "step " << step;
    for (int32_t i = 0; i < kEffectPoolSize; ++i)
      ASSERT_EQ(a->slots[i].GetOwnVisible(), b->slots[i].GetOwnVisible()) << "step " << step << " slot " << i;
  }
  for (int32_t tail : tails) EXPECT_GT(tail, 10);
}

}  // namespace
