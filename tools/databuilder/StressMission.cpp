#include "tools/databuilder/StressMission.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace databuilder {

namespace {

// One unit in sixteen of each side by kind: fighters and VTOLs in the air, tanks, trucks and
// air defence on the ground, the way the sample missions mix them.
struct Kind {
  int enemyId, friendId;
  float height;
};
constexpr Kind kKinds[16] = {
    {30, 10, 400}, {30, 10, 450}, {30, 10, 500}, {30, 10, 550}, {32, 32, 300}, {31, 31, 600}, {40, 40, 0}, {40, 40, 0},
    {40, 40, 0},   {41, 41, 0},   {41, 41, 0},   {43, 43, 0},   {43, 43, 0},   {44, 44, 0},   {45, 45, 0}, {40, 40, 0},
};

bool WriteText(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) error = "cannot write " + path.string();
  return static_cast<bool>(f);
}

// The data files' line ends.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Placement(int units) {
  std::string s = "#EnemyPlace\n\n";
  char buf[512];
  // The player's start behind the friendly half, with a label of its own for the script.
  s += "Enemy: 0 0\nmodel_id: 1\npos: 2000.000000 300.000000 800.000000\nrot: 0.000000 0.000000 0.000000\n"
       "flag: 0\nlevel: 0\nlabel: 1\ndata: 0 0 0 0\n\n";
  // Two fronts of equal size facing each other across z = 2000, in rows of 50 units 40 apart;
  // friends (flag 4) on the near side, enemies on the far side.
  for (int i = 0; i < units; ++i) {
    const bool friendly = i % 2 == 0;
    const int k = i / 2, row = k / 50, column = k % 50;
    const Kind& kind = kKinds[k % 16];
    const float x = 1000.0f + 40.0f * static_cast<float>(column);
    const float depth = 50.0f * static_cast<float>(row);
    const float z = friendly ? 1900.0f - depth : 2100.0f + depth;
    const int group = 1 + i / 16, slot = i % 16;
    std::snprintf(buf, sizeof buf,
                  "Enemy: %d %d\nmodel_id: %d\npos: %.6f %.6f %.6f\nrot: 0.000000 %.6f 0.000000\nflag: %d\n"
                  "level: %d\nlabel: %d\ndata: 0 0 0 0\n\n",
                  group, slot, friendly ? kind.friendId : kind.enemyId, x, kind.height, z, friendly ? 0.0 : 180.0,
                  friendly ? 4 : 2, k % 3, 100 + k % 50);
    s += buf;
  }
  return s;
}

std::string Script(int units) {
  // The player is left out of the damage, so the battle runs as long as the benchmark needs.
  std::string s = "#start\n\tsettime 3600\n\tsetbarrier L1 ON\n";
  for (int g = 1; g <= (units + 15) / 16; ++g) s += "\tputgroup " + std::to_string(g) + "\n";
  s += "#loop\n\twaittime 1\n\tjump 0 == 0 loop\n#end\n";
  return s;
}

std::string MainFile(const std::string& name) {
  return "VERSION 1\nNAME " + name + "\nFIELD 9\nENVIRMENT 14\nSCRIPT " + name + "_script.txt\nENEMYPLACE " + name +
         "_place.txt\nLOG " + name + "_log.txt\n";
}

}  // namespace

bool WriteStressMissions(const std::string& runDir, std::string& error) {
  std::filesystem::path dir = std::filesystem::path(runDir) / "bench";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot make " + dir.string();
    return false;
  }
  for (int units : kStressSizes) {
    char name[32];
    std::snprintf(name, sizeof name, "stress%04d", units);
    const std::string n = name;
    if (!WriteText(dir / (n + ".vke"), Crlf(MainFile(n)), error) ||
        !WriteText(dir / (n + "_place.txt"), Crlf(Placement(units)), error) ||
        !WriteText(dir / (n + "_script.txt"), Crlf(Script(units)), error))
      return false;
  }
  return true;
}

}  // namespace databuilder
