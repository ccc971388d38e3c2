#include "battle/effects/Effects.h"

#include <cmath>
#include <cstring>

#include "battle/data/Mission.h"
#include "battle/world/BattlePart.h"
#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "engine/graphics/Geometry.h"
#include "engine/graphics/Graphics.h"
#include "engine/log/LogSystem.h"

using platform::Vector3;

CEffectOccupancy g_EffectOccupancy;
CWeather g_Weather;
static_assert(CEffectOccupancy::kSlots == kEffectPoolSize, "one bit per pool slot");

namespace {

int32_t InUse(const CObject3D* node) { return node->GetSpriteTexture() || node->GetMesh() ? 1 : 0; }

int32_t Alpha(const CObject3D* node) {
  int32_t a = 0;
  node->GetColor(nullptr, nullptr, nullptr, &a);
  return a;
}

int32_t Grey(const CObject3D* node) {
  int32_t b = 0;
  node->GetColor(nullptr, nullptr, &b, nullptr);
  return b;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Alpha fades by step; released at 0.
void FadeAlpha(CEffect* e, int32_t step) {
  int32_t a = Alpha(e) - step;
  if (a < 0) a = 0;
  e->SetColor(-1, -1, -1, a);
  if (a == 0) e->Reset();
}

// Grey rises by 2 until age 40, then falls by 2, within 0..128; released at 0.
void FadeGrey(CEffect* e) {
  int32_t g = Clamp(Grey(e) + (e->userCounter < 40 ? 2 : -2), 0, 128);
  e->SetColor(g, g, g, -1);
  if (g == 0) e->Reset();
}

void StepSmoke(CEffect* e) {
  if (e->effectParam > 0) {
    --e->effectParam;
    e->SetVisible(0);
    return;
  }
  e->SetVisible(1);
  Vector3 d = e->GetDirection(), v, p = e->GetPosition();
  platform::Vec3Scale(&v, &d, e->GetSpeed());
  float length = platform::Vec3Length(&v);
  e->SetSpeed(length * 0.95f);
  platform::Vec3Normalize(&d, &v);
  e->SetDirection(d.x, d.y, d.z);
  e->SetPosition(p.x + d.x * length, p.y + d.y * length, p.z + d.z * length);
  if (e->effectType == 3)
    FadeAlpha(e, 4);
  else
    FadeGrey(e);
}

void StepDebris(CEffect* e) {
  Vector3 d = e->GetDirection(), p = e->GetPosition();
  d = {d.x * 0.9f, d.y * 0.9f + 0.015f, d.z * 0.9f};
  e->SetDirection(d.x, d.y, d.z);
  e->SetPosition(p.x + d.x, p.y + d.y, p.z + d.z);
  if (e->effectType == 5)
    FadeAlpha(e, 3);
  else
    FadeGrey(e);
}

// Saturating float to int: NaN gives 0.
int32_t ToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

const EnvironmentRecord* MissionEnvironment() {
  int32_t m = g_BattlePart.missionIndex;
  if (m < 0 || m >= kMissionSlotCount) return nullptr;
  return &g_MissionSlots[m].environment;
}

void CameraFromDevice(Vector3* eye, Vector3* direction) {
  g_Graphics.GetCameraPosition(eye);
  g_Graphics.GetCameraDirection(direction);
}

// Type 8: 0 when the element is not drawn.
int32_t PlaceSunSprite(CEffect* e, const Vector3* viewDirection) {
  const EnvironmentRecord* env = MissionEnvironment();
  if (!env || (env->kind != 0 && env->kind != 7)) return 0;
  Vector3 t{-env->lightDirection.x, -env->lightDirection.y, -env->lightDirection.z};
  if (t.y < 0) return 0;
  if (!(platform::Vec3LengthSq(&t) > 0)) {
    static int32_t logged = 0;
    if (!logged) g_Log.Write("sun: the light direction is zero, no sun is drawn\n", 0);
    logged = 1;
    return 0;
  }
  Vector3 eye, c;
  CameraFromDevice(&eye, &c);
  if (viewDirection) c = *viewDirection;
  if (e->userId == 0) {
    Vector3 r;
    VectorsToAngles(&r, &t, nullptr);
    e->SetRotation(r.x, r.y, r.z);
    e->SetPosition(eye.x, eye.y, eye.z);
    return 1;
  }
  platform::Vec3Normalize(&t, &t);
  platform::Vec3Normalize(&c, &c);
  if (platform::Vec3Dot(&t, &c) <= 0.5f) return 0;
  Vector3 gap;
  platform::Vec3Subtract(&gap, &t, &c);
  int32_t alpha = ToInt(255.0f * std::exp(-2.0f * platform::Vec3Length(&gap))) - 32;
  e->SetColor(-1, -1, -1, alpha < 0 ? 0 : alpha);
  Vector3 s;
  g_Graphics.ProjectPoint(&s, eye.x + t.x, eye.y + t.y, eye.z + t.z);
  float k = static_cast<float>(e->effectParam) * 0.01f;
  s.x *= k;
  s.y *= k;
  e->SetPosition(320.0f * (s.x + 1.0f), 240.0f - 240.0f * s.y, 0);
  return 1;
}

void PlaceGlow(CEffect* e, const Vector3* viewDirection) {
  Vector3 eye, c;
  CameraFromDevice(&eye, &c);
  if (viewDirection) c = *viewDirection;
  // A glow that lost its parent keeps its own heading.
  CObject3D* parent = e->GetParent();
  Vector3 d = parent ? parent->GetDirection() : e->GetDirection();
  float g = (platform::Vec3Dot(&d, &c) + 1.0f) / 2.0f;
  Vector3 p = e->GetWorldPosition(), gap;
  platform::Vec3Subtract(&gap, &eye, &p);
  float l = platform::Vec3Length(&gap);
  if (l < 80)
    g = g * (l - 10) * 0.014285714f;
  else if (l > 400)
    g = g * (500 - l) * 0.01f;
  float s = (l + 100) * 0.0002f * g_Graphics.GetFov();
  e->SetScale(s, s, s);
  e->SetColor(-1, -1, -1, Clamp(ToInt((g > 0 ? g : 0) * 160.0f), 0, 255));
}

// std::floor for a finite value, inline: the weather wraps most of its particles each step
// the camera flies.
float Floor(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;  // whole already
  float t = static_cast<float>(static_cast<int32_t>(x));
  if (t == x) return x;  // keeps the sign of a zero
  return t > x ? t - 1.0f : t;
}

// Wraps one component of d into -2..2 in steps of 4.
float WrapBox(float d) {
  if (d >= -2.0f && d < 2.0f) return d;
  float w = d - 4.0f * Floor((d + 2.0f) * 0.25f);
  if (w >= 2.0f) w -= 4.0f;
  if (w < -2.0f) w += 4.0f;
  // Huge values lose the fraction; any point of the box will do.
  return w >= -2.0f && w < 2.0f ? w : 0.0f;
}

// Every weather particle of a step reads the same camera record: the values that depend on it
// alone are computed once and reused while its bits stay the same (bit for bit what each
// particle would compute itself).
float WrapDistance(float viewAngle) {
  static uint32_t lastBits = 0;
  static float last = 0;
  static bool have = false;
  uint32_t bits;
  std::memcpy(&bits, &viewAngle, sizeof bits);
  if (!have || bits != lastBits) {
    last = 3.0f / std::tan(viewAngle);
    lastBits = bits;
    have = true;
  }
  return last;
}

void LeanAngles(Vector3* angles, const Vector3& lean) {
  static Vector3 lastLean{}, lastAngles{};
  static bool have = false;
  if (!have || std::memcmp(&lean, &lastLean, sizeof lean) != 0) {
    VectorsToAngles(&lastAngles, &lean, nullptr);
    lastLean = lean;
    have = true;
  }
  *angles = lastAngles;
}

// The centre of the box the weather lives in; 0 when it is not finite, and the particles then
// stay where they are.
int32_t BoxCentre(Vector3* c, const CameraRecord* camera) {
  float k = WrapDistance(camera->viewAngle);
  *c = {camera->position.x + camera->direction.x * k, camera->position.y + camera->direction.y * k,
        camera->position.z + camera->direction.z * k};
  return std::isfinite(c->x) && std::isfinite(c->y) && std::isfinite(c->z) ? 1 : 0;
}

// Outside the sphere of radius 2 round the centre a particle moves into the box. Inline, like
// the falls: the step runs them on every particle.
[[gnu::always_inline]] inline void WrapAround(Vector3* p, const Vector3& c) {
  Vector3 d{c.x - p->x, c.y - p->y, c.z - p->z};
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) {
    *p = c;
    return;
  }
  // |d| > 2 on the square where the root cannot round to 2.
  float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
  if (!(lengthSq > 4.0f)) return;
  if (lengthSq < 4.001f && !(std::sqrt(lengthSq) > 2.0f)) return;
  d = {WrapBox(d.x), WrapBox(d.y), WrapBox(d.z)};
  *p = {c.x - d.x, c.y - d.y, c.z - d.z};
}

[[gnu::always_inline]] inline void FallRain(Vector3* p) { p->y = p->y - 0.1f; }

void PoseRain(CObject3D* particle, const Vector3& motion) {
  Vector3 lean{motion.x, motion.y + 0.1f, motion.z}, r;
  LeanAngles(&r, lean);
  particle->SetRotation(r.x, r.y, r.z);
}

// The two draws, z first; drift gets (dx, dz).
[[gnu::always_inline]] inline void FallSnow(Vector3* p, float* drift) {
  float dz = static_cast<float>(vke::rand() % 40 - 20) * 0.0001f;
  float dx = static_cast<float>(vke::rand() % 40 - 20) * 0.0001f;
  *p = {p->x + dx, p->y - 0.015f, p->z + dz};
  drift[0] = dx;
  drift[1] = dz;
}

void PoseSnow(CObject3D* particle, const float* drift, const Vector3& motion) {
  Vector3 lean{motion.x + drift[0], motion.y - 0.015f, motion.z + drift[1]}, r;
  VectorsToAngles(&r, &lean, nullptr);
  particle->SetRotation(r.x, r.y, r.z);
  particle->SetScale(0.01f, 0.01f, platform::Vec3Length(&lean) * 0.1f + 0.015f);
}

}  // namespace

