// The interpreter itself: loading, labels, threads and their waits, calls, variables.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "battle/world/WorldHash.h"
#include "engine/archive/Random.h"
#include "tests/battle/ScriptTestRig.h"

namespace {

using vketest::ScriptRig;
using ScriptLoad = ScriptRig;
using ScriptTiming = ScriptRig;
using ScriptCalls = ScriptRig;
using ScriptVariables = ScriptRig;
using ScriptDiagnostics = ScriptRig;

// FindLabel returns a pointer into the script text, just past the label's own line, so a jump
// starts at the statement below. A name ends at a tab and is stored cut to 31 characters. A name
// built from an operand letter and a number goes through that variable first, and its value names
// the label.
TEST_F(ScriptLoad, LabelsAndLookups) {
  Load({"#start", "  #indented", "#tab\tname", "#dup", "set F0 = 1", "#dup", "set F0 = 2", "#12", "#7", "/*",
        "#inblock", "*/", "#" + std::string(40, 'n'), "#end"});
  const char* text = script->text;
  // "#start" is six bytes and its CR LF two more, so the line after it begins at offset 8.
  EXPECT_EQ(script->FindLabel("start", nullptr), text + 8);
  EXPECT_EQ(script->FindLabel("indented", nullptr), nullptr) << "only a '#' in the first byte makes a label";
  EXPECT_NE(script->FindLabel("tab", nullptr), nullptr);
  EXPECT_NE(script->FindLabel("end", nullptr), nullptr);
  EXPECT_NE(script->FindLabel("inblock", nullptr), nullptr) << "the label scan knows no comments";
  // The label was written with 40 letters; its first 31 are what the table holds, so the lookup
  // has to use the cut form.
  EXPECT_NE(script->FindLabel(std::string(31, 'n').c_str(), nullptr), nullptr);
  const char* dup = script->FindLabel("dup", nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::string(dup, 10), "set F0 = 1") << "the first of two equal names";
  EXPECT_EQ(script->FindLabel("Start", nullptr), nullptr);

  // R1 holds 12 and R0 holds 7, which lead to the labels "#12" and "#7". An index out of range,
  // such as R9 with eight registers, gives no label instead of a read past the array.
  int32_t regs[8] = {7, 12};
  EXPECT_EQ(script->FindLabel("R1", regs), script->FindLabel("12", nullptr));
  EXPECT_EQ(script->FindLabel("R", regs), script->FindLabel("7", nullptr)) << "R alone reads R0";
  script->flagValues[3] = 12;
  EXPECT_EQ(script->FindLabel("F3", regs), script->FindLabel("12", nullptr));
  EXPECT_EQ(script->FindLabel("R9", regs), nullptr);
  EXPECT_EQ(script->FindLabel("C500", regs), nullptr);
}

// Two labels more than the table holds: the one at index kScriptLabels - 1 is the last kept, and
// the two dropped ones share a single error line.
TEST_F(ScriptLoad, TooManyLabelsDropsTheRestWithOneLine) {
  std::vector<std::string> lines;
  for (int i = 0; i < kScriptLabels + 2; ++i) lines.push_back("#l" + std::to_string(i));
  Load(lines);
  EXPECT_NE(script->FindLabel(("l" + std::to_string(kScriptLabels - 1)).c_str(), nullptr), nullptr);
  EXPECT_EQ(script->FindLabel(("l" + std::to_string(kScriptLabels)).c_str(), nullptr), nullptr);
  EXPECT_EQ(LogCount("ERR-> "), 1);
}

// The name index beside the label table answers what a scan of the table in file order does:
// a full table with repeated, cut, empty and similar names, and names that are not there.
TEST_F(ScriptLoad, LabelIndexAgreesWithTheTableScan) {
  std::vector<std::string> lines, names = {"", "x", std::string(31, 'q'), std::string(45, 'q'), "end", "Dup"};
  for (int i = 0; i < kScriptLabels + 5; ++i) {
    // Every seventh name is one of dup0 to dup4, so these repeat. Multiples of 11 give runs of 30
    // to 33 letters, where 31, 32 and 33 all become the same stored name and 30 stays distinct.
    // The rest are unique numbers.
    std::string name = i % 7 == 0    ? "dup" + std::to_string(i % 5)
                       : i % 11 == 0 ? std::string(30 + i % 4, 'q')
                                     : "l" + std::to_string(i * 37);
    lines.push_back("#" + name + (i % 3 ? "\tc" : ""));
    lines.push_back("set F0 = " + std::to_string(i));
    names.push_back(name);
    // A near miss: the same name with one letter more, which must not match by its prefix.
    names.push_back(name + "z");
  }
  Load(lines);
  for (const std::string& name : names) {
    const char* scanned = nullptr;
    // The plain scan is the reference result. An entry with a null line ends a table that is
    // partly filled; a full table has no such entry and ends with the array. The wanted name is
    // compared whole, so 45 letters do not match the stored 31.
    for (const CScriptLabel& l : script->labels) {
      if (!l.line) break;
      if (name == l.name) {
        scanned = l.line;
        break;
      }
    }
    EXPECT_EQ(script->FindLabel(name.c_str(), nullptr), scanned) << name;
  }
}

// A failed load has to drop the script loaded before it: its labels are gone and stepping reports
// -1, the same as a stopped script. The failure is shown in a window of style 10, whereas
// statement errors use style 11.
TEST_F(ScriptLoad, MissingFileLeavesNoScriptAndNoStaleLabels) {
  Load({"#a", "waitframe 5"});
  ASSERT_NE(script->FindLabel("a", nullptr), nullptr);
  EXPECT_EQ(script->Load("nothere.txt"), -1);
  EXPECT_EQ(script->FindLabel("a", nullptr), nullptr);
  EXPECT_EQ(Step(), -1);
  CMsgWindow* w = g_MsgWindows.GetWindow(0);
  ASSERT_TRUE(w->GetOwnVisible());
  EXPECT_EQ(w->GetStyle(), 10);
  EXPECT_STREQ(w->GetTitle(), "SystemError");

  // An empty name opens no window.
  FreeWindows();
  EXPECT_EQ(script->Load(""), -1);
  EXPECT_FALSE(g_MsgWindows.GetWindow(0)->GetOwnVisible());
}

// SetFolder keeps everything up to and including the last '\\', '/' or drive colon, and gives an
// empty folder when there is none. The path has to be read character by character, because a trail
// byte of a double-byte character can equal '\\' and would otherwise cut the name in the middle.
TEST_F(ScriptLoad, FolderEndsAtEitherSeparatorAndStepsOverDoubleByteCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"missions\\m01.txt", "missions\\"},
      {"m01.txt", ""},
      {"d:x.txt", "d:"},
      {"mission/m01.txt", "mission/"},
      {"a\\b/c.txt", "a\\b/"},
      {"a/b\\c.txt", "a/b\\"},
      {"\x83\x5C\x83\x74\x83\x67.txt", ""},  // the trail byte 0x5C is no separator
      {"a\\\x95\x5C.txt", "a\\"},
      {"\x95\x5C/x.txt", "\x95\x5C/"},
  };
  for (auto [path, folder] : cases) {
    script->SetFolder(path);
    EXPECT_STREQ(script->folder, folder) << path;
  }
}

