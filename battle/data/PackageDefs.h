#pragma once
// The package: the campaign's missions, folders and title, and the unit definition tables that
// the battle, the sortie, the briefing and the editor read. Filled once at start-up.
#include <cstdint>

#include "platform/math/Math.h"

constexpr int kUnitDefinitionCount = 1024;
constexpr int kChildPoolSize = 1024;
constexpr int kChildrenPerUnit = 64;
constexpr int kPackageMissionCount = 40;

struct ChildDefinition {
  platform::Vector3 position;
  platform::Vector3 rotation;  // radians
  int32_t unitId;              // 0: the record is free
};

// Attribute bits of UnitDefinition::attributeBits.
enum : uint32_t {
  kUnitAttrGround = 0x1,
  kUnitAttrAircraft = 0x2,
  kUnitAttrFacility = 0x4,
  kUnitAttrWeapon = 0x8,
  kUnitAttrObject = 0x10,
  kUnitAttrLarge = 0x20,
  kUnitAttrHuge = 0x60,
  kUnitAttrTunnel = 0x80,
  kUnitAttrBuilding = 0x100,
  kUnitAttrMonoGun = 0x200,
  kUnitAttrBomb = 0x1000,
  kUnitAttrGunShell = 0x2000,
  kUnitAttrBallistic = 0x4000,
  kUnitAttrAutoLock = 0x10000,
  kUnitAttrNearFuse = 0x20000,
  kUnitAttrDelay = 0x40000,
  kUnitAttrFixed = 0x100000,
  kUnitAttrUnlock = 0x200000,
  kUnitAttrTargetable = 0x400000,
  kUnitAttrGhost = 0x800000,
  kUnitAttrNoNetwork = 0x1000000,
  kUnitAttrDefault = 0x10000000,
  kUnitAttrUnlisted = 0x20000000,
};

struct UnitDefinition {
  char name[40];
  char selectionName[40];
  char briefingName[40];
  int32_t stability;
  int32_t mobility;
  int32_t defense;
  int32_t power;  // 0..65535
  int32_t vector;
  int32_t payload;
  int32_t fcsAir;
  int32_t fcsGround;
  int32_t gunPower;
  int32_t gunSpeed;
  int32_t pylonBits;  // 1 main, 2 sub, 4 center pylon
  int32_t weapon1;
  int32_t weapon2;
  uint32_t attributeBits;
  platform::Vector3 wingPos;  // WINGPOS and HEADPOS
  platform::Vector3 enginePos;
  platform::Vector3 gunPos;
  platform::Vector3 mainWeaponPos;
  platform::Vector3 subWeaponPos;
  platform::Vector3 centerWeaponPos;
  platform::Vector3 gearFront;
  platform::Vector3 gearRear;
  platform::Vector3 scale;
  ChildDefinition** children;  // kChildrenPerUnit entries, or null
  int32_t hudSize;
  int32_t reload;
  int32_t rangeAir;
  int32_t rangeGround;
  int32_t rangeBlast;
  int32_t strAir;
  int32_t strGround;
  int32_t speed;
  int32_t multiHeadFirst;
  int32_t multiHeadSecond;
  int32_t typeCode;
};

struct UnitDefinitionFiles {
  char explanation[256];
  char hudNameFile[256];
  char hudDamageFile[256];  // HUD_DAMAGEFILE and HUD_FCSFILE
  char briefingFile[256];
  char modelFile[256];
  char textureLarge[256];
  char textureSmall[256];
  int32_t textureStyle;  // LIGHT 0x1, SURFACE 0x10, CROSS 0x30, SPRITE 0x50
};

struct PackageMission {
  char file[256];  // empty: no mission
  char title[64];
};

class CPackageDefs {
 public:
  // Zeroes the package record (not the unit tables).
  void Reset();
  // Reads a package file (nested 0) or an included file (nested 1) with everything it
  // includes, installing its missions into their slots. 0 after reading, -1 when the file
  // cannot be opened.
  int32_t ParseFile(const char* path, int32_t nested);

  char titleFile[256];
  char saveFile[256];
  char editFolder[256];
  char replayFolder[256];
  char titleMusicFile[256];
  int32_t titleMusicNumber;
  PackageMission missions[kPackageMissionCount];
  uint32_t packageHash;  // XOR of the CRCs of every package file read
};

extern CPackageDefs g_PackageDefs;
extern UnitDefinition g_UnitDefinitions[kUnitDefinitionCount];
extern UnitDefinitionFiles g_UnitDefinitionFiles[kUnitDefinitionCount];
extern ChildDefinition g_ChildDefinitions[kChildPoolSize];