int32_t UpdateEffect(CEffect* e) {
  if (!InUse(e)) return -1;
  switch (e->effectType) {
    case 0: FadeAlpha(e, 2); break;
    case 1: FadeAlpha(e, 3); break;
    case 3:
    case 4: StepSmoke(e); break;
    case 5:
    case 6: StepDebris(e); break;
    case 9: {
      CObject3D* parent = e->GetParent();
      if (parent && e->userCounter > 2 && !parent->IsVisible()) e->Reset();
      break;
    }
    case 11: FadeAlpha(e, 64); break;
    case 12:
      if (e->GetParent()) {
        int64_t a = 255 - 48 * static_cast<int64_t>(e->userCounter);
        if (a < 0)
          e->Reset();
        else
          e->SetColor(-1, -1, -1, static_cast<int32_t>(a));
      }
      break;
    case 13: {
      int32_t age = Clamp(e->userCounter, 0, 1000);
      int32_t a = Clamp(80 - 3 * age, 0, 80);
      e->SetColor(-1, -1, -1, a);
      float s = 0.05f * static_cast<float>(e->userCounter);
      e->SetScale(s, s, 1);
      if (a == 0) e->Reset();
      break;
    }
    case 14: {
      int32_t age = Clamp(e->userCounter, 0, 1000);
      int32_t a = Clamp(300 - 30 * age, 0, 255);
      e->SetColor(-1, -1, -1, a);
      if (a == 0) e->Reset();
      break;
    }
    default: break;
  }
  ++e->userCounter;
  return 0;
}

