/*
 * Gives battle tests a blank world to start from and short ways to fill it. ClearPools empties the
 * global battle object, and Pool runs it before and after each test, because the pools, the
 * definition tables and the game record are globals that outlive a test. The creation helpers fill
 * a parameter record and pass it to the battle object's own CreateUnit or LaunchObject. ShortWave
 * stands apart and builds a sound file in memory.
 */
#pragma once
// The battle object with empty pools, cleared definition tables and a graphics object on the
// recording device, the log in the test's folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "battle/data/Mission.h"
#include "battle/effects/Effects.h"
#include "battle/replay/Replay.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/DataLink.h"
#include "engine/archive/Random.h"
#include "engine/archive/Records.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/engine/MeshTestUtil.h"

namespace pooltest {

inline void ClearPools() {
  CBattlePart& b = g_BattlePart;
  for (CUnit& u : b.units) {
    u.CObject3D::Reset();
    u.Reset();
  }
  for (CEffect& e : b.effects) {
    e.Reset();
    e.effectType = e.effectParam = 0;
  }
  g_EffectOccupancy.Clear();
  for (auto& h : b.engineSoundHandles)
    for (int32_t& v : h) v = 0;
  b.unitCount = 0;
  b.effectCursor = 0;
  b.eventMode = 0;
  b.networkGame = 0;
  b.networkSerial = 0;
  b.missionIndex = 0;
  b.replayPlayback = 0;
  b.playerSlotPermit = 0;
  b.statistics = {};
  std::memset(b.killsByDefinition, 0, sizeof b.killsByDefinition);
  // A battle run before keeps its unit models until the next battle loads.
  for (int32_t j = 0; j < kUnitDefinitionCount; ++j) {
    b.textureCacheA[j].Release();
    b.textureCacheB[j].Release();
    b.meshCacheA[j].Release();
    b.meshCacheB[j].Release();
  }
  b.ForgetUnitModels();
}

class Pool : public meshtest::Rec {
 protected:
  void SetUp() override {
    meshtest::Rec::SetUp();
    vketest::ResetDataTables();
    ClearPools();
    g_GameRecord = {};
    g_GameRecord.difficulty = 2;
    // Seeded last, so a test's draws do not depend on what the steps above drew.
    vke::srand(0);
  }
  // Empties the pools and model caches before the base class tears down, the reverse of the order
  // in SetUp.
  void TearDown() override {
    ClearPools();
    vketest::ResetDataTables();
    meshtest::Rec::TearDown();
  }

  // A definition with the given attribute bits and defence.
  static UnitDefinition& Def(int32_t id, uint32_t attributes, int32_t defense = 100) {
    UnitDefinition& d = g_UnitDefinitions[id];
    d.attributeBits = attributes;
    d.defense = defense;
    return d;
  }

  static CUnit* Create(int32_t kind, int32_t definition, uint32_t flags = 0, int32_t level = 0,
                       platform::Vector3 position = {0, 0, 0}, CUnit* parent = nullptr) {
    UnitSpawnParams p{};
    p.kind = kind;
    p.definition = definition;
    p.level = level;
    p.flags = flags;
    p.position = position;
    p.parent = parent;
    return g_BattlePart.CreateUnit(p);
  }

  static CUnit* Launch(int32_t definition, CUnit* parent = nullptr, platform::Vector3 velocity = {0, 0, 1}) {
    LaunchRecord r{};
    r.velocity = velocity;
    r.parent = parent;
    r.definition = definition;
    return g_BattlePart.LaunchObject(r);
  }

  static int32_t Stat(int32_t group, int32_t counter, int32_t kind) {
    return g_BattlePart.statistics.counters[MissionStatistics::Index(group, counter, kind)];
  }

  static int32_t Count(const std::string& text, const std::string& part) {
    int32_t n = 0;
    // Moves on by one character, not by the length of part, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// A short mono 16-bit wave, for the sound commands.
inline std::string ShortWave() {
  std::string wave = "RIFF";
  // Appends the low byte first, as RIFF wants: 8000 is 0x1F40 and goes out as 40 1F 00 00.
  auto put = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size leaves out the first eight bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus 200 of samples.
  put(wave, 36 + 200, 4);
  wave += "WAVEfmt ";
  put(wave, 16, 4), put(wave, 1, 2), put(wave, 1, 2), put(wave, 8000, 4), put(wave, 16000, 4), put(wave, 2, 2);
  put(wave, 16, 2);
  wave += "data";
  put(wave, 200, 4);
  return wave + std::string(200, '\x10');
}

}  // namespace pooltest