// F0 counts the steps in which the loop body ran.
struct TimingCase {
  const char* wait;
  // Steps from one run of the loop body to the next, the step of the body itself included.
  int period;
};

// A wait of n frames gives a period of n + 1: with "waitframe 3" the body runs in step 1, steps 2
// to 4 wait, and step 5 runs it again. Times are turned into frames at 60 a second, so 0.5 gives
// 30 and a period of 31, while 0.001 is less than one frame and acts as zero.
TEST_F(ScriptTiming, WaitsEndInTheRightStep) {
  const TimingCase cases[] = {{"waitframe 0", 1},   {"system", 1},        {"waitframe 3", 4},
                              {"waittime 0.5", 31}, {"waittime R1", 121}, {"waittime 0.001", 1}};
  for (const TimingCase& c : cases) {
    // The fixture is set up again for each case, since the expected counts in F0 start from zero.
    SetUp();
    Load({"set R1 = 2", "#a", "set F0 += 1", c.wait, "jump 0 == 0 a"});
    Step(c.period);
    EXPECT_EQ(F(0), 1) << c.wait;
    Step();
    EXPECT_EQ(F(0), 2) << c.wait;
  }
}

TEST_F(ScriptTiming, NegativeWaitLastsForEver) {
  Load({"waitframe -1", "set F0 = 1"});
  Step();
  EXPECT_EQ(script->threads[0].waitFrames, -1);
  // Counting down from here would pass INT_MIN within the five steps and overflow, so the
  // unchanged value shows that a negative wait is left alone.
  script->threads[0].waitFrames = INT_MIN + 2;
  Step(5);
  EXPECT_EQ(F(0), 0);
  EXPECT_EQ(script->threads[0].waitFrames, INT_MIN + 2);
}

