#pragma once
// The world hash: 64-bit FNV-1a over a canonical serialisation of the world's state (floats as
// their bits, every NaN as one, pointers as pool indices). Two runs of the same battle give the
// same hashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/math/Math.h"

class CUnit;
class CEffect;

class CWorldHash {
 public:
  void Bytes(const void* data, size_t size);
  void I32(int32_t value);
  void U32(uint32_t value);
  void I16(int16_t value);
  void F32(float value);
  void Vec3(const platform::Vector3& value);
  // Pool indices, -1 for none or a pointer outside the pool.
  void UnitRef(const CUnit* unit);
  void EffectRef(const CEffect* effect);
  uint64_t Value() const { return value_; }
  // With a dump text, every value hashed is also written there, each section on its own line.
  void SetDump(std::string* text) { dump_ = text; }
  void Section(const char* name, int32_t index = -1);

 private:
  void Note(const char* format, ...);

  uint64_t value_ = 14695981039346656037ull;
  std::string* dump_ = nullptr;
};

uint64_t WorldHash();
// The same serialisation as text: one line per section (the generator, each unit slot, the
// effects, the step machine, the replay cursor), for finding where two runs part.
uint64_t WorldHashDump(std::string& text);
