/*
 * Turns the battle's message structs into byte arrays of fixed size and back. Nothing in the
 * buffer marks where a field begins, so each decoder must read the same widths in the same order
 * as its encoder writes them, and a change to one side needs the same change in the other. The
 * encoders take fields that are already scaled; NetScale16 and NetScale8 do that conversion
 * beforehand. Texts are cut to their field and terminated when written and again when read.
 */
#include "battle/world/NetworkRecords.h"

#include <cmath>
#include <cstring>

#include "platform/system/Bytes.h"

namespace {

template <class T>
T Saturate(float value, float factor, float lo, float hi) {
  const float v = value * factor;
  // NaN fails both comparisons below and would reach the cast. The bounds are also tested before
  // it, because converting a float that does not fit the integer type is undefined.
  if (std::isnan(v)) return 0;
  if (v >= hi) return static_cast<T>(hi);
  if (v <= lo) return static_cast<T>(lo);
  return static_cast<T>(std::trunc(v));
}

void PutVector(platform::ByteWriter& w, const platform::Vector3& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
}
platform::Vector3 GetVector(platform::ByteReader& r) {
  platform::Vector3 v;
  v.x = r.F32();
  v.y = r.F32();
  v.z = r.F32();
  return v;
}
void PutI16s(platform::ByteWriter& w, const int16_t* v, int n) {
  for (int i = 0; i < n; ++i) w.I16(v[i]);
}
void GetI16s(platform::ByteReader& r, int16_t* v, int n) {
  for (int i = 0; i < n; ++i) v[i] = r.I16();
}
void PutText(platform::ByteWriter& w, const char* text, size_t size) {
  // The size must be 1 to 64. All size bytes are copied, whatever follows the terminator included,
  // and the last is then zeroed: an 18-byte name keeps at most 17 characters.
  char buf[64] = {};
  std::memcpy(buf, text, size);
  buf[size - 1] = 0;
  w.Bytes(buf, size);
}
void GetText(platform::ByteReader& r, char* text, size_t size) {
  r.Bytes(text, size);
  // The sender's bytes may hold no terminator, so one is set here too.
  text[size - 1] = 0;
}

}  // namespace

// With a factor of 1000, 1.5 becomes 1500 and 40 is held at 32767.
int16_t NetScale16(float value, float factor) { return Saturate<int16_t>(value, factor, -32768.0f, 32767.0f); }
int8_t NetScale8(float value, float factor) { return Saturate<int8_t>(value, factor, -128.0f, 127.0f); }

void EncodeUnitState(const NetUnitState& s, uint8_t out[kNetStateSize]) {
  platform::ByteWriter w(out, kNetStateSize);
  w.I32(s.id);
  w.I32(s.targetId);
  w.I32(s.parentId);
  w.U16(s.frame);
  w.I16(s.state);
  w.I16(s.flags);
  w.I16(s.definition);
  PutVector(w, s.position);
  PutI16s(w, s.rotation, 3);
  PutI16s(w, s.direction, 3);
  PutI16s(w, s.motion, 3);
  PutI16s(w, s.scale, 3);
  // A control of -100 travels as the byte 156, and the cast in the decoder turns it back.
  for (int8_t c : s.controls) w.U8(static_cast<uint8_t>(c));
  w.I16(s.speed);
  PutText(w, s.name, kNetNameSize);
}

void DecodeUnitState(const uint8_t in[kNetStateSize], NetUnitState* s) {
  platform::ByteReader r(in, kNetStateSize);
  s->id = r.I32();
  s->targetId = r.I32();
  s->parentId = r.I32();
  s->frame = r.U16();
  s->state = r.I16();
  s->flags = r.I16();
  s->definition = r.I16();
  s->position = GetVector(r);
  GetI16s(r, s->rotation, 3);
  GetI16s(r, s->direction, 3);
  GetI16s(r, s->motion, 3);
  GetI16s(r, s->scale, 3);
  for (int8_t& c : s->controls) c = static_cast<int8_t>(r.U8());
  s->speed = r.I16();
  GetText(r, s->name, kNetNameSize);
}

void EncodeSpriteObject(const NetSpriteObject& s, uint8_t out[kNetSpriteSize]) {
  platform::ByteWriter w(out, kNetSpriteSize);
  w.I32(s.id);
  w.I32(s.parentId);
  w.I16(s.flags);
  w.I16(s.definition);
  PutVector(w, s.position);
  PutI16s(w, s.rotation, 3);
  PutI16s(w, s.scale, 3);
  PutText(w, s.name, kNetSpriteNameSize);
  // The text has a fixed width, so the rectangle starts at byte 52 and the colour at byte 60
  // whatever the name's length.
  PutI16s(w, s.rect, 4);
  PutI16s(w, s.colour, 4);
}

void DecodeSpriteObject(const uint8_t in[kNetSpriteSize], NetSpriteObject* s) {
  platform::ByteReader r(in, kNetSpriteSize);
  s->id = r.I32();
  s->parentId = r.I32();
  s->flags = r.I16();
  s->definition = r.I16();
  s->position = GetVector(r);
  GetI16s(r, s->rotation, 3);
  GetI16s(r, s->scale, 3);
  GetText(r, s->name, kNetSpriteNameSize);
  GetI16s(r, s->rect, 4);
  GetI16s(r, s->colour, 4);
}

void EncodeDamage(const NetDamage& d, uint8_t out[kNetDamageSize]) {
  platform::ByteWriter w(out, kNetDamageSize);
  w.I32(d.unitId);
  w.I32(d.attackerId);
  w.I16(d.damage);
  w.I16(d.weapon);
}

void DecodeDamage(const uint8_t in[kNetDamageSize], NetDamage* d) {
  platform::ByteReader r(in, kNetDamageSize);
  d->unitId = r.I32();
  d->attackerId = r.I32();
  d->damage = r.I16();
  d->weapon = r.I16();
}

void EncodeKill(const NetKill& k, uint8_t out[kNetKillSize]) {
  platform::ByteWriter w(out, kNetKillSize);
  w.I32(k.victimId);
  w.I32(k.killerId);
  w.I16(k.weapon);
  // Fills the record to its 12 bytes; DecodeKill leaves these two unread.
  w.U16(0);
}

void DecodeKill(const uint8_t in[kNetKillSize], NetKill* k) {
  platform::ByteReader r(in, kNetKillSize);
  k->victimId = r.I32();
  k->killerId = r.I32();
  k->weapon = r.I16();
}

void DecodeNotice(const uint8_t in[kNetNoticeSize], NetNotice* n) {
  // Reads 128 bytes from the input regardless of where the texts end.
  std::memcpy(n->first, in, 64);
  std::memcpy(n->second, in + 64, 64);
  n->first[63] = 0;
  n->second[63] = 0;
}
