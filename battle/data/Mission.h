#pragma once
// A mission main file as read, and the 41 mission and briefing slots it is installed into:
// 0 to 39 the package's campaign missions, 40 the user, network or replay mission.
#include <cstdint>

#include "platform/math/Math.h"

class CTextStream;

constexpr int kMissionSlotCount = 41;
constexpr int kBriefingMessageCount = 16;
constexpr int kBriefingArrowCount = 20;
constexpr int kBriefingRows = 5;
constexpr int kBriefingGroupsPerRow = 8;
constexpr int kEnvironmentCount = 32;
constexpr int kFieldCount = 32;
constexpr int kDefaultField = 16;

struct BriefingMessage {
  int32_t time;  // tenths of a second
  char text[128];
};

struct BriefingArrow {
  int32_t time;  // tenths of a second
  platform::Vector3 position;
  platform::Vector3 offset;
};

struct EnvironmentRecord {
  int32_t kind;  // 3 rain, 4 snow, 6 ground option, 7 flag on every unit
  int32_t index;
  int32_t groundValue;
  platform::Vector3 lightDirection;
  uint32_t diffuse;  // 0xRRGGBB
  uint32_t ambient;  // 0xRRGGBB
};

extern const EnvironmentRecord kEnvironmentTable[kEnvironmentCount];
// FIELD number to map tile byte: tile x = b mod 10, tile z = b div 10.
extern const uint8_t kFieldTiles[kFieldCount];

class CMission {
 public:
  // The defaults of a mission; messages, arrows and the enabled flags are set by Load.
  void Clear();
  // 0 after reading, -1 when the file cannot be opened (the record then holds only the path).
  int32_t Load(const char* path);
  // The comment file into dest: 0 read whole, 1 dest full, -1 no comment file or none found.
  int32_t ReadComment(char* dest, int32_t size) const;
  // Reads the placement into the global table and fills mission and briefing slot n. 0, or -1
  // for a slot outside 0..40.
  int32_t Install(int32_t slot) const;
  // One logical line of a mission text into line (1024 bytes): CR LF ends it, ';' blanks the
  // rest of it, double quotes keep blanks, other blanks and tabs fold to one. False at the end.
  static bool ReadLine(CTextStream& stream, char* line);

  BriefingMessage messages[kBriefingMessageCount];
  BriefingArrow arrows[kBriefingArrowCount];
  int16_t briefingGroups[kBriefingRows][kBriefingGroupsPerRow];  // rows EASY, NORMAL, HARD; -1 none
  char missionFile[256];
  char name[256];
  int32_t version;
  int32_t fieldTileX;
  int32_t fieldTileZ;
  int32_t environment;
  int32_t lock;
  uint8_t disabledWeapons[1024];
  int32_t scrambled;
  char scriptFile[256];
  char placementFile[256];
  char captionFile[256];
  char commentFile[256];
  char logFile[256];
  char briefingVoiceFile[256];
  char briefingMusicFile[256];
  int32_t briefingMusicNumber;
  char selectMusicFile[256];
  int32_t selectMusicNumber;
  int32_t briefingEnabled;
  int32_t selectEnabled;
};

struct MissionSlot {
  char missionFile[256];
  int32_t centreX;
  int32_t centreZ;
  platform::Vector3 playerStart;
  float playerStartYaw;  // degrees
  int32_t playerStartState;
  int32_t playerStartLabel;
  EnvironmentRecord environment;
  uint8_t disabledWeapons[1024];
  char placementFile[256];
  char scriptFile[256];
  char logFile[256];
  char briefingMusicFile[256];
  int32_t briefingMusicNumber;
  char selectMusicFile[256];
  int32_t selectMusicNumber;
  int32_t briefingEnabled;
  int32_t selectEnabled;
};

struct BriefingSlot {
  int32_t centreX;
  int32_t centreZ;
  int16_t briefingGroups[kBriefingRows][kBriefingGroupsPerRow];
  int16_t reserved;
  char briefingVoiceFile[256];
  char captionFile[256];
  BriefingMessage messages[kBriefingMessageCount];
  BriefingArrow arrows[kBriefingArrowCount];
};

extern MissionSlot g_MissionSlots[kMissionSlotCount];
extern BriefingSlot g_BriefingSlots[kMissionSlotCount];
