#pragma once
// The enemy placement of the current mission: 384 groups of 16 records, read from and written
// to the placement text file ("#EnemyPlace").
#include <cstddef>
#include <cstdint>

#include "platform/math/Math.h"

class CTextStream;

constexpr int kPlacementGroups = 384;
constexpr int kPlacementSlots = 16;
// The archive entry that holds the placement used when no file is named.
constexpr char kDefaultPlacementEntry[] = "../enemypac.dat";

struct PlacementRecord {
  platform::Vector3 position;  // world position: x and z include the field origin
  platform::Vector3 rotation;  // radians
  int32_t unitId;              // 0 empty; 1 in group 0 is the player's start marker
  int32_t flag;                // 1 object, 2 target, 4 friendly, 16 guard, 32 not counted
  int32_t level;
  int32_t label;
  int32_t data[4];  // data[0] is the initial behaviour state
  int32_t extra[2];
};

class CEnemyPlacement {
 public:
  CEnemyPlacement() { Clear(); }

  void Clear();
  // Reads a placement file (null: the default placement from the archive), adding the origin
  // to every x and z. 0, or -1 when it cannot be read (the table is then empty but loaded).
  int32_t Load(const char* path, int32_t originX, int32_t originZ);
  // Reads placement text held in memory; the name is only used in log lines.
  int32_t LoadFromMemory(const void* data, size_t size, const char* name, int32_t originX, int32_t originZ);
  // Writes a loaded table, subtracting the origin. 0 (also when the table was never loaded, in
  // which case nothing is written), -1 when the file cannot be written.
  int32_t Save(const char* path, int32_t originX, int32_t originZ) const;

  // Group and slot numbers outside the table are refused with a log line (GetRecord then
  // gives a zeroed record, AddRecord -1).
  void GetRecord(PlacementRecord* out, int32_t group, int32_t slot);
  void SetRecord(int32_t group, int32_t slot, const PlacementRecord& record);
  int32_t AddRecord(int32_t group, const PlacementRecord& record);
  void ClearRecord(int32_t group, int32_t slot);

  // Direct reads for the battle, the briefing and mission installation; no default is loaded.
  const PlacementRecord& Record(int32_t group, int32_t slot) const { return records_[group][slot]; }
  bool IsLoaded() const { return loaded_ != 0; }

 private:
  int32_t Parse(CTextStream& stream, const char* name, int32_t originX, int32_t originZ);

  PlacementRecord records_[kPlacementGroups][kPlacementSlots];
  int32_t loaded_ = 0;
};

extern CEnemyPlacement g_EnemyPlacement;
