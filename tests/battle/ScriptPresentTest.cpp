// The script's message windows, sound effects and streams.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "platform/audio/AudioDevice.h"
#include "tests/battle/ScriptTestRig.h"

namespace {

// Runs the presentation commands on the shared script rig and looks at the windows, the sound
// slots, the registers and the log they leave behind.
class ScriptPresent : public vketest::ScriptRig {
 protected:
  void RunOnce(std::vector<std::string> lines) {
    // Parks the thread after the last statement, so one Step runs the whole list once.
    lines.push_back("waitframe -1");
    Load(lines);
    Step();
  }
};

// A mono 16-bit wave of the given length at 1000 samples a second.
std::string Wave(int milliseconds) {
  // Appends the lowest byte first, as the wave format wants: 1000 in four bytes becomes E8 03 00
  // 00.
  auto put = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Two bytes a sample at one sample a millisecond: 2500 ms give 5000 bytes.
  std::string data(static_cast<size_t>(milliseconds) * 2, '\x10');
  std::string fmt;
  // PCM, one channel, 1000 samples and 2000 bytes a second, 2 bytes a sample frame, 16 bits. These
  // fields fill exactly the 16 bytes announced as the chunk's size below.
  put(fmt, 1, 2), put(fmt, 1, 2), put(fmt, 1000, 4), put(fmt, 2000, 4), put(fmt, 2, 2), put(fmt, 16, 2);
  std::string body = "WAVEfmt ";
  put(body, 16, 4);
  body += fmt + "data";
  put(body, static_cast<uint32_t>(data.size()), 4);
  body += data;
  std::string riff = "RIFF";
  // The RIFF size counts all that follows it, here 36 bytes of headers plus the samples.
  put(riff, static_cast<uint32_t>(body.size()), 4);
  return riff + body;
}

TEST_F(ScriptPresent, MessageStyles) {
  const struct {
    const char* colour;
    int32_t style;
  } cases[] = {{"BLUE", 12}, {"2", 10}, {"RED", 10}, {"YELLOW", 11}, {"3", 11}, {"7", -1}};
  g_Settings.subtitles = 1;
  for (const auto& c : cases) {
    // A fresh start for each case: without it the null window expected for colour 7 could be
    // hidden by the window of the case before.
    SetUp();
    // After the C++ escapes the script holds two backslashes and an n between a and b.
    RunOnce({std::string("message ") + c.colour + " Pilot \"a\\\\nb\""});
    CMsgWindow* w = script->GetCurrentWindow();
    if (c.style < 0) {
      EXPECT_EQ(w, nullptr) << c.colour;
      continue;
    }
    ASSERT_NE(w, nullptr) << c.colour;
    EXPECT_EQ(w->GetStyle(), c.style) << c.colour;
    EXPECT_STREQ(w->GetTitle(), "Pilot");
    EXPECT_EQ(w->GetCaptionMode(), 1);
    char text[kMsgTextSize];
    w->GetText(nullptr, text);
    EXPECT_STREQ(text, "a\nb") << "a doubled backslash still breaks the line";
  }
  // The setting is global and would carry over into later tests.
  g_Settings.subtitles = 0;
}

TEST_F(ScriptPresent, NextMessageAndCloseWindowCloseTheOld) {
  // Both messages run in the first frame, before "waitframe 0" ends it; closewindow is reached
  // only in the steps after that.
  Load({"message BLUE A one", "message RED B two", "waitframe 0", "closewindow", "waitframe -1"});
  Step();
  CMsgWindow* second = script->GetCurrentWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetStyle(), 10);
  EXPECT_EQ(g_MsgWindows.GetWindow(0)->GetOpenState(), kMsgClosingY) << "the first one closes";
  Step(2);
  EXPECT_EQ(script->GetCurrentWindow(), nullptr);
  EXPECT_EQ(second->GetOpenState(), kMsgClosingY);

  // While an event is skipped only the old window closes.
  SetUp();
  Load({"message BLUE A one", "waitframe 0", "message BLUE A two", "waitframe -1"});
  Step();
  // -1 marks the event as skipped. It is set after the first message has opened its window, so the
  // second message meets a window to close.
  g_BattlePart.eventMode = -1;
  Step(2);
  EXPECT_EQ(g_MsgWindows.GetWindow(0)->GetOpenState(), kMsgClosingY);
  EXPECT_FALSE(g_MsgWindows.GetWindow(1)->GetOwnVisible());
  g_BattlePart.eventMode = 0;
}

