#pragma once
// Shared set-up of the data tests: the package tables, slots and placement are global, so each
// test starts from zero.
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/EnemyPlacement.h"
#include "battle/data/Mission.h"
#include "battle/data/PackageDefs.h"

namespace vketest {

inline void ResetDataTables() {
  g_PackageDefs.Reset();
  std::memset(g_UnitDefinitions, 0, sizeof g_UnitDefinitions);
  std::memset(g_UnitDefinitionFiles, 0, sizeof g_UnitDefinitionFiles);
  std::memset(g_ChildDefinitions, 0, sizeof g_ChildDefinitions);
  std::memset(g_MissionSlots, 0, sizeof g_MissionSlots);
  std::memset(g_BriefingSlots, 0, sizeof g_BriefingSlots);
  g_EnemyPlacement.Clear();
}

// Lines joined with CR LF after each, as the game's text files are written.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace vketest
