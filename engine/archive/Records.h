#pragma once
// The two records that persist between runs: the options in "vke_300.dat" and the progress of
// one package in its save file. Both files are the records' little-endian images.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kSettingsMagic = 0x01041557;
constexpr size_t kSettingsRecordSize = 404;
constexpr size_t kGameRecordSize = 2140;
constexpr int kOwnedIdCount = 256;
constexpr int kCampaignMissions = 40;

struct SettingsRecord {
  uint32_t magic;
  int32_t fullScreen;
  int16_t screenWidth;
  int16_t screenHeight;
  int32_t groundTextureSize;
  int32_t mapTextureSize;
  int32_t battleView;
  int32_t padDevice;
  int32_t deadZoneStep;
  int32_t stickSwap;
  int32_t stickInvertH;
  int32_t stickInvertV;
  int32_t frameRate;
  int32_t showFrameRate;
  int32_t subtitles;
  int32_t musicVolume;
  int32_t effectVolume;
  int32_t voiceVolume;
  int32_t vibrationEffect;
  int32_t reserved72;
  int32_t vibrationStrength;
  int32_t hitEffect;
  int32_t reserved84;
  int32_t hitStrength;
  int32_t padType;
  uint8_t keyMap[32];
  char packageFile[128];
  int16_t networkOn;
  int16_t networkFlag2;
  int32_t networkPort;
  char playerName[20];
  char serverAddress[100];
  char teamName[16];
  int32_t reserved400;
};

struct BestTime {
  int32_t clearFrames;    // fewest frames to clear the mission
  int32_t perfectFrames;  // fewest frames to clear it with no enemy left
};

struct GameRecord {
  int16_t difficulty;
  int16_t startMarker;
  int32_t continueDifficulty;
  int32_t continueMission;
  int32_t lastAircraft;
  int32_t lastMainWeapon;
  int32_t lastSubWeapon;
  int32_t lastCenterWeapon;
  int32_t reserved28;
  uint8_t cleared[kCampaignMissions];
  uint8_t oldOwned[256];
  int32_t killsAir;
  int32_t killsVehicle;
  int32_t killsFacility;
  int32_t reserved340;
  BestTime bestTimes[kCampaignMissions][4];
  int32_t reserved1624;
  uint16_t ownedIds[kOwnedIdCount];
};

// The in-memory layout matches the files; the files are still read and written field by field.
static_assert(sizeof(SettingsRecord) == kSettingsRecordSize);
static_assert(offsetof(SettingsRecord, screenHeight) == 10);
static_assert(offsetof(SettingsRecord, padType) == 92);
static_assert(offsetof(SettingsRecord, keyMap) == 96);
static_assert(offsetof(SettingsRecord, packageFile) == 128);
static_assert(offsetof(SettingsRecord, networkOn) == 256);
static_assert(offsetof(SettingsRecord, networkPort) == 260);
static_assert(offsetof(SettingsRecord, playerName) == 264);
static_assert(offsetof(SettingsRecord, serverAddress) == 284);
static_assert(offsetof(SettingsRecord, teamName) == 384);
static_assert(offsetof(SettingsRecord, reserved400) == 400);
static_assert(sizeof(GameRecord) == kGameRecordSize);
static_assert(offsetof(GameRecord, cleared) == 32);
static_assert(offsetof(GameRecord, oldOwned) == 72);
static_assert(offsetof(GameRecord, killsAir) == 328);
static_assert(offsetof(GameRecord, bestTimes) == 344);
static_assert(offsetof(GameRecord, reserved1624) == 1624);
static_assert(offsetof(GameRecord, ownedIds) == 1628);

extern SettingsRecord g_Settings;
extern GameRecord g_GameRecord;

void EncodeSettings(const SettingsRecord& rec, uint8_t out[kSettingsRecordSize]);
void DecodeSettings(const uint8_t in[kSettingsRecordSize], SettingsRecord& rec);
void EncodeGameRecord(const GameRecord& rec, uint8_t out[kGameRecordSize]);
void DecodeGameRecord(const uint8_t in[kGameRecordSize], GameRecord& rec);

// The options of a new player.
void SetDefaultSettings(SettingsRecord& rec);
// Reads a settings file; a missing, short or wrongly marked file gives the defaults (result 0,
// else 1). The fields that start-up repairs on every start are repaired either way: a height
// of 0, a port of 0 and an empty server address. Every text field is NUL-terminated.
int LoadSettingsFile(const char* path, SettingsRecord& rec);
// Reads a save file into a zeroed record; 1 when read, 0 when missing or short (record zero).
int LoadGameRecordFile(const char* path, GameRecord& rec);

// which 0: g_Settings to path (null: "vke_300.dat"); which 1: g_GameRecord to path.
// 0 on success, -1 when the file could not be written (the old file is then untouched).
int32_t SaveRecord(int which, const char* path);

int IdSetContains(const GameRecord& rec, uint32_t id);
int IdSetAdd(GameRecord& rec, uint32_t id);
