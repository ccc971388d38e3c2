/*
 * Converts the settings and progress records between memory and their fixed-size file images. One
 * template per record lists its fields in file order, and the Writer and Reader adapters run that
 * same list in either direction, so encoding and decoding cannot drift apart. The load functions
 * fill a record the caller passes, while SaveRecord writes the globals g_Settings and
 * g_GameRecord. The id functions at the end treat the ownedIds array as a set in which 0 marks a
 * free slot.
 */
#include "engine/archive/Records.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/log/LogSystem.h"
#include "platform/system/Bytes.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

SettingsRecord g_Settings;
GameRecord g_GameRecord;

namespace {

// The order of the calls is the file layout, so a field moved, added or resized here shifts
// everything after it in existing files. Rec is const when encoding, which works because Writer
// takes values and Reader takes references.
template <class Io, class Rec>
void SettingsFields(Io& io, Rec& r) {
  io.u32(r.magic);
  io.i32(r.fullScreen);
  io.i16(r.screenWidth);
  io.i16(r.screenHeight);
  io.i32(r.groundTextureSize);
  io.i32(r.mapTextureSize);
  io.i32(r.battleView);
  io.i32(r.padDevice);
  io.i32(r.deadZoneStep);
  io.i32(r.stickSwap);
  io.i32(r.stickInvertH);
  io.i32(r.stickInvertV);
  io.i32(r.frameRate);
  io.i32(r.showFrameRate);
  io.i32(r.subtitles);
  io.i32(r.musicVolume);
  io.i32(r.effectVolume);
  io.i32(r.voiceVolume);
  io.i32(r.vibrationEffect);
  io.i32(r.reserved72);
  io.i32(r.vibrationStrength);
  io.i32(r.hitEffect);
  io.i32(r.reserved84);
  io.i32(r.hitStrength);
  io.i32(r.padType);
  io.bytes(r.keyMap, sizeof r.keyMap);
  io.bytes(r.packageFile, sizeof r.packageFile);
  io.i16(r.networkOn);
  io.i16(r.networkFlag2);
  io.i32(r.networkPort);
  io.bytes(r.playerName, sizeof r.playerName);
  io.bytes(r.serverAddress, sizeof r.serverAddress);
  io.bytes(r.teamName, sizeof r.teamName);
  io.i32(r.reserved400);
}

template <class Io, class Rec>
void GameFields(Io& io, Rec& r) {
  io.i16(r.difficulty);
  io.i16(r.startMarker);
  io.i32(r.continueDifficulty);
  io.i32(r.continueMission);
  io.i32(r.lastAircraft);
  io.i32(r.lastMainWeapon);
  io.i32(r.lastSubWeapon);
  io.i32(r.lastCenterWeapon);
  io.i32(r.reserved28);
  io.bytes(r.cleared, sizeof r.cleared);
  io.bytes(r.oldOwned, sizeof r.oldOwned);
  io.i32(r.killsAir);
  io.i32(r.killsVehicle);
  io.i32(r.killsFacility);
  io.i32(r.reserved340);
  // 40 missions of 4 entries of 8 bytes take 1280 bytes, which carries the offset from 344 to
  // 1624, where reserved1624 follows.
  for (auto& mission : r.bestTimes)
    for (auto& t : mission) {
      io.i32(t.clearFrames);
      io.i32(t.perfectFrames);
    }
  io.i32(r.reserved1624);
  for (auto& id : r.ownedIds) io.u16(id);
}

struct Writer {
  platform::ByteWriter w;
  void u32(uint32_t v) { w.U32(v); }
  void i32(int32_t v) { w.I32(v); }
  void i16(int16_t v) { w.I16(v); }
  void u16(uint16_t v) { w.U16(v); }
  void bytes(const void* p, size_t n) { w.Bytes(p, n); }
};

struct Reader {
  platform::ByteReader r;
  void u32(uint32_t& v) { v = r.U32(); }
  void i32(int32_t& v) { v = r.I32(); }
  void i16(int16_t& v) { v = r.I16(); }
  void u16(uint16_t& v) { v = r.U16(); }
  void bytes(void* p, size_t n) { r.Bytes(p, n); }
};

// Overwrites the last byte, so text that filled its whole field in the file loses one byte but
// ends inside the array.
void Terminate(char* text, size_t size) { text[size - 1] = 0; }

}  // namespace

void EncodeSettings(const SettingsRecord& rec, uint8_t out[kSettingsRecordSize]) {
  Writer w{platform::ByteWriter(out, kSettingsRecordSize)};
  SettingsFields(w, rec);
}

void DecodeSettings(const uint8_t in[kSettingsRecordSize], SettingsRecord& rec) {
  Reader r{platform::ByteReader(in, kSettingsRecordSize)};
  SettingsFields(r, rec);
  Terminate(rec.packageFile, sizeof rec.packageFile);
  Terminate(rec.playerName, sizeof rec.playerName);
  Terminate(rec.serverAddress, sizeof rec.serverAddress);
  Terminate(rec.teamName, sizeof rec.teamName);
}