// Threads run in index order within a step. Thread 3 reaches "#end" at once, which ends that step
// before thread 4 gets its turn, yet threads 0 and 2 have already run and do so again in each
// later step, although Run reports -1.
TEST_F(ScriptTiming, EndStarvesOnlyTheLaterThreads) {
  Load({"createthread 2 t2", "createthread 3 t3", "createthread 4 t4", "#main", "set F0 += 1", "system",
        "jump 0 == 0 main", "#t2", "set F2 += 1", "system", "jump 0 == 0 t2", "#t3", "#end", "#t4", "set F4 += 1",
        "system", "jump 0 == 0 t4"});
  EXPECT_EQ(Step(5), -1);
  EXPECT_EQ(F(0), 5);
  EXPECT_EQ(F(2), 5);
  EXPECT_EQ(F(4), 0);
}

TEST_F(ScriptTiming, RunningOffTheEndStopsLikeEnd) {
  Load({"set F0 += 1"});
  EXPECT_EQ(Step(), -1);
  EXPECT_EQ(Step(), -1);
  EXPECT_EQ(F(0), 1) << "the line does not move on";
}

TEST_F(ScriptTiming, StoppingThreads) {
  Load({"createthread 1 sub",
        "createthread 2 spin",
        "waitframe 2",
        "stopthread 2",
        "set F2 = F1",
        "waitframe 1",
        "stopthread 0",
        "set F9 = 1",
        "#sub",
        "call 0 == 0 s1",
        "#s1",
        "call 0 == 0 s2",
        "#s2",
        "call 0 == 0 s3",
        "#s3",
        "stopthread 1",
        "set F1 = 99",
        "#spin",
        "set F1 += 1",
        "system",
        "jump 0 == 0 spin"});
  Step();
  EXPECT_EQ(script->threads[1].frames[0].line, nullptr) << "a self-stop at depth 3 ends the thread at once";
  EXPECT_EQ(script->threads[1].depth, 0);
  // Thread 2 adds to F1 in steps 1 to 3. In step 4 thread 0 wakes from "waitframe 2" and, having
  // the lower index, stops thread 2 before its turn, so F2 copies 3.
  Step(3);
  EXPECT_EQ(script->threads[2].frames[0].line, nullptr);
  EXPECT_EQ(F(2), 3) << "thread 2 ran in three steps";
  EXPECT_NE(F(1), 99);
  // Step 5 is the wait of one frame and step 6 runs "stopthread 0"; the step after that finds the
  // script stopped.
  Step(2);
  EXPECT_EQ(Step(), -1) << "stopping thread 0 stops the script";
  EXPECT_EQ(F(9), 0);
  EXPECT_EQ(LogCount("MSG-> スレッド[1]を終了しました："), 1);
}

// The second createthread is refused and leaves the first thread as it was, so F2 is raised once.
// Threads are numbered 0 to 15, which makes 16 a bad operand.
TEST_F(ScriptTiming, CreateThreadTwiceAndOrder) {
  Load({"createthread 2 t", "createthread 2 t", "createthread 16 t", "set F0 = F2", "waitframe -1", "#t", "set F2 += 1",
        "waitframe -1"});
  Step();
  EXPECT_EQ(F(0), 0) << "a higher thread first runs after its creator in the same step";
  EXPECT_EQ(F(2), 1);
  EXPECT_EQ(LogCount("ERR-> スレッド[2]は既に起動済みです：{createthread 2 t}\r\n"), 1);
  EXPECT_EQ(LogCount("MSG-> スレッド[2]を#tから起動しました：{createthread 2 t}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[16]"), 1);
}

