// Every numeric operand of every script command at the ends of the 32-bit range, -1 and 0, each
// line in a populated battle of the sample campaign's first mission for a few logic steps: under
// the sanitizers no value may overflow, index out of bounds or convert out of range.
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/battle/BattleRig.h"

namespace {

struct SweepRow {
  const char* line;                 // does its work in the battle as written
  std::vector<int> numbers;         // operands that take a number
  std::vector<int> variables = {};  // operands that may name a variable
  const char* before = "";          // a line run first
};

// The fighters of group 1 carry label 10, the player label 0; "#a" waits for ever. Each line
// follows "putgroup 1" and the row's line before it.
const SweepRow kRows[] = {
    {"finish NEXTSTAGE 1", {2}},
    {"waittime 1", {1}, {1}},
    {"waitframe 1", {1}, {1}},
    {"system", {}},
    {"reset a", {}, {1}},
    {"jump 0 == 0 a", {1, 3}, {1, 3, 4}},
    {"call 0 == 0 a", {1, 3}, {4}},
    {"return 0 == 0", {1, 3}},
    {"set R0 = 1", {3}, {1, 3}},
    {"set R0 += 1", {3}, {}, "set R0 = -2147483648"},
    {"set R0 -= 1", {3}, {}, "set R0 = -2147483648"},
    {"set R0 *= 1", {3}, {}, "set R0 = -2147483648"},
    {"set R0 /= 1", {3}, {}, "set R0 = -2147483648"},
    {"set R0 %= 1", {3}, {}, "set R0 = -2147483648"},
    {"set R0 += 1", {3}, {}, "set R0 = 2147483647"},
    {"set R0 -= 1", {3}, {}, "set R0 = 2147483647"},
    {"set R0 *= 1", {3}, {}, "set R0 = 2147483647"},
    {"set R0 /= 1", {3}, {}, "set R0 = 2147483647"},
    {"set R0 %= 1", {3}, {}, "set R0 = 2147483647"},
    {"rand 10", {1}},
    {"startcounter C0", {}, {1}},
    {"settime 300", {1}},
    {"getstatus REST_TIME", {}, {}, "settime 2147483647"},
    {"getstatus PROGRESS_TIME", {}},
    {"getstatus ALL_LABEL L10", {2}},
    {"getstatus DAMAGE_LABEL L10", {2}},
    {"getstatus DAMAGE_PLAYER", {}},
    {"getpos L10", {1}},
    {"getrotabs L10", {1}},
    {"getlength L10 L0", {1, 2}},
    {"getammo L0", {1}},
    {"getfox L10", {1}},
    {"gethit L10", {1}},
    {"getdestroy L10", {1}},
    {"getmiss L10", {1}},
    {"getlock L10", {1}},
    {"getgunrange L10", {1}},
    {"getcleartime 0", {1}},
    {"getpadnow PAD_UP", {}},
    {"getpadtrg PAD_MISSILE", {}},
    {"createthread 1 a", {1}, {2}},
    {"stopthread 1", {1}, {}, "createthread 1 a"},
    {"log text", {}},
    {"debugmode ON", {}},
    {"message 1 Name text", {1}},
    {"messagewindow 3 Name text", {1}},
    {"closewindow", {}, {}, "message 1 Name text"},
    {"loadse 41 mission\\se_siren.wav", {1}},
    {"playse 41 2500 300 2500 5", {1, 2, 3, 4, 5}, {2, 3, 4}, "loadse 41 mission\\se_siren.wav"},
    {"playseloop 41 2500 300 2500 5", {1, 2, 3, 4, 5}, {}, "loadse 41 mission\\se_siren.wav"},
    {"stopse 41", {1}, {}, "loadse 41 mission\\se_siren.wav"},
    {"waitstream 1", {1}, {1}, "playwave VOICE mission\\voice\\m01_01.wav"},
    {"playwave BGM mission\\bgm_mission.wav 0", {3}},
    {"playwave VOICE mission\\voice\\m01_01.wav", {}},
    {"stopwave BGM", {}, {}, "playwave BGM mission\\bgm_mission.wav 0"},
    {"fadewave VOICE", {}, {}, "playwave VOICE mission\\voice\\m01_01.wav"},
    {"event 1", {1}},
    {"setfade 0 255 16", {1, 2, 3}},
    {"fadein", {}},
    {"fadeout", {}},
    {"viewmode ROUND", {}},
    {"camfocus L0 L10", {1, 2}},
    {"camzoom 30", {1}},
    {"setug 1", {1}},
    {"destroyview 1", {1}},
    {"setheightstall 600", {1}},
    {"setheightoffset 0", {1}},
    {"fogcolor 100 2000 128 128 128", {1, 2, 3, 4, 5}},
    {"rainalpha 128", {1}},
    {"putgroup 2", {1}},
    {"catapult L10 30 L11 ON", {1, 2, 3}},
    {"createcopy L12 L10", {1, 2}},
    {"deleteobject", {}},
    {"createsprite L13 30 0 0 64 64", {1, 2, 3, 4, 5, 6}},
    {"provideweapon 30", {1}},
    {"supplyweapon 100", {1}},
    {"supplydamage 50", {1}},
    {"setprintlist 16 440 T F2", {1, 2}, {1, 2, 4}},
    {"setpos L10 2500 300 2500 CHILD", {1, 2, 3, 4}, {2}},
    {"move L10 10 10 10 CHILD", {1, 2, 3, 4}},
    {"setrot L10 0 90 0 CHILD", {1, 2, 3, 4}},
    {"relrot L10 0 90 0 CHILD", {1, 2, 3, 4}},
    {"setscale L10 1 1 1 CHILD", {1, 2, 3, 4}},
    {"setspeed L10 300", {1, 2}},
    {"runaway L10 1500 3700", {1, 2, 3}},
    {"setpad L10 50 50 300 60", {1, 2, 3, 4, 5}, {}, "setsection L10 200"},
    {"padbutton L10 1", {1, 2}, {}, "setsection L10 200"},
    {"setsection L10 200", {1, 2}},
    {"settarget L10 L0", {1, 2}},
    {"setmaster L10 L0", {1, 2}},
    {"setparent L10 L0", {1, 2}},
    {"setbarrier L10 ON", {1}},
    {"setmiso L10 ON", {1}},
    {"attackstyle L10 PRIORITY_AIR ON", {1}},
    {"setduck L10 ON", {1}},
    {"setdefensive L10 ON", {1}},
    {"setimportant L10 ON", {1}},
    {"teamid L10 5", {1, 2}},
    {"targetflag L10 1", {1, 2}},
    {"setoriginalparam L10 1", {1, 2}},
    {"setlazy L10", {1}},
    {"setname L10 30", {1, 2}},
    {"sethp L10 100", {1, 2}},
    {"setlabel L10 -1 11", {1, 2, 3}},
    {"setlabelonline Name L11", {2}},
    {"shootmissile L10 L0", {1, 2}},
    {"bomb L10 40", {1, 2}},
    {"destroy L10", {1}},
    {"lostobject L10", {1}},
    {"releaseobject L10", {1}},
    {"putgear L10", {1}},
    {"movegearheight L10", {1}},
    {"stopmissile 1", {1}},
    {"stopgun 1", {1}},
    {"stopweapon L10 1 1", {1, 2, 3}},
    {"limitengine L10 0 1", {1, 2, 3}},
    {"setcolor L10 255 255 255 255", {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
    // In the event layer, where placed aircraft fly by the script's pad.
    {"putgroup 2", {1}, {}, "event 1"},
    {"setpad L10 50 50 300 60", {1, 2, 3, 4, 5}, {}, "event 1\r\nputgroup 1"},
    {"createcopy L12 L10", {1, 2}, {}, "event 1\r\nputgroup 1"},
    {"deleteobject", {}, {}, "event 1\r\nputgroup 1"},
};

constexpr const char* kValues[] = {"2147483647", "-2147483648", "-1", "0"};
constexpr int kSteps = 8;
const char kScriptFile[] = "sweep_script.txt";

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> t;
  std::istringstream in(line);
  for (std::string w; in >> w;) t.push_back(w);
  return t;
}

std::string Join(const std::vector<std::string>& t) {
  std::string s;
  for (const std::string& w : t) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Each row's line as written, then with each numeric operand at each value, and each variable
// operand as a register, flag and counter of each number.
std::vector<std::string> SweepLines(const SweepRow& row) {
  std::vector<std::string> lines{row.line};
  const std::vector<std::string> base = Tokens(row.line);
  for (int i : row.numbers)
    for (const char* v : kValues) {
      std::vector<std::string> t = base;
      t[i] = v;
      lines.push_back(Join(t));
    }
  for (int i : row.variables)
    for (const char* prefix : {"R", "F", "C"})
      for (const char* v : kValues) {
        std::vector<std::string> t = base;
        t[i] = std::string(prefix) + v;
        lines.push_back(Join(t));
      }
  return lines;
}

class ScriptSweep : public battletest::BattleRig {
 protected:
  void SetUp() override {
    BattleRig::SetUp();
    g_MissionSlots[40] = g_MissionSlots[0];
    std::strcpy(g_MissionSlots[40].scriptFile, kScriptFile);
    std::strcpy(g_MissionSlots[40].logFile, "sweep_log.txt");
    g_BattlePart.missionIndex = 40;
  }
};

TEST_F(ScriptSweep, NumericOperandsAtTheirExtremesInABattle) {
  std::set<std::string> covered;
  for (const SweepRow& row : kRows) covered.insert(Tokens(row.line)[0]);
  for (int i = 0; CScript::CommandWord(i); ++i)
    EXPECT_TRUE(covered.count(CScript::CommandWord(i))) << CScript::CommandWord(i) << " has no row";

  for (const SweepRow& row : kRows) {
    for (const std::string& line : SweepLines(row)) {
      SCOPED_TRACE(line);
#ifdef VKE_SANITIZED
      // A sanitizer's report ends the process: the last line named is the one that caused it.
      std::fprintf(stderr, "sweep: %s\n", line.c_str());
#endif
      std::string text = "putgroup 1\r\n";
      if (*row.before) text += std::string(row.before) + "\r\n";
      text += line + "\r\nwaitframe -1\r\n#a\r\nwaitframe -1\r\n";
      vketest::WriteFile(kScriptFile, text);
      // Back to the loading step, as a retry goes: the mission starts again on the loaded field.
      g_BattlePart.Reset();
      for (int s = 0; s < kSteps; ++s) {
        if (Frame() != 6) break;
        ASSERT_GE(g_BattlePart.fadeLevel, 0);
        ASSERT_LE(g_BattlePart.fadeLevel, 255);
      }
    }
  }
}

}  // namespace