int32_t DrawSpecialSprite(CEffect* e, const Vector3* viewDirection, const Vector3* cameraRotation) {
  if (!InUse(e)) return -1;
  Vector3 rotation{};
  if (cameraRotation) {
    rotation = *cameraRotation;
  } else {
    Vector3 eye, c;
    CameraFromDevice(&eye, &c);
    if (viewDirection) c = *viewDirection;
    VectorsToAngles(&rotation, &c, nullptr);
  }
  switch (e->effectType) {
    case 8:
      if (!PlaceSunSprite(e, viewDirection)) return 0;
      break;
    case 9: PlaceGlow(e, viewDirection); break;
    case 13:
      // A ring made with a hit normal keeps facing along it.
      if (e->effectParam == 0) e->SetRotation(rotation.x, rotation.y, rotation.z);
      break;
    case 3:
    case 4:
    case 5:
    case 6: e->SetRotation(rotation.x, rotation.y, rotation.z); break;
    case 14: e->SetRotation(0, rotation.y, 0); break;
    default: break;
  }
  e->Draw();
  return 0;
}

void UpdateRain(CObject3D* particle, const CameraRecord* camera) {
  Vector3 p = particle->GetPosition(), c;
  FallRain(&p);
  PoseRain(particle, camera->motion);
  if (BoxCentre(&c, camera)) WrapAround(&p, c);
  particle->SetPosition(p.x, p.y, p.z);
}