TEST_F(ScriptPresent, StreamLengthsAndWaits) {
  vketest::WriteFile("voice.wav", Wave(2500));
  vketest::WriteFile("text.wav", "not a sound at all, just text");
  RunOnce({"playwave VOICE voice.wav", "set F0 = R0", "waitstream 0.5"});
  // 2.5 seconds are reported as 3 whole seconds. The waits count 60 frames a second: 2.5 seconds
  // are 150 frames and the extra 0.5 are 30.
  EXPECT_EQ(F(0), 3);
  EXPECT_EQ(script->threads[0].waitFrames, 179) << "150 stream frames and 30 more, one counted";
  EXPECT_EQ(script->threads[0].streamFrames, 149);
  EXPECT_EQ(LogCount("MSG-> [voice.wav](2.50秒)を再生します：{playwave VOICE voice.wav}\r\n"), 1);

  // R0 starts at 9, so the 0 read after the failed open was written by playwave and is not a
  // leftover.
  RunOnce({"set R0 = 9", "playwave VOICE missing.wav", "set F0 = R0", "playwave BGM text.wav", "set F1 = R0",
           "playwave VOICE ..\\voice.wav", "playwave BGM voice.wav 0", "set F2 = R0"});
  EXPECT_EQ(F(0), 0);
  EXPECT_EQ(F(1), 0);
  EXPECT_EQ(F(2), 3);
  EXPECT_EQ(LogCount("ERR-> [missing.wav]がオープンできません：{playwave VOICE missing.wav}\r\n"), 1);
  // This file opens but is no PCM wave, so it gets a different message from one that cannot be
  // opened.
  EXPECT_EQ(LogCount("ERR-> [text.wav]はPCMファイルではありません：{playwave BGM text.wav}\r\n"), 1);
  EXPECT_EQ(LogCount("ERR-> [..\\voice.wav]がオープンできません"), 1);

  // A skipped event sets the length but plays and logs nothing.
  g_BattlePart.eventMode = -1;
  // The log still holds the lines of the earlier runs, so the count is compared with the one
  // before.
  int played = LogCount("を再生します");
  RunOnce({"playwave VOICE voice.wav", "set F0 = R0"});
  EXPECT_EQ(F(0), 3);
  EXPECT_EQ(LogCount("を再生します"), played);
  g_BattlePart.eventMode = 0;
}

// A file the script cannot have says why in the mission's log, after its cannot-open line.
TEST_F(ScriptPresent, RefusedFilesSayWhyInTheMissionLog) {
  // A directory with a sound's name exists but cannot be read as a file.
  std::filesystem::create_directory("dir.wav");
  const std::string longName(300, 'a');
  const struct {
    std::string line, file, reason;
  } cases[] = {
      {"playwave VOICE missing.wav", "missing.wav", "が見つかりません"},
      {"playwave BGM dir.wav", "dir.wav", "は通常のファイルではありません"},
      {"playwave VOICE ..\\voice.wav", "..\\voice.wav", "はゲームフォルダの外を指すため使用しません"},
      {"playwave VOICE /etc", "/etc", "はゲームフォルダの外を指すため使用しません"},
      {"playwave VOICE " + longName, longName, "は名前が長すぎます"},
      {"loadse 41 missing.wav", "missing.wav", "が見つかりません"},
      {"loadse 41 dir.wav", "dir.wav", "は通常のファイルではありません"},
      {"loadse 41 ..\\se.wav", "..\\se.wav", "はゲームフォルダの外を指すため使用しません"},
  };
  for (const auto& c : cases) {
    RunOnce({c.line});
    // The source copy holds at most 255 bytes of the line.
    const std::string source = "：{" + c.line.substr(0, 255) + "}\r\n";
    // The name in brackets is logged whole while the source is cut: "playwave VOICE " takes 15
    // bytes, so 240 of the 300 letters remain in the braces.
    EXPECT_EQ(LogCount("ERR-> [" + c.file + "]がオープンできません" + source), 1) << c.line;
    EXPECT_EQ(LogCount("ERR-> [" + c.file + "]" + c.reason + source), 1) << c.line;
  }
}

TEST_F(ScriptPresent, EffectsPlayOnlyInTheirSlots) {
  platform::SetAudioBackend(platform::AudioBackend::Manual);
  ASSERT_EQ(g_Sound.Create(nullptr), 0);
  vketest::WriteFile("se.wav", Wave(500));
  // Script x and z of 2500 are the map centre, and script heights are added to the centre's y.
  platform::Vector3 c = g_Map.GetCentre(nullptr);
  // The eye 30 units above script point (2500, 40, 2500).
  g_Graphics.SetCamera(c.x, c.y + 70, c.z, 0, 0, 1, 0, 1, 0, 1.0f);
  // Slot 10 can be loaded but not played by playse, and slot 87 is refused by both loadse and
  // playseloop, which accounts for its two error lines.
  RunOnce({"loadse 10 se.wav", "loadse 11 se.wav", "loadse 87 se.wav", "playse 10 2500 40 2500 5",
           "playse 11 2500 40 2500 5", "playseloop 87 0 0 0 0"});
  EXPECT_EQ(g_Sound.GetStatus(10, -1), 1) << "loaded, not playing";
  EXPECT_EQ(g_Sound.GetStatus(11, -1), 3);
  // The point is 30 units from the eye and the last operand is 5; the expected volume lies their
  // product, 150, below zero.
  EXPECT_EQ(g_Sound.GetBufferVolume(11, 0), -150);
  EXPECT_EQ(g_Sound.IsLoaded(87), 0);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[87]"), 2);
  EXPECT_EQ(LogCount("ERR-> 不正なオペランド指定[10]：{playse 10"), 1);
  EXPECT_EQ(LogCount("MSG-> [se.wav]をメモリに読み込みます：{loadse 11 se.wav}\r\n"), 1);

  RunOnce({"stopse 11"});
  // Stopping leaves the sound loaded, so bit 1 remains.
  EXPECT_EQ(g_Sound.GetStatus(11, -1), 1);
  g_Sound.Release();
  platform::SetAudioBackend(platform::AudioBackend::Sdl);
}

}  // namespace
