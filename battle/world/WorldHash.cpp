#include "battle/world/WorldHash.h"

#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "battle/effects/Effects.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "battle/world/NetworkRecords.h"
#include "engine/archive/Random.h"
#include "platform/math/DetMath.h"

void CWorldHash::Note(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *dump_ += text;
}

void CWorldHash::Section(const char* name, int32_t index) {
  if (!dump_) return;
  if (!dump_->empty()) *dump_ += '\n';
  *dump_ += name;
  if (index >= 0) Note(" %d", index);
  *dump_ += ':';
}

void CWorldHash::Bytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    value_ ^= p[i];
    value_ *= 1099511628211ull;
  }
}

void CWorldHash::U32(uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  Bytes(b, 4);
  if (dump_) Note(" %u", value);
}

void CWorldHash::I32(int32_t value) {
  std::string* dump = dump_;
  dump_ = nullptr;
  U32(static_cast<uint32_t>(value));
  dump_ = dump;
  if (dump_) Note(" %d", value);
}

void CWorldHash::I16(int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Bytes(b, 2);
  if (dump_) Note(" %d", value);
}

void CWorldHash::F32(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  // A NaN's sign and payload depend on the processor that made it (x86-64 sets the sign of the
  // NaN it makes, ARM64 does not), so every NaN hashes as the one the math module returns.
  if ((bits & 0x7fffffffu) > 0x7f800000u) bits = std::bit_cast<uint32_t>(platform::det::kNaN);
  std::string* dump = dump_;
  dump_ = nullptr;
  U32(bits);
  dump_ = dump;
  // Bits and value: two floats that print alike may still differ.
  if (dump_) Note(" %.9g/%08x", static_cast<double>(std::bit_cast<float>(bits)), bits);
}

void CWorldHash::Vec3(const platform::Vector3& value) {
  F32(value.x);
  F32(value.y);
  F32(value.z);
}

void CWorldHash::UnitRef(const CUnit* unit) {
  const CUnit* base = g_BattlePart.units;
  I32(unit && unit >= base && unit < base + kUnitPoolSize ? static_cast<int32_t>(unit - base) : -1);
}

void CWorldHash::EffectRef(const CEffect* effect) {
  const CEffect* base = g_BattlePart.effects;
  I32(effect && effect >= base && effect < base + kEffectPoolSize ? static_cast<int32_t>(effect - base) : -1);
}

namespace {

uint64_t HashWorld(CWorldHash& hash) {
  CBattlePart& b = g_BattlePart;
  hash.Section("random");
  hash.U32(vke::GetRandState());

  // Units: every slot below the count, so a released slot hashes as what it holds now.
  hash.Section("units");
  hash.I32(b.unitCount);
  for (int32_t i = 0; i < b.unitCount && i < kUnitPoolSize; ++i) {
    hash.Section("unit", i);
    b.units[i].HashState(&hash);
  }

  hash.Section("effects");
  HashEffects(&hash, b.effects);

  // The step machine and the mission's counters; the camera, the random table of the camera,
  // the flames, the weather and the HUD's display follow the view and stay out.
  hash.Section("steps");
  const int32_t words[] = {b.step,      b.stepFrame, b.fadeLevel,     b.fadeStep,  b.fadeTarget,  b.endCode,
                           b.eventMode, b.timeLimit, b.elapsedFrames, b.unitCount, b.effectCursor};
  for (int32_t w : words) hash.I32(w);
  hash.Section("statistics");
  for (int32_t c : b.statistics.counters) hash.I32(c);
  hash.Bytes(b.killsByDefinition, sizeof b.killsByDefinition);

  // Frames recorded while flying, or played back in a replay: the same count at each step.
  hash.Section("replay");
  hash.I32(b.replayPlayback ? g_Replay.PlayPosition() : g_Replay.FrameCount());

  // Script: threads, variables and counters.
  hash.Section("script");
  b.script.HashState(&hash);

  HashNetworkState(&hash);

  // Sections of the later parts of the world follow here, each under its own name.
  return hash.Value();
}

}  // namespace

uint64_t WorldHash() {
  CWorldHash hash;
  return HashWorld(hash);
}

uint64_t WorldHashDump(std::string& text) {
  text.clear();
  CWorldHash hash;
  hash.SetDump(&text);
  uint64_t value = HashWorld(hash);
  text += '\n';
  return value;
}