void UpdateSnow(CObject3D* particle, const CameraRecord* camera) {
  Vector3 p = particle->GetPosition(), c;
  float drift[2];
  FallSnow(&p, drift);
  PoseSnow(particle, drift, camera->motion);
  if (BoxCentre(&c, camera)) WrapAround(&p, c);
  particle->SetPosition(p.x, p.y, p.z);
}

namespace {

// Four particles' components at once; each lane computes what WrapAround computes for one.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Float4 Splat(float v) { return Float4{v, v, v, v}; }

[[gnu::always_inline]] inline Float4 Floor4(Float4 x) {
  Int4 small = x < Splat(8388608.0f) && x > Splat(-8388608.0f);
  Float4 t = __builtin_convertvector(__builtin_convertvector(small ? x : Splat(0), Int4), Float4);
  Float4 r = t == x ? x : (t > x ? t - Splat(1) : t);
  return small ? r : x;
}

[[gnu::always_inline]] inline Float4 WrapBox4(Float4 d) {
  Float4 w = d - Splat(4) * Floor4((d + Splat(2)) * Splat(0.25f));
  w = w >= Splat(2) ? w - Splat(4) : w;
  w = w < Splat(-2) ? w + Splat(4) : w;
  w = w >= Splat(-2) && w < Splat(2) ? w : Splat(0);
  return d >= Splat(-2) && d < Splat(2) ? d : w;
}

// WrapBox4 of d where every lane lies in [-6, 6): there the floor is -1, 0 or 1 and each of
// WrapBox4's sums is exact, so one step of 4 either way gives the same bits.
[[gnu::always_inline]] inline Float4 WrapNearBox4(Float4 d) {
  return d >= Splat(2) ? d - Splat(4) : (d < Splat(-2) ? d + Splat(4) : d);
}

// Not finite lies near nowhere.
[[gnu::always_inline]] inline Int4 NearBox4(Float4 d) { return d >= Splat(-6) && d < Splat(6); }

// Whether every lane of a comparison's mask is set, or any.
[[gnu::always_inline]] inline bool All4(Int4 m) {
  uint64_t lo, hi;
  std::memcpy(&lo, &m, sizeof lo);
  std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
  return (lo & hi) == ~uint64_t{0};
}

[[gnu::always_inline]] inline bool Any4(Int4 m) {
  uint64_t lo, hi;
  std::memcpy(&lo, &m, sizeof lo);
  std::memcpy(&hi, reinterpret_cast<const char*>(&m) + sizeof lo, sizeof hi);
  return (lo | hi) != 0;
}

[[gnu::always_inline]] inline Int4 Finite4(Float4 v) {
  return v <= Splat(3.40282347e38f) && v >= Splat(-3.40282347e38f);
}

[[gnu::always_inline]] inline void WrapAround4(float* x, float* y, float* z, const Vector3& c) {
  Float4 px, py, pz;
  std::memcpy(&px, x, sizeof px);
  std::memcpy(&py, y, sizeof py);
  std::memcpy(&pz, z, sizeof pz);
  Float4 cx = Splat(c.x), cy = Splat(c.y), cz = Splat(c.z);
  Float4 dx = cx - px, dy = cy - py, dz = cz - pz;
  Float4 lengthSq = dx * dx + dy * dy + dz * dz;
  // |d| > 2 on the square; just above 4 the root may still round to 2.
  Int4 out = lengthSq > Splat(4);
  Int4 edge = out & (lengthSq < Splat(4.001f));
  if (Any4(edge))
    for (int k = 0; k < 4; ++k)
      if (edge[k]) out[k] = std::sqrt(lengthSq[k]) > 2.0f ? -1 : 0;
  // Particles drift a little each step: nearly always all twelve components lie near the box.
  if (All4(NearBox4(dx) & NearBox4(dy) & NearBox4(dz))) {
    px = out ? cx - WrapNearBox4(dx) : px;
    py = out ? cy - WrapNearBox4(dy) : py;
    pz = out ? cz - WrapNearBox4(dz) : pz;
  } else {
    Int4 finite = Finite4(dx) && Finite4(dy) && Finite4(dz);
    px = finite ? (out ? cx - WrapBox4(dx) : px) : cx;
    py = finite ? (out ? cy - WrapBox4(dy) : py) : cy;
    pz = finite ? (out ? cz - WrapBox4(dz) : pz) : cz;
  }
  std::memcpy(x, &px, sizeof px);
  std::memcpy(y, &py, sizeof py);
  std::memcpy(z, &pz, sizeof pz);
}

}  // namespace