// Thread 0 has no wait in its loop, so the statement budget cuts its turn in both steps. The error
// is logged at the first cut and not repeated at the second.
TEST_F(ScriptTiming, RunawayLoopGivesUpTheStep) {
  Load({"createthread 1 t", "#a", "set F0 += 1", "jump 0 == 0 a", "#t", "set F1 += 1", "system", "jump 0 == 0 t"});
  Step(2);
  EXPECT_EQ(F(1), 2) << "later threads still run";
  EXPECT_GT(F(0), 0);
  EXPECT_LE(F(0), 2 * kScriptStatementBudget);
  EXPECT_EQ(LogCount("ERR-> "), 1);
}

// Each call copies the caller's registers into a new frame, so R0 rises by one per level and
// reaches 7 in the last frame. The eighth call is refused and execution falls through to the
// return below it. The returns unwind to the base, where R0 is still 0, and one more return there
// is the underflow.
TEST_F(ScriptCalls, DepthLimitsAndRegisterCopies) {
  Load({"set R0 = 0", "call 0 == 0 sub", "set F1 = R0", "return 0 == 0", "set F2 = 1", "waitframe -1", "#sub",
        "set R0 += 1", "set F0 = R0", "call R0 < 9 sub", "return 0 == 0"});
  Step();
  EXPECT_EQ(F(0), 7) << "eight frames: the base and seven calls";
  EXPECT_EQ(F(1), 0) << "the caller's registers survive";
  EXPECT_EQ(F(2), 1) << "an underflow goes on with the next statement";
  EXPECT_EQ(LogCount("ERR-> スタックオーバーフロー：{call R0 < 9 sub}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> スタックアンダーフロー：{return 0 == 0}\r\n"), 1);
}

// The 9 goes into the register copy of frame 2. Reading 4 after the reset shows that the upper
// frames are discarded without writing their registers back.
TEST_F(ScriptCalls, ResetEmptiesTheStack) {
  Load({"set R3 = 4", "call 0 == 0 a", "#a", "call 0 == 0 b", "#b", "set R3 = 9", "reset top", "#top", "set F0 = R3",
        "set F1 = 1", "waitframe -1"});
  Step();
  EXPECT_EQ(script->threads[0].depth, 0);
  EXPECT_EQ(F(0), 4) << "frame 0 keeps its registers";
  EXPECT_EQ(F(1), 1);
}

// Each statement that takes a label reports a missing one alike: a log line, a window and a long
// wait for the thread.
TEST_F(ScriptCalls, MissingLabelWaitsAndWindows) {
  const char* cases[] = {"jump 0 == 0 nowhere", "call 0 == 0 nowhere", "reset nowhere", "createthread 1 nowhere"};
  for (const char* statement : cases) {
    SetUp();
    Load({statement, "set F0 = 1"});
    Step();
    EXPECT_EQ(script->threads[0].waitFrames, kScriptErrorWait - 1) << statement;
    EXPECT_EQ(LogCount(std::string("ERR-> 不正なラベル指定[nowhere]：{") + statement + "}\r\n"), 1) << statement;
    CMsgWindow* w = script->GetCurrentWindow();
    ASSERT_NE(w, nullptr) << statement;
    EXPECT_EQ(w->GetStyle(), 11);
    EXPECT_STREQ(w->GetTitle(), "ScriptError");
    // Clearing the error wait by hand lets the thread resume without stepping through all of it.
    script->threads[0].waitFrames = 0;
    Step(2);
    EXPECT_EQ(F(0), 1) << "goes on after the failing statement: " << statement;
  }
}

// A comparison with an unknown operator counts as not met. Unlike a missing label it causes no
// wait, so the next statement runs in the same step.
TEST_F(ScriptCalls, BadComparison) {
  Load({"jump 1 =! 1 a", "set F0 = 1", "waitframe -1", "#a", "set F0 = 2"});
  Step();
  EXPECT_EQ(F(0), 1);
  EXPECT_EQ(LogCount("ERR-> 不正な比較式[=!]：{jump 1 =! 1 a}\r\n"), 1);
}

