#include <string>
#include <vector>

#include "engine/archive/DataLink.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/SoundFixtures.h"
#include "tools/dpdtool/DpdPack.h"

using namespace soundtest;

namespace {

std::vector<int16_t> Pattern(size_t n, int seed) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(1 + (i * 7 + seed) % 30000);
  return s;
}

std::vector<uint8_t> Raw(const std::string& s) { return {s.begin(), s.end()}; }

// Effects and music packed by the packer: kind 1 entries are read in pieces, the others whole.
class SoundArchive : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    std::vector<dpdpack::Entry> entries = {
        {1, 1, "se01.wav", Raw(Wave(Samples16(ramp_)))},
        {2, 2, "se02.rad", Raw(Rad({0xA0, 129, 127, 228}, 1, 22050))},
        {300, 1, "bgm02.wav", Raw(Wave(Samples16(music_)))},
        {301, 2, "bgm03.wav", Raw(Wave(Samples16(music_)))},
        {302, 1, "junk.wav", Raw("RIFF....WAVEjunk")},
    };
    std::string error;
    ASSERT_TRUE(dpdpack::WriteArchive(dir_.path() + "/sound.dpd", entries, error)) << error;
    ASSERT_EQ(archive_.Open("sound.dpd"), 1);
  }
  // Seven seconds of a three-second loop, sample for sample.
  void ExpectLooping(int32_t slot) {
    g_Sound.SetFrequency(slot, 0, 44100);
    auto out = Run(7 * 44100);
    for (size_t k = 0; k < out.size() / 2; ++k) ASSERT_EQ(out[2 * k], music_[k % music_.size()]) << k;
  }

  vketest::ScopedTempDir dir_;
  std::vector<int16_t> ramp_ = Pattern(1000, 0);
  std::vector<int16_t> music_ = Pattern(3 * 44100, 5);
  CDataLink archive_;
};

}  // namespace

TEST_F(SoundArchive, LoadsEffects) {
  EXPECT_EQ(g_Sound.LoadFromArchive(1, &archive_, 1, 3, 0), 0);
  EXPECT_EQ(g_Sound.DuplicateCount(1), 3);
  EXPECT_EQ(g_Sound.LoadFromArchive(2, &archive_, 2, 1, 0), 0);
  EXPECT_EQ(g_Sound.LoadFromArchive(3, &archive_, 999, 1, 0), 1);
  EXPECT_EQ(g_Sound.LoadFromArchive(3, &archive_, 302, 1, 0), 1);
  EXPECT_EQ(g_Sound.IsLoaded(3), 0);
  g_Sound.Play(1, 0, 0, 0, 0);
  auto out = Pull(1000);
  for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(out[2 * k], ramp_[k]) << k;
  g_Sound.Play(2, 0, 0, 0, 44100);
  out = Pull(4);
  const int16_t rad[] = {8192, 8193, 8192, 13914};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k], rad[k]) << k;
  // Loading again after an unload reads the entry afresh.
  EXPECT_EQ(g_Sound.Unload(1), 0);
  EXPECT_EQ(g_Sound.LoadFromArchive(1, &archive_, 1, 1, 0), 0);
  g_Sound.Play(1, 0, 0, 0, 0);
  out = Pull(1000);
  for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(out[2 * k], ramp_[k]) << k;
}

// A stored entry is read a second at a time; a zero-run one arrives whole. Stopping gives the
// entry back, and opening it again starts from its beginning.
TEST_F(SoundArchive, StreamsLoopFromEitherKind) {
  for (int32_t id : {300, 301, 300}) {
    ASSERT_EQ(g_Sound.OpenStream(87, &archive_, id, 1), 0) << id;
    EXPECT_EQ(g_Sound.IsStream(87), 1);
    if (id == 300) {
      uint32_t read = g_Sound.StreamBytesRead(87);
      EXPECT_EQ(read, 44u + 2 * 88200);
      Run(44100 + 800);
      EXPECT_EQ(g_Sound.StreamBytesRead(87), read + 88200);  // the last second of the entry
      g_Sound.Stop(87, -1);
      ASSERT_EQ(g_Sound.OpenStream(87, &archive_, id, 1), 0);
    }
    ExpectLooping(87);
    EXPECT_EQ(g_Sound.Stop(87, -1), 128);
    EXPECT_EQ(g_Sound.IsLoaded(87), 0);
  }
  EXPECT_EQ(g_Sound.OpenStream(87, &archive_, 999, 1), 1);
  EXPECT_EQ(g_Sound.OpenStream(87, &archive_, 302, 1), 1);
}

TEST_F(SoundArchive, PlayBgmStreamsNamedTracks) {
  EXPECT_EQ(SelectBgmSystem(0), 0);
  g_Sound.SetBgmArchive(&archive_);
  EXPECT_EQ(g_Sound.SetTrackFile(2, L"BGM02.WAV"), 0);  // names ignore letter case
  EXPECT_EQ(g_Sound.SetTrackFile(3, L"bgm03.wav"), 0);
  EXPECT_EQ(g_Sound.SetTrackFile(4, L"nothing.wav"), 0);
  EXPECT_EQ(g_Sound.PlayBgm(2, 1), 0);
  EXPECT_EQ(g_Sound.GetCurrentTrack(), 2);
  EXPECT_EQ(g_Sound.IsStream(89), 1);
  ExpectLooping(89);
  EXPECT_EQ(g_Sound.PlayBgm(3, 1), 0);  // stops the track before
  EXPECT_EQ(g_Sound.IsLoaded(89), 0);
  EXPECT_EQ(g_Sound.IsStream(90), 1);
  EXPECT_EQ(g_Sound.PlayBgm(4, 1), 0);  // no such entry: nothing plays
  EXPECT_EQ(g_Sound.IsLoaded(90), 0);
  EXPECT_EQ(g_Sound.IsLoaded(91), 0);
  EXPECT_EQ(g_Sound.GetCurrentTrack(), 4);
  EXPECT_EQ(g_Sound.PlayBgm(2, 1), 0);
  EXPECT_EQ(g_Sound.StopBgm(), 0);
  EXPECT_EQ(g_Sound.IsLoaded(89), 0);
  EXPECT_EQ(g_Sound.GetCurrentTrack(), -1);
}
