/*
 * These tests drive the global g_Replay through recording, playback, marker search, saving and
 * loading, and compare results and file bytes with values worked out by hand. The usual path is
 * SetHeader and SetResult, RecordFrame through the Record helper, MarkEvent, then Rewind(1) to
 * read the kept frames from the start; Rewind(0) instead drops them. Head builds a replay file's
 * first 292 bytes independently of Save, so layout changes show up in both directions. Because
 * g_Replay outlives a single test, the fixture resets it before each one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "battle/data/PackageDefs.h"
#include "battle/replay/Replay.h"
#include "platform/system/Bytes.h"
#include "tests/battle/BattleTestUtil.h"
#include "tests/common/TestUtil.h"

namespace {

// GoogleTest builds a new fixture object for each test, so dir_ is new each time too. Tests
// expecting Save(0) to return 0 depend on finding no replay left by an earlier test.
class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    vketest::ResetDataTables();
    g_Replay.Rewind(0);
    // Emptying the frames is not enough: the header and result are set separately, so they are
    // blanked here as well.
    const int32_t weapons[3] = {0, 0, 0};
    g_Replay.SetHeader("", 0, weapons, 0);
    g_Replay.SetResult(0, 0);
  }
  vketest::ScopedTempDir dir_;
};

// Appends frames whose contents reveal their index: frame i has held[8] = i & 1, analog[0] = i and
// position (i, 10, -i). Each call restarts i at 0 while the recording grows, so after two calls
// the values no longer equal the absolute frame number. The analog value wraps above 127.
void Record(int frames) {
  int32_t held[32] = {}, pressed[32] = {};
  int8_t analog[4] = {};
  for (int i = 0; i < frames; ++i) {
    held[8] = i & 1;
    analog[0] = static_cast<int8_t>(i);
    g_Replay.RecordFrame(held, pressed, analog, static_cast<float>(i), 10.0f, -static_cast<float>(i));
  }
}

std::string Le32(uint32_t v) {
  uint8_t b[4];
  platform::PutU32(b, v);
  // The explicit length keeps zero bytes, which a plain C-string constructor would treat as the
  // end.
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string Le16(uint16_t v) {
  uint8_t b[2];
  platform::PutU16(b, v);
  return std::string(reinterpret_cast<char*>(b), 2);
}

// A replay file's head: magic, header, frame count.
std::string Head(const char* mission, uint32_t frames, uint32_t magic = kReplayMagic) {
  // The mission field is a fixed 256 bytes padded with NULs, and the copy is unchecked, so mission
  // must fit in it. The frame count then sits at offset 4 + 256 + 7 * 4 = 288 and the frame data
  // begins at 292.
  std::string path(256, '\0');
  std::memcpy(path.data(), mission, std::strlen(mission));
  return Le32(magic) + path + Le32(7) + Le32(1) + Le32(12) + Le32(0) + Le32(2) + Le32(600) + Le32(1) + Le32(frames);
}

}  // namespace

TEST_F(Replay, SevenFramesGoldenBytes) {
  const int32_t weapons[3] = {1, 12, 0};
  g_Replay.SetHeader("m\\a.vke", 7, weapons, 2);
  g_Replay.SetResult(600, 1);
  Record(7);
  g_Replay.MarkEvent(0x1234);  // frame count 7: block 1, which the file does not hold
  g_Replay.Rewind(1);
  ASSERT_EQ(g_Replay.Save(0), 0);
  std::string bytes = vketest::ReadFile("vk_rep_000.rep");
  // 292 header bytes, 7 frames of 14 bytes (8 for controls, 6 for position) and one 2-byte marker:
  // 292 + 98 + 2 = 392. Markers cover blocks of six frames, and only complete blocks are saved, 7
  // / 6 = 1.
  ASSERT_EQ(bytes.size(), 392u);

  std::string expect = Head("m\\a.vke", 7);
  // The file is not interleaved by frame: controls for all frames come first, then all positions,
  // then the markers.
  for (int i = 0; i < 7; ++i) expect += Le16(i & 1) + Le16(0) + std::string(1, char(i)) + std::string(3, '\0');
  for (int i = 0; i < 7; ++i) expect += Le16(i) + Le16(10) + Le16(static_cast<uint16_t>(-i));
  expect += Le16(0);  // block 0's marker
  EXPECT_EQ(bytes, expect);
  EXPECT_EQ(vketest::ReadFile("vk_rep_000.txt"), "コメントはありません。");
}

TEST_F(Replay, ButtonsEightToTwentyThreeAreRecorded) {
  int32_t held[32] = {}, pressed[32] = {};
  held[8] = 1;
  pressed[23] = 80;
  // These indices lie just outside 8 to 23 or at the array's end, so they must leave no trace in
  // the recorded words.
  held[7] = pressed[24] = held[31] = 1;
  int8_t analog[4] = {-100, 100, 5, -5};
  // Positions are stored as 16-bit integers: fractions are cut toward zero, so 1.9 becomes 1 and
  // -1.9 becomes -1, and 40000 is clamped to 32767.
  ASSERT_EQ(g_Replay.RecordFrame(held, pressed, analog, 1.9f, -1.9f, 40000.0f), 1);
  g_Replay.Rewind(1);

  int32_t outHeld[32], outPressed[32];
  // The value 7 can't come from a recorded button, which reads back as 0 or 1, so it shows which
  // entries ReadFrame left alone.
  for (int i = 0; i < 32; ++i) outHeld[i] = outPressed[i] = 7;
  int8_t outAnalog[4] = {};
  platform::Vector3 pos{};
  ASSERT_EQ(g_Replay.ReadFrame(outHeld, outPressed, outAnalog, &pos), 0);
  for (int i = 0; i < 32; ++i) {
    int untouched = i < 8 || i > 23 ? 7 : 0;
    EXPECT_EQ(outHeld[i], i == 8 ? 1 : untouched) << i;
    EXPECT_EQ(outPressed[i], i == 23 ? 1 : untouched) << i;
  }
  EXPECT_EQ(std::memcmp(outAnalog, analog, 4), 0);
  EXPECT_EQ(pos.x, 1.0f);
  EXPECT_EQ(pos.y, -1.0f);
  EXPECT_EQ(pos.z, 32767.0f);

  // The bit words in the file: held bit 0, pressed bit 15.
  ASSERT_EQ(g_Replay.Save(0), 0);
  std::string bytes = vketest::ReadFile("vk_rep_000.rep");
  EXPECT_EQ(bytes.substr(292, 4), Le16(0x0001) + Le16(0x8000));

  // ReadFrame did not advance, so this first PlayFrame still finds the frame and returns the new
  // position, 1. With a single frame recorded, both calls then report the end with -1.
  EXPECT_EQ(g_Replay.PlayFrame(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_Replay.PlayFrame(outHeld, outPressed, outAnalog), -1);
  EXPECT_EQ(g_Replay.ReadFrame(nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(Replay, RecordingStopsWhenFull) {
  int32_t held[32] = {};
  int8_t analog[4] = {};
  for (int i = 0; i < kReplayMaxFrames; ++i) g_Replay.RecordFrame(held, held, analog, 0, 0, 0);
  EXPECT_EQ(g_Replay.FrameCount(), kReplayMaxFrames);
  EXPECT_EQ(g_Replay.RecordFrame(held, held, analog, 0, 0, 0), -1);
  g_Replay.MarkEvent(5);  // the last block, 66666, still exists
  g_Replay.Rewind(0);
  EXPECT_EQ(g_Replay.FrameCount(), 0);
}

TEST_F(Replay, PeekPosition) {
  Record(10);
  g_Replay.Rewind(1);
  // At play position 0 the result is zero whatever the offset; otherwise frame 3 would give x = 3.
  platform::Vector3 p = g_Replay.PeekPosition(3);
  EXPECT_EQ(p.x, 0.0f);  // play position 0
  g_Replay.PlayFrame(nullptr, nullptr, nullptr);
  g_Replay.PlayFrame(nullptr, nullptr, nullptr);
  p = g_Replay.PeekPosition(3);
  EXPECT_EQ(p.x, 5.0f);
  EXPECT_EQ(p.z, -5.0f);
  // Each recorded frame has y = 10, so y = 0 means no frame was found. From play position 2,
  // offset 8 reaches frame 10 of a ten-frame recording, offset 7 reaches the last frame, and -3
  // falls before the start.
  EXPECT_EQ(g_Replay.PeekPosition(8).y, 0.0f);  // frame 10 is past the end
  EXPECT_EQ(g_Replay.PeekPosition(7).y, 10.0f);
  EXPECT_EQ(g_Replay.PeekPosition(-3).y, 0.0f);
}

TEST_F(Replay, MarkersAndEvents) {
  Record(3);
  g_Replay.MarkEvent(11);
  g_Replay.MarkEvent(12);  // the same block keeps the first
  Record(15);              // frame count 18: block 3
  g_Replay.MarkEvent(33);
  Record(174);  // frame count 192: block 32
  g_Replay.MarkEvent(320);
  Record(6);  // block 33
  g_Replay.MarkEvent(330);
  g_Replay.Rewind(1);
  // From 20 to 200 at play position 0: blocks 3 to 32.
  EXPECT_EQ(g_Replay.FindEvent(0, 6), 11);
  EXPECT_EQ(g_Replay.FindEvent(20, 200), 33);
  // A negative start is clamped to the first block instead of failing the search.
  EXPECT_EQ(g_Replay.FindEvent(-100, 12), 11);
  EXPECT_EQ(g_Replay.FindEvent(24, 200), 320);
  // The end block is excluded: 192 / 6 = 32, so the search covers blocks 4 to 31 and misses the
  // marker in block 32. An end of 200 gives 33 and includes it.
  EXPECT_EQ(g_Replay.FindEvent(24, 192), -1);
  EXPECT_EQ(g_Replay.FindEvent(200, 20), -1);
  EXPECT_EQ(g_Replay.FindEvent(500000, 900000), -1);
}

TEST_F(Replay, NumberingAndComments) {
  ASSERT_EQ(::mkdir("rep", 0755), 0);
  std::strcpy(g_PackageDefs.replayFolder, "rep\\");
  vketest::WriteFile("rep/vk_rep_000.rep", "x");
  vketest::WriteFile("rep/vk_rep_001.rep", "x");
  vketest::WriteFile("rep/vk_rep_003.txt", "mine");
  Record(2);
  // Save(0) takes the lowest number without a .rep file. A lone .txt does not occupy its number,
  // which is why 3 is still free on the next save.
  EXPECT_EQ(g_Replay.Save(0), 2);
  EXPECT_TRUE(vketest::FileExists("rep/vk_rep_002.rep"));
  EXPECT_EQ(vketest::ReadFile("rep/vk_rep_002.txt"), "コメントはありません。");
  EXPECT_EQ(g_Replay.Save(0), 3);
  EXPECT_EQ(vketest::ReadFile("rep/vk_rep_003.txt"), "mine");  // the player's comment stays
  EXPECT_EQ(g_Replay.Save(250), 250);

  char text[kReplayCommentSize];
  vketest::WriteFile("rep/vk_rep_003.txt", "一行目\r\n二行目\r\n");
  g_Replay.LoadComment("rep\\vk_rep_003.rep", text);
  EXPECT_STREQ(text, "一行目\n二行目\n");
  // The comment is cut at 500 characters, which must fit in kReplayCommentSize together with the
  // terminator.
  vketest::WriteFile("rep/vk_rep_003.txt", std::string(600, 'c'));
  g_Replay.LoadComment("rep\\vk_rep_003.rep", text);
  EXPECT_EQ(std::string(text), std::string(500, 'c'));
  g_Replay.LoadComment("rep\\vk_rep_009.rep", text);
  EXPECT_STREQ(text, "コメントファイルが見つかりません。");

  // Every number taken: no file is overwritten.
  for (int n = 0; n < 256; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "rep/vk_rep_%03d.rep", n);
    if (!vketest::FileExists(name)) vketest::WriteFile(name, "old");
  }
  EXPECT_EQ(g_Replay.Save(0), -1);
  EXPECT_FALSE(vketest::FileExists("rep/vk_rep_256.rep"));
  EXPECT_EQ(vketest::ReadFile("rep/vk_rep_255.rep"), "old");

  // A folder that cannot be written.
  std::strcpy(g_PackageDefs.replayFolder, "none\\");
  EXPECT_EQ(g_Replay.Save(0), -1);
}

TEST_F(Replay, LoadRoundTripClearsTheEarlierRecording) {
  const int32_t weapons[3] = {1, 12, 0};
  g_Replay.SetHeader("m.vke", 7, weapons, 1);
  g_Replay.SetResult(321, 1);
  Record(60);
  ASSERT_EQ(g_Replay.Save(0), 0);

  // Another recording with markers and positions beyond the saved one.
  g_Replay.Rewind(0);
  Record(120);
  // At frame count 120 this marks block 20. The saved 60 frames carry only blocks 0 to 9, so
  // loading them can't overwrite it; Load has to clear it.
  g_Replay.MarkEvent(99);
  g_Replay.SetHeader("other.vke", 3, weapons, 0);

  ASSERT_EQ(g_Replay.Load("vk_rep_000.rep", 1), 0);
  EXPECT_EQ(g_Replay.FrameCount(), 60);
  char path[256];
  int32_t id, w[3], difficulty, frames, result;
  g_Replay.GetHeader(path, &id, w, &difficulty);
  g_Replay.GetResult(&frames, &result);
  EXPECT_STREQ(path, "m.vke");
  EXPECT_EQ(id, 7);
  EXPECT_EQ(w[1], 12);
  EXPECT_EQ(difficulty, 1);
  EXPECT_EQ(frames, 321);
  EXPECT_EQ(result, 1);
  g_Replay.Rewind(1);
  EXPECT_EQ(g_Replay.FindEvent(0, 200), -1);  // the other recording's marker is gone
  for (int i = 0; i < 5; ++i) g_Replay.PlayFrame(nullptr, nullptr, nullptr);
  int8_t analog[4];
  platform::Vector3 pos;
  ASSERT_EQ(g_Replay.ReadFrame(nullptr, nullptr, analog, &pos), 5);
  EXPECT_EQ(analog[0], 5);
  EXPECT_EQ(pos.x, 5.0f);
  EXPECT_EQ(pos.z, -5.0f);
}

TEST_F(Replay, BadFilesAreRefused) {
  const int32_t weapons[3] = {1, 12, 0};
  g_Replay.SetHeader("kept.vke", 5, weapons, 1);
  // Exactly the data seven frames need: 14 bytes each plus one marker.
  std::string body7(14 * 7 + 2, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    int32_t withFrames;
    int32_t result;
  } cases[] = {
      {"good", Head("m.vke", 7) + body7, 1, 0},
      {"good header", Head("m.vke", 7) + body7, 0, 0},
      {"header announces more than it holds", Head("m.vke", 7) + body7.substr(0, 50), 0, -1},
      {"header without its frame count", Head("m.vke", 7).substr(0, 288), 0, -1},
      {"header with too many frames", Head("m.vke", kReplayMaxFrames + 1) + body7, 0, -1},
      {"other magic", Head("m.vke", 7, 0x01041557) + body7, 1, -1},
      {"too short for a magic", "XY", 0, -1},
      {"header cut", Head("m.vke", 7).substr(0, 200), 0, -1},
      {"frames cut", Head("m.vke", 7) + body7.substr(0, 50), 1, -1},
      {"too many frames", Head("m.vke", kReplayMaxFrames + 1) + body7, 1, -1},
      {"negative frames", Head("m.vke", 0x80000000u) + body7, 1, -1},
      {"mission outside", Head("..\\m.vke", 7) + body7, 1, -1},
      {"absolute mission", Head("/etc/m.vke", 7) + body7, 0, -1},
  };
  for (const auto& c : cases) {
    vketest::WriteFile("r.rep", c.bytes);
    // A successful case replaces the header, so it is restored before each load. That lets the
    // path check below prove that a refused file leaves the header untouched.
    g_Replay.SetHeader("kept.vke", 5, weapons, 1);
    EXPECT_EQ(g_Replay.Load("r.rep", c.withFrames), c.result) << c.what;
    char path[256];
    g_Replay.GetHeader(path, nullptr, nullptr, nullptr);
    EXPECT_STREQ(path, c.result == 0 ? "m.vke" : "kept.vke") << c.what;
  }
  // A mission path that fills its field has its NUL forced.
  std::string head = Head("m.vke", 0);
  std::memset(head.data() + 4, 'a', 256);
  vketest::WriteFile("r.rep", head);
  ASSERT_EQ(g_Replay.Load("r.rep", 1), 0);
  char path[256];
  g_Replay.GetHeader(path, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::strlen(path), 255u);
  EXPECT_EQ(g_Replay.Load("missing.rep", 0), -1);
  EXPECT_EQ(g_Replay.Load("..\\r.rep", 0), -1);
}

// A refused full load must not leave the previous recording's frames under the new header.
TEST_F(Replay, RefusedFullLoadLeavesAnEmptyRecording) {
  std::string body10(14 * 10 + 3, '\0');
  // Twenty frames need 280 bytes before any markers, but only 143 follow the head.
  vketest::WriteFile("short.rep", Head("m.vke", 20) + body10);
  vketest::WriteFile("magic.rep", Head("m.vke", 10, 0x01041557) + body10);
  for (const char* name : {"short.rep", "magic.rep", "missing.rep"}) {
    // Each name starts from a filled recording, so a count of zero afterwards can only come from
    // the refused load.
    g_Replay.Rewind(0);
    Record(99);
    g_Replay.MarkEvent(42);
    g_Replay.Rewind(1);
    EXPECT_EQ(g_Replay.Load(name, 1), -1) << name;
    EXPECT_EQ(g_Replay.FrameCount(), 0) << name;
    EXPECT_EQ(g_Replay.PlayFrame(nullptr, nullptr, nullptr), -1) << name;
    EXPECT_EQ(g_Replay.FindEvent(0, 60), -1) << name;
  }
}
