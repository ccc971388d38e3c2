// The script commands that present the mission: message windows, sound effects and streams.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "battle/data/DataName.h"
#include "battle/script/Script.h"
#include "battle/world/BattlePart.h"
#include "engine/archive/Records.h"
#include "engine/graphics/Graphics.h"
#include "engine/map/Map.h"
#include "engine/sound/Sound.h"
#include "engine/ui/MsgWindowSystem.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

namespace {

// Slots the script may fill and play: the effect slots; 87 and up hold the streams.
constexpr int32_t kScriptEffectSlotsEnd = 87;
// CmdLoadSe takes slots 0 to 86, while the play and stop commands take 11 to 86 only, so a script
// can fill slots 0 to 10 but cannot start or stop them.
constexpr int32_t kScriptFirstPlayableSlot = 11;

// Clamps instead of cutting off high bits, so a result formed in 64 bits keeps its sign:
// 3000000000 becomes 2147483647, where a plain cast would give a negative number.
int32_t Saturate64(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// The general log, which a battle may not keep, has the reasons too; the mission's log gets them
// after its cannot-open line.
bool CScript::ScriptPath(const char* file, char* out, size_t size) {
  // snprintf returns the length the whole text needs, so n equal to size already means a cut: a
  // 256-byte buffer holds at most 255 characters and the terminator.
  int n = std::snprintf(out, size, "%s%s", folder, file);
  const char* reason = nullptr;
  if (n < 0 || static_cast<size_t>(n) >= size)
    reason = "ERR-> [%s]は名前が長すぎます：{%s}\n";
  else if (!AcceptDataName(out))
    reason = "ERR-> [%s]はゲームフォルダの外を指すため使用しません：{%s}\n";
  // On true, out holds the complete accepted path. On false it may hold a cut or refused one, so
  // callers must return without using it.
  if (!reason) return true;
  missionLog.Printf(0, "ERR-> [%s]がオープンできません：{%s}\n", file, Src());
  missionLog.Printf(0, reason, file, Src());
  return false;
}

// Existence is asked before the file type, so a directory gets the second reason and whatever
// passes both tests is reported as unreadable.
void CScript::CannotOpen(const char* path) {
  missionLog.Printf(0, "ERR-> [%s]がオープンできません：{%s}\n", path, Src());
  const std::string host = platform::MapPath(path);
  const char* reason = !platform::PathExists(host)      ? "ERR-> [%s]が見つかりません：{%s}\n"
                       : !platform::IsRegularFile(host) ? "ERR-> [%s]は通常のファイルではありません：{%s}\n"
                                                        : "ERR-> [%s]は読み込みできません：{%s}\n";
  missionLog.Printf(0, reason, path, Src());
}

// ---- windows ----

void CScript::CmdMessage() {
  const char* colour = Tok(1);
  // The kind may be written as a number from 1 to 3 or as a colour word; the words are compared
  // afterwards and override the parsed number.
  int32_t kind = LiteralInt(1);
  if (!std::strcmp(colour, "BLUE")) kind = 1;
  if (!std::strcmp(colour, "RED")) kind = 2;
  if (!std::strcmp(colour, "YELLOW")) kind = 3;
  // Texts written with a doubled backslash still break the line here.
  char text[kScriptTokenBufferSize];
  size_t o = 0;
  // The bound keeps one byte free for the terminator, and a longer text is cut there.
  for (const char* s = Tok(3); *s && o + 1 < sizeof text; ++s) {
    if (s[0] == '\\' && s[1] == 'n') {
      text[o++] = '\n';
      // Together with the loop's own step this passes over both characters of the escape, so the
      // "n" is not copied as text.
      ++s;
    } else {
      text[o++] = *s;
    }
  }
  text[o] = 0;
  // This comes before the checks below, so a message that is not shown, because of its kind or the
  // event mode, still closes the previous window.
  if (CMsgWindow* w = GetCurrentWindow()) w->BeginClose();
  if (eventMode_ == -1) return;
  static const struct {
    int32_t style;
    uint32_t text;
  } kStyles[] = {{12, 0xFFFFFF}, {10, 0xFF8080}, {11, 0xFFFF80}};
  if (kind < 1 || kind > 3) return;
  CMsgWindow* w = g_MsgWindows.OpenMessage(kStyles[kind - 1].style, Tok(2), text, -1);
  if (!w) return;
  w->SetColors(0xFFFFFF, kStyles[kind - 1].text);
  // Keeping the window here is what lets the next message or CmdCloseWindow close it.
  SetCurrentWindow(w);
  w->SetCaptionMode(g_Settings.subtitles);
}

void CScript::CmdCloseWindow() {
  if (CMsgWindow* w = GetCurrentWindow()) w->BeginClose();
  SetCurrentWindow(nullptr);
}

// ---- sound ----

void CScript::CmdLoadSe() {
  int32_t slot = LiteralInt(1);
  if (slot < 0 || slot >= kScriptEffectSlotsEnd) {
    missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
    return;
  }
  char path[256];
  if (!ScriptPath(Tok(2), path, sizeof path)) return;
  // Charged by the file's size whether or not a sound device reads it: the script's pace must
  // not depend on sound.
  int fd = platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting);
  if (fd >= 0) {
    // A file of 65536 bytes draws 1024 units here, out of the 30000 all threads share in a step.
    Charge(platform::FileSize(fd) / 64);
    platform::FileClose(fd);
  } else {
    CannotOpen(path);
  }
  g_Sound.LoadFile(slot, path, 6, 0);
  missionLog.Printf(0, "MSG-> [%s]をメモリに読み込みます：{%s}\n", path, Src());
}

// The refusal quotes operand 1, so a caller must take its slot from that operand.
bool CScript::PlayableSlot(int32_t slot) {
  if (slot >= kScriptFirstPlayableSlot && slot < kScriptEffectSlotsEnd) return true;
  missionLog.Printf(0, "ERR-> 不正なオペランド指定[%s]：{%s}\n", Tok(1), Src());
  return false;
}

void CScript::PlaySe(int32_t loop) {
  int32_t slot = LiteralInt(1);
  if (!PlayableSlot(slot)) return;
  platform::Vector3 c{};
  g_Map.GetCentre(&c);
  // A script position of (2500, 0, 2500) is the map's centre; x and z are shifted by 2500, but the
  // height is simply added to the centre's.
  platform::Vector3 p{CoordOperand(2) - 2500.0f + c.x, CoordOperand(3) + c.y, CoordOperand(4) - 2500.0f + c.z};
  platform::Vector3 eye{};
  g_Graphics.GetCameraPosition(&eye);
  float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
  // The distance is held in 64 bits so that its product with operand 5 cannot overflow before
  // Saturate64 clamps it.
  int64_t d = SaturateToInt(std::sqrt(dx * dx + dy * dy + dz * dz));
  // Operand 5 is the drop per unit of distance from the camera: at distance 300 with operand 2 the
  // value passed is -600.
  g_Sound.Play(slot, loop, Saturate64(-(d * LiteralInt(5))), 0, 0);
}

void CScript::CmdPlaySe() { PlaySe(0); }
void CScript::CmdPlaySeLoop() { PlaySe(1); }

void CScript::CmdStopSe() {
  int32_t slot = LiteralInt(1);
  if (PlayableSlot(slot)) g_Sound.Stop(slot, -1);
}

void CScript::CmdWaitStream() {
  CScriptThread& t = Thread();
  // Operand 1 is in seconds, counted from the stream's end: 300 frames left and 1.5 give 390. A
  // negative operand ends the wait before the stream does.
  int64_t until = int64_t{t.streamFrames} + SaturateToInt(RealOperand(1) * 60.0);
  // The wait is only ever lengthened here, so a longer one already set on the thread stays.
  if (until > t.waitFrames) t.waitFrames = Saturate64(until);
  t.waiting = 1;
}

void CScript::CmdPlayWave() {
  int32_t* r = Frame().regs;
  char path[256];
  // Cleared first, so that a script reads 0 when the path is refused, the file does not open or it
  // is not PCM.
  r[0] = 0;
  if (!ScriptPath(Tok(2), path, sizeof path)) return;
  // A missing operand becomes -1 to differ from a written 0: -1 opens music with 0, 0 opens it
  // with 1, and a positive number also goes to SetStreamFlag.
  int32_t loop = *Tok(3) ? LiteralInt(3) : -1;
  int32_t length = StreamDuration(path);
  if (length < 0) return CannotOpen(path);
  if (length == 0) {
    missionLog.Printf(0, "ERR-> [%s]はPCMファイルではありません：{%s}\n", path, Src());
    return;
  }
  // Register 0 gets seconds with one added, and the thread gets frames: 2500 ms gives 3 and 150.
  // Both are set before the kind is looked at, so a voice held back by event mode -1 still gives
  // CmdWaitStream its full length.
  r[0] = length / 1000 + 1;
  Thread().streamFrames = Saturate64(int64_t{length} * 60 / 1000);
  const char* kind = Tok(1);
  if (!std::strcmp(kind, "VOICE")) {
    if (eventMode_ == -1) return;
    g_Sound.OpenStreamFile(CSound::kVoiceSlot, path, 0);
  } else if (!std::strcmp(kind, "BGM")) {
    g_Sound.OpenStreamFile(CSound::kMusicSlot, path, loop >= 0 ? 1 : 0);
    if (loop > 0) g_Sound.SetStreamFlag(CSound::kMusicSlot, loop);
  } else {
    return;
  }
  missionLog.Printf(0, "MSG-> [%s](%.2f秒)を再生します：{%s}\n", path, length * 0.001, Src());
}

// For any other word the -1 makes the stop and fade commands do nothing, without a log line.
int32_t CScript::StreamSlot() const {
  if (!std::strcmp(Tok(1), "VOICE")) return CSound::kVoiceSlot;
  if (!std::strcmp(Tok(1), "BGM")) return CSound::kMusicSlot;
  return -1;
}

void CScript::CmdStopWave() {
  if (int32_t slot = StreamSlot(); slot >= 0) g_Sound.Stop(slot, -1);
}

void CScript::CmdFadeWave() {
  if (int32_t slot = StreamSlot(); slot >= 0) g_Sound.FadeTo(slot, 0, -10000, 15);
}