void EncodeGameRecord(const GameRecord& rec, uint8_t out[kGameRecordSize]) {
  Writer w{platform::ByteWriter(out, kGameRecordSize)};
  GameFields(w, rec);
}

void DecodeGameRecord(const uint8_t in[kGameRecordSize], GameRecord& rec) {
  Reader r{platform::ByteReader(in, kGameRecordSize)};
  GameFields(r, rec);
}

void SetDefaultSettings(SettingsRecord& rec) {
  std::memset(&rec, 0, sizeof rec);
  rec.magic = kSettingsMagic;
  rec.fullScreen = 1;
  rec.screenWidth = 640;
  rec.screenHeight = 480;
  rec.battleView = 1;
  rec.padDevice = 1;
  rec.deadZoneStep = 2;
  rec.frameRate = 1;
  rec.vibrationEffect = -1;
  rec.hitEffect = -1;
  // 0xFF stays in every keyMap entry the table below does not name; the pair {14, 11}, for
  // example, gives keyMap[14] = 11.
  std::memset(rec.keyMap, 0xFF, sizeof rec.keyMap);
  static const struct {
    int logical, pad;
  } kKeys[] = {{8, 0}, {9, 1}, {12, 2}, {13, 3}, {14, 11}, {16, 4}, {17, 5}, {18, 6}, {19, 7}, {25, 9}, {26, 8}, {28, 10}};
  for (const auto& k : kKeys) rec.keyMap[k.logical] = static_cast<uint8_t>(k.pad);
  rec.networkPort = 17328;
  std::strcpy(rec.serverAddress, "localhost");
}

int LoadSettingsFile(const char* path, SettingsRecord& rec) {
  std::vector<uint8_t> bytes;
  int loaded = 0;
  // A file longer than 404 bytes is accepted and its tail ignored. The size is tested before the
  // magic, so GetU32 never reads from a buffer that is too small.
  if (platform::ReadFileBytes(platform::MapPath(path ? path : "vke_300.dat"), bytes) &&
      bytes.size() >= kSettingsRecordSize && platform::GetU32(bytes.data()) == kSettingsMagic) {
    DecodeSettings(bytes.data(), rec);
    loaded = 1;
  } else {
    SetDefaultSettings(rec);
  }
  // A stored width of 800 with height 0 becomes 800 x 600.
  if (rec.screenHeight == 0) rec.screenHeight = static_cast<int16_t>(rec.screenWidth * 3 / 4);
  if (rec.networkPort == 0) rec.networkPort = 17328;
  if (rec.serverAddress[0] == 0) std::strcpy(rec.serverAddress, "localhost");
  return loaded;
}

int LoadGameRecordFile(const char* path, GameRecord& rec) {
  std::memset(&rec, 0, sizeof rec);
  std::vector<uint8_t> bytes;
  if (!path || !platform::ReadFileBytes(platform::MapPath(path), bytes) || bytes.size() < kGameRecordSize) return 0;
  DecodeGameRecord(bytes.data(), rec);
  return 1;
}

int32_t SaveRecord(int which, const char* path) {
  // A null path has a default for the settings only; for the game record it turns into an empty
  // path, which is refused below with -1.
  if (which == 0 && path == nullptr) path = "vke_300.dat";
  if (path == nullptr) path = "";
  g_Log.Printf(999, "設定ファイル\"%s\"に書き込みます。\n", path);
  uint8_t buf[kGameRecordSize];
  size_t size;
  if (which == 0) {
    EncodeSettings(g_Settings, buf);
    size = kSettingsRecordSize;
  } else {
    EncodeGameRecord(g_GameRecord, buf);
    size = kGameRecordSize;
  }
  // Written beside the old file and renamed over it, so a failed write never loses the old save.
  if (path[0] == 0 || !platform::WriteFileReplacing(platform::MapPath(path), buf, size)) {
    g_Log.Printf(999, "設定ファイル\"%s\"が書き込みオープンできません。\n", path);
    return -1;
  }
  return 0;
}

// Only the low 16 bits count. Id 0, and with it 0x10000, is reported as contained because 0 marks
// an empty slot.
int IdSetContains(const GameRecord& rec, uint32_t id) {
  uint16_t v = static_cast<uint16_t>(id);
  if (v == 0) return 1;
  for (uint16_t e : rec.ownedIds)
    if (e == v) return 1;
  return 0;
}

// Returns the slot used, -1 when the id is already there or its low 16 bits are 0, and 256 when
// every slot is taken and nothing was stored.
int IdSetAdd(GameRecord& rec, uint32_t id) {
  if (IdSetContains(rec, id)) return -1;
  for (int i = 0; i < kOwnedIdCount; ++i) {
    if (rec.ownedIds[i] == 0) {
      rec.ownedIds[i] = static_cast<uint16_t>(id);
      return i;
    }
  }
  return kOwnedIdCount;
}