void CWeather::Clear() {
  pending_ = 0;
  loaded_ = 0;
}

void CWeather::Step(int32_t kind, const CObject3D* particles, const CameraRecord* camera) {
  static_assert(kParticles % 4 == 0);
  if (kind != 3 && kind != 4) return;
  if (!loaded_)
    for (int32_t i = 0; i < kParticles; ++i) {
      Vector3 p = particles[i].GetPosition();
      x_[i] = p.x;
      y_[i] = p.y;
      z_[i] = p.z;
    }
  loaded_ = 1;
  if (kind == 3) {
    for (int32_t i = 0; i < kParticles; ++i) y_[i] = y_[i] - 0.1f;
  } else {
    // The draws in the particles' order, z first, then the moves.
    for (int32_t i = 0; i < kParticles; ++i) {
      dz_[i] = static_cast<float>(vke::rand() % 40 - 20) * 0.0001f;
      dx_[i] = static_cast<float>(vke::rand() % 40 - 20) * 0.0001f;
    }
    for (int32_t i = 0; i < kParticles; ++i) {
      x_[i] = x_[i] + dx_[i];
      y_[i] = y_[i] - 0.015f;
      z_[i] = z_[i] + dz_[i];
    }
  }
  Vector3 c;
  if (BoxCentre(&c, camera))
    for (int32_t i = 0; i < kParticles; i += 4) WrapAround4(&x_[i], &y_[i], &z_[i], c);
  motion_ = camera->motion;
  pending_ = kind;
}

void CWeather::LayOut(CObject3D* particles) {
  if (pending_ != 3 && pending_ != 4) return;
  for (int32_t i = 0; i < kParticles; ++i) {
    particles[i].SetPosition(x_[i], y_[i], z_[i]);
    if (pending_ == 3) {
      PoseRain(&particles[i], motion_);
    } else {
      const float drift[2] = {dx_[i], dz_[i]};
      PoseSnow(&particles[i], drift, motion_);
    }
  }
  pending_ = 0;
}

void CEffectOccupancy::Mark(int32_t index) {
  if (index >= 0 && index < kSlots) words_[index >> 6] |= uint64_t{1} << (index & 63);
}

void CEffectOccupancy::Clear() {
  for (uint64_t& w : words_) w = 0;
  lastCursor_ = 0;
  full_ = 0;
}

void CEffectOccupancy::StepPool(CEffect* pool, int32_t cursor) {
  if (cursor < 0 || cursor >= kSlots) cursor = 0;
  // From the cursor at the last step round to the cursor now, both included: AllocEffect
  // leaves the cursor on the slot it recycles when the pool is full.
  for (int32_t i = lastCursor_;; i = (i + 1) % kSlots) {
    if (InUse(&pool[i])) Mark(i);
    if (i == cursor) break;
  }
  lastCursor_ = cursor;
  for (int32_t w = 0; w < kWords; ++w) {
    uint64_t bits = words_[w];
    while (bits) {
      int32_t b = __builtin_ctzll(bits);
      bits &= bits - 1;
      int32_t i = w * 64 + b;
      UpdateEffect(&pool[i]);
      if (!InUse(&pool[i])) {
        words_[w] &= ~(uint64_t{1} << b);
        full_ = 0;
      }
    }
  }
}

int32_t CEffectOccupancy::Covers(const CEffect* pool, int32_t cursor) const {
  if (cursor < 0 || cursor >= kSlots) cursor = 0;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (!InUse(&pool[i]) || Marked(i)) continue;
    int32_t span = (cursor - lastCursor_ + kSlots) % kSlots;
    if ((i - lastCursor_ + kSlots) % kSlots > span) return 0;
  }
  return 1;
}

void HashEffects(CWorldHash* hash, CEffect* pool) {
  for (int32_t i = 0; i < kEffectPoolSize; ++i) {
    CEffect& e = pool[i];
    if (!InUse(&e)) continue;
    hash->I32(i);
    hash->I32(e.effectType);
    hash->I32(e.effectParam);
    hash->I32(e.userCounter);
    hash->Vec3(e.GetPosition());
    Vector3 d = e.GetParent() ? Vector3{} : e.GetDirection();
    hash->Vec3(d);
    hash->F32(e.GetSpeed());
    uint32_t colour = e.GetColor(nullptr, nullptr, nullptr, nullptr);
    if (e.effectType == 9) {
      hash->U32(colour & 0xFFFFFF);
    } else {
      hash->U32(colour);
      hash->Vec3(e.GetScale());
    }
  }
}