struct SetCase {
  const char* init;
  const char* op;
  const char* source;
  int32_t expected;
  // Text that must be in the log exactly once; null skips the log check.
  const char* logged;
};

// Division truncates toward zero and a remainder takes the dividend's sign: -7 / 2 gives -3 and 10
// % -7 gives 3. Results wrap to 32 bits, so 65536 * 65536 gives 0; INT_MIN divided by -1 needs its
// own handling, being undefined in C++. A zero divisor or unknown operator leaves the destination
// alone, but a bad source reads as 0 and is still assigned.
TEST_F(ScriptVariables, SetTable) {
  const SetCase cases[] = {
      {"7", "/=", "2", 3, nullptr},
      {"-7", "/=", "2", -3, nullptr},
      {"-10", "%=", "7", -3, nullptr},
      {"10", "%=", "-7", 3, nullptr},
      {"3", "*=", "-4", -12, nullptr},
      {"5", "-=", "7", -2, nullptr},
      {"2147483647", "+=", "1", INT_MIN, nullptr},
      {"-2147483648", "/=", "-1", INT_MIN, nullptr},
      {"-2147483648", "%=", "-1", 0, nullptr},
      {"65536", "*=", "65536", 0, nullptr},
      {"5", "/=", "0", 5, "ERR-> 不正なオペランド指定[0]"},
      {"5", "%=", "F9", 5, "ERR-> 不正なオペランド指定[F9]"},
      {"5", "^=", "2", 5, "ERR-> 不正な比較式[^=]"},
      {"5", "=", "R8", 0, "ERR-> 不正なオペランド指定[R8]"},
  };
  for (const SetCase& c : cases) {
    SetUp();
    Load({std::string("set F0 = ") + c.init, std::string("set F0 ") + c.op + " " + c.source, "waitframe -1"});
    Step();
    EXPECT_EQ(F(0), c.expected) << c.init << c.op << c.source;
    if (c.logged) {
      EXPECT_EQ(LogCount(c.logged), 1) << c.init << c.op << c.source;
    }
  }
}

// Five kinds of bad left side, among them R8, one past the eight registers, and a plain number.
// Each is logged and the script goes on in the same step.
TEST_F(ScriptVariables, BadDestinations) {
  Load({"set X1 = 4", "set R8 = 4", "set F128 = 4", "set R99 = 4", "set 5 = 4", "waitframe -1"});
  Step();
  EXPECT_EQ(LogCount("ERR-> setの左辺値["), 5);
  EXPECT_EQ(LogCount("ERR-> setの左辺値[R8]が不正です：{set R8 = 4}\r\n"), 1);
}

// The step that starts the counter is part of the count: it reads 1 after 59 steps and 2 after the
// sixtieth. Counter 6 was not started and stays 0, and an operand that is no counter is refused.
TEST_F(ScriptVariables, CountersCountSeconds) {
  Load({"startcounter C5", "startcounter F1", "waitframe -1"});
  Step(59);
  EXPECT_EQ(script->counterValues[5], 1);
  Step();
  EXPECT_EQ(script->counterValues[5], 2);
  EXPECT_EQ(script->counterValues[6], 0);
  EXPECT_EQ(LogCount("MSG-> Counter[5]を始動：{startcounter C5}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[-1]：{startcounter F1}\r\n"), 1);
}

TEST_F(ScriptVariables, RandDrawsOnceFromTheGameGenerator) {
  Load({"rand 0", "set F0 = R0", "rand -4", "set F1 = R0", "rand 1000", "set F2 = R0", "waitframe -1"});
  vke::srand(0);
  // The same seed is drawn ahead to predict the script's values. The fourth draw is compared after
  // the step, which proves that the three statements drew exactly three numbers; an extra draw
  // would shift everything that uses the generator later. Limits of 0 and -4 both act as 2.
  int32_t a = vke::rand(), b = vke::rand(), c = vke::rand(), next = vke::rand();
  vke::srand(0);
  Step();
  EXPECT_EQ(F(0), a % 2);
  EXPECT_EQ(F(1), b % 2);
  EXPECT_EQ(F(2), c % 1000);
  EXPECT_EQ(vke::rand(), next);
}

