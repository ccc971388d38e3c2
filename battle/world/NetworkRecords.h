#pragma once
// The records of the battle's state, sprite, damage, kill, removal and notice messages,
// written and read field by field, little-endian, with the wire's fixed-point scalings.
#include <cstddef>
#include <cstdint>

#include "platform/math/Math.h"

class CUnit;
class CWorldHash;

// Battle message types.
enum : int32_t {
  kNetUnitStates = 11,
  kNetLaunch = 12,
  kNetAttachedLaunch = 14,
  kNetSpriteObjects = 15,
  kNetDamage = 20,
  kNetKill = 21,
  kNetUnitRemoved = 22,
  kNetJoined = 23,
  kNetLeft = 24,
  kNetServerNotice = 99,
};
// Session messages the battle sends besides.
enum : int32_t {
  kNetSessionPoints = -8,
  kNetSessionInBattle = -16,
  kNetSessionLogText = -17,
};
constexpr int32_t kNetMask = 3;
constexpr int32_t kNetRecordsPerMessage = 10;

constexpr int32_t kNetStateSize = 80;
constexpr int32_t kNetSpriteSize = 68;
constexpr int32_t kNetDamageSize = 12;
constexpr int32_t kNetKillSize = 12;
constexpr int32_t kNetRemovedSize = 4;
constexpr int32_t kNetNoticeSize = 128;
constexpr int32_t kNetLogTextSize = 128;
constexpr int32_t kNetNameSize = 18;
constexpr int32_t kNetSpriteNameSize = 16;

// Type 11: one unit's state, the scaled fields as they travel.
struct NetUnitState {
  int32_t id;
  int32_t targetId;
  int32_t parentId;
  uint16_t frame;
  int16_t state;
  int16_t flags;
  int16_t definition;
  platform::Vector3 position;
  int16_t rotation[3];   // x 1000
  int16_t direction[3];  // x 1000
  int16_t motion[3];     // x 1000
  int16_t scale[3];      // x 100
  int8_t controls[4];    // roll, pitch, yaw, throttle x 100
  int16_t speed;         // x 1000
  char name[kNetNameSize];
};
static_assert(4 + 4 + 4 + 2 + 2 + 2 + 2 + 12 + 6 + 6 + 6 + 6 + 4 + 2 + kNetNameSize == kNetStateSize);

// Type 15: a sprite object.
struct NetSpriteObject {
  int32_t id;
  int32_t parentId;
  int16_t flags;
  int16_t definition;
  platform::Vector3 position;
  int16_t rotation[3];  // x 1000
  int16_t scale[3];     // x 100
  char name[kNetSpriteNameSize];
  int16_t rect[4];
  int16_t colour[4];
};
static_assert(4 + 4 + 2 + 2 + 12 + 6 + 6 + kNetSpriteNameSize + 8 + 8 == kNetSpriteSize);

struct NetDamage {
  int32_t unitId;
  int32_t attackerId;
  int16_t damage;
  int16_t weapon;
};
static_assert(4 + 4 + 2 + 2 == kNetDamageSize);

struct NetKill {
  int32_t victimId;
  int32_t killerId;  // -1: the victim left the area
  int16_t weapon;
};
static_assert(4 + 4 + 2 + 2 == kNetKillSize);

// Type 99: two texts at offsets 0 and 64.
struct NetNotice {
  char first[64];
  char second[64];
};
static_assert(sizeof(NetNotice) == kNetNoticeSize);

// Scalings: saturated to the field, truncated toward zero; NaN travels as 0.
int16_t NetScale16(float value, float factor);
int8_t NetScale8(float value, float factor);

void EncodeUnitState(const NetUnitState& r, uint8_t out[kNetStateSize]);
// Every decode forces a NUL into the texts.
void DecodeUnitState(const uint8_t in[kNetStateSize], NetUnitState* r);
void EncodeSpriteObject(const NetSpriteObject& r, uint8_t out[kNetSpriteSize]);
void DecodeSpriteObject(const uint8_t in[kNetSpriteSize], NetSpriteObject* r);
void EncodeDamage(const NetDamage& r, uint8_t out[kNetDamageSize]);
void DecodeDamage(const uint8_t in[kNetDamageSize], NetDamage* r);
void EncodeKill(const NetKill& r, uint8_t out[kNetKillSize]);
void DecodeKill(const uint8_t in[kNetKillSize], NetKill* r);
void DecodeNotice(const uint8_t in[kNetNoticeSize], NetNotice* r);

// The points transfer of a kill (receiving member, 255 for nobody; giving member); false when
// the kill moves no points.
bool KillPoints(int32_t victimId, int32_t killerId, uint8_t out[2]);
// The text for the server's log; its length, 0 when the kill has none.
int32_t KillLogText(int32_t victimId, int32_t killerId, char* out, size_t cap);

// Network ids: owner << 16 | serial.
inline int32_t NetOwner(int32_t id) { return id >> 16; }
inline int32_t NetSerial(int32_t id) { return id & 0xFFFF; }
// An id a record may carry: 0 or more, owner 0..19. The whole 16-bit serial is accepted: serials
// count every unit a member makes, shells included, and a long game passes 4096 in minutes.
inline bool NetIdValid(int32_t id) { return id >= 0 && NetOwner(id) < 20; }

// Network ids to pool slots for the receive path: the answer of a scan of the pool in slot
// order (the lowest slot in use with the id). Built at the start of each drain; entries that
// a release or a new id made stale are caught when read and answered by the scan.
class CNetworkIdIndex {
 public:
  static constexpr int32_t kEntries = 16384;  // a power of two, four times the pool
  void Rebuild();
  CUnit* Find(int32_t id);
  // After the unit's networkId was set by the receive path.
  void Note(CUnit* unit);
  // The drain is over: lookups scan until the next build.
  void Stop() { live_ = false; }
  // Off: every lookup scans (the baseline the index is measured against).
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }

 private:
  static constexpr int16_t kAbsent = -1;   // no unit has the id
  static constexpr int16_t kUnknown = -2;  // the scan answers
  int32_t Probe(int32_t id) const;
  void Store(int32_t id, int32_t slot);
  void CatchUp();

  int32_t ids_[kEntries];
  int16_t slots_[kEntries];
  int32_t used_ = 0;
  int32_t builtSerial_ = 0;
  int32_t builtCount_ = 0;
  bool live_ = false;
  bool enabled_ = true;
};
extern CNetworkIdIndex g_NetworkIdIndex;

// The pool's lowest slot in use with the id, by a plain scan.
CUnit* ScanNetworkUnit(int32_t id);

// The world hash's network section: empty outside network games.
void HashNetworkState(CWorldHash* hash);