TEST_F(ScriptDiagnostics, LinesAndLevels) {
  Load({"bogus 1", "log \"hello world\"", "debugmode", "set F0 = 1", "waitframe -1"});
  script->missionLog.SetLevel(5);  // level-0 lines drop, level-10 lines stay
  Step();
  EXPECT_EQ(LogCount("ERR-> [bogus]は解釈不能な命令文です：{bogus 1}\r\n"), 1);
  CMsgWindow* w = script->GetCurrentWindow();
  ASSERT_NE(w, nullptr);
  char text[kMsgTextSize];
  w->GetText(nullptr, text);
  EXPECT_STREQ(text, "bogus という命令はありません。\nスクリプト処理を中断します。");
  // The unknown statement has put the thread into its error wait; clearing it lets the remaining
  // statements run.
  script->threads[0].waitFrames = 0;
  Step(2);
  EXPECT_EQ(LogCount("LOG-> [hello world]\r\n"), 1);
  EXPECT_EQ(script->debugMode, 1);
  EXPECT_EQ(F(0), 1);

  // The stored window is forgotten once its slot is handed out again.
  FreeWindows();
  g_MsgWindows.OpenMessage(11, "x", "y", -1);
  EXPECT_EQ(script->GetCurrentWindow(), nullptr);
}

}  // namespace

namespace {

using ScriptSamples = vketest::ScriptRig;

// The sample scripts use only known words, labels that exist and well-formed operands.
TEST_F(ScriptSamples, ReadCleanly) {
  // VKE_SOURCE_DIR has to be set in the environment, because the result of getenv goes straight
  // into a std::string.
  const std::string root = std::string(std::getenv("VKE_SOURCE_DIR")) + "/data/";
  const char* files[] = {"mission/m01_script.txt", "mission/m02_script.txt", "mission/m03_script.txt",
                         "mission/m04_script.txt", "edit/u01_script.txt",    "edit/u02_script.txt"};
  for (const char* name : files) {
    SetUp();
    std::string bytes = vketest::ReadFile(root + name);
    ASSERT_FALSE(bytes.empty()) << name;
    vketest::WriteFile("script.txt", bytes);
    ASSERT_EQ(script->Load("script.txt"), 0);
    // At 60 steps a second this is a little over a minute of script time; statements that are not
    // reached by then go unchecked.
    Step(4000);
    // Messages outside this list do not fail the test, for example the one for a file that cannot
    // be opened.
    for (const char* bad :
         {"解釈不能", "不正なラベル指定", "不正な比較式", "setの左辺値", "不正なパラメータ指定", "命令を超えました"})
      EXPECT_EQ(LogCount(bad), 0) << name << ": " << bad;
  }
}

}  // namespace

namespace {

using ScriptHash = vketest::ScriptRig;

TEST_F(ScriptHash, WorldHashFollowsTheScript) {
  const std::vector<std::string> lines = {"createthread 1 t", "#a", "rand 100",        "set F0 += R0", "waitframe 2",
                                          "jump 0 == 0 a",    "#t", "startcounter C3", "waitframe -1"};
  // The global battle's script is used here instead of the fixture's, since WorldHash reads the
  // global state. Loading again and seeding with 0 must restore the same start, or the second
  // run's random sums in F0 would differ.
  auto run = [&](int steps) {
    CScript& s = g_BattlePart.script;
    vketest::WriteFile("hashed.txt", vketest::CrLf(lines));
    EXPECT_EQ(s.Load("hashed.txt"), 0);
    vke::srand(0);
    std::vector<uint64_t> hashes;
    for (int i = 1; i <= steps; ++i) {
      s.Run(i);
      hashes.push_back(WorldHash());
    }
    return hashes;
  };
  std::vector<uint64_t> first = run(130), second = run(130);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], first[1]) << "a wait counting down changes the hash";
  // No statement of the script touches flag 100, so a changed hash shows that unused flags are
  // covered too.
  g_BattlePart.script.flagValues[100] ^= 1;
  EXPECT_NE(WorldHash(), second.back());
}

}  // namespace
