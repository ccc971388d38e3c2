/*
 * Keeps one battle's input, position and event markers in arrays of fixed size, plays them back,
 * and turns them into a replay file and back. Recording appends at frameCount_, while playback
 * reads at playPosition_, and neither cursor moves the other. Markers are set at the recording end
 * but searched for relative to the play position, as positions are. Save and LoadHostFile walk the
 * same layout: head, input, positions, marker bytes. Loading replaces the recording but leaves the
 * play position alone, so Rewind(1) is what brings playback to the first frame.
 */
#include "battle/replay/Replay.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/data/DataName.h"
#include "battle/data/PackageDefs.h"
#include "engine/archive/PackageHash.h"
#include "engine/log/LogSystem.h"
#include "platform/system/Bytes.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/Path.h"

CReplay g_Replay;

namespace {

constexpr char kNoComment[] = "コメントはありません。";
constexpr char kCommentMissing[] = "コメントファイルが見つかりません。";

// Truncated towards zero like the position the recording stores; values beyond the i16 range
// are held at its ends rather than left to an undefined conversion.
int16_t ToI16(float v) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (v != v) return 0;
  if (v <= -32768.0f) return -32768;
  if (v >= 32767.0f) return 32767;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Each frame takes 8 bytes of input and 6 of position, and every three frames one marker byte. So
// 100 frames give 1400 + 33 = 1433 bytes.
size_t BodySize(int32_t frames) {
  size_t n = static_cast<size_t>(frames);
  return 14 * n + n / 3;
}

// The comment file of a replay: its name with everything after the last '.' of the file name
// replaced by "txt".
std::string CommentName(const char* replayPath) {
  std::string name = replayPath;
  size_t folder = FolderPartLength(replayPath);
  size_t dot = name.rfind('.');
  // A dot before the file name belongs to a folder: "a.b/rep" becomes "a.b/rep.txt" and not
  // "a.txt".
  if (dot == std::string::npos || dot < folder) return name + ".txt";
  return name.substr(0, dot + 1) + "txt";
}

bool ValidDefinitionId(int32_t id) { return id >= 0 && id < kUnitDefinitionCount; }

// Must read in the order Save writes. These fields are 284 bytes; with the magic before them and
// the frame count after them they make up kReplayHeadSize.
void ReadHeader(platform::ByteReader& r, ReplayHeader* h) {
  r.Bytes(h->missionFile, sizeof h->missionFile);
  // The file may fill all 256 bytes, so the end of the string is forced here.
  h->missionFile[sizeof h->missionFile - 1] = 0;
  h->aircraftId = r.I32();
  for (int32_t& w : h->weapons) w = r.I32();
  h->difficulty = r.I32();
  h->clearFrames = r.I32();
  h->result = r.I32();
}

}  // namespace

// Everything is allocated once for the longest recording, so that recording a step never
// allocates. The trailing parentheses zero the arrays.
CReplay::CReplay()
    : inputs_(new ReplayInput[kReplayMaxFrames]()),
      positions_(new int16_t[3 * static_cast<size_t>(kReplayMaxFrames)]()),
      markers_(new int16_t[kReplayMarkerBlocks]()) {}

void CReplay::Rewind(int32_t keep) {
  playPosition_ = 0;
  if (!keep) ClearRecording();
}

// The input array is left as it is, because reads of it stop at frameCount_. The markers must be
// zeroed: MarkEvent writes only into a zero block, and FindEvent does not look at frameCount_.
void CReplay::ClearRecording() {
  frameCount_ = 0;
  std::memset(positions_.get(), 0, sizeof(int16_t) * 3 * static_cast<size_t>(kReplayMaxFrames));
  std::memset(markers_.get(), 0, sizeof(int16_t) * kReplayMarkerBlocks);
}

void CReplay::SetHeader(const char* missionFile, int32_t aircraftId, const int32_t weapons[3], int32_t difficulty) {
  // Save writes all 256 bytes, so nothing of a longer earlier name may stay behind the new one.
  std::memset(header_.missionFile, 0, sizeof header_.missionFile);
  platform::CopyTextBounded(header_.missionFile, sizeof header_.missionFile, missionFile);
  header_.aircraftId = aircraftId;
  for (int i = 0; i < 3; ++i) header_.weapons[i] = weapons ? weapons[i] : 0;
  header_.difficulty = difficulty;
}

void CReplay::SetResult(int32_t clearFrames, int32_t result) {
  header_.clearFrames = clearFrames;
  header_.result = result;
}

void CReplay::GetHeader(char* path, int32_t* aircraftId, int32_t* weapons, int32_t* difficulty) const {
  if (path) std::memcpy(path, header_.missionFile, sizeof header_.missionFile);
  if (aircraftId) *aircraftId = header_.aircraftId;
  if (weapons)
    for (int i = 0; i < 3; ++i) weapons[i] = header_.weapons[i];
  if (difficulty) *difficulty = header_.difficulty;
}

void CReplay::GetResult(int32_t* clearFrames, int32_t* result) const {
  if (clearFrames) *clearFrames = header_.clearFrames;
  if (result) *result = header_.result;
}

int32_t CReplay::RecordFrame(const int32_t held[32], const int32_t pressed[32], const int8_t analog[4], float x,
                             float y, float z) {
  // A full recording refuses the step and keeps what it has.
  if (frameCount_ >= kReplayMaxFrames) return -1;
  ReplayInput& in = inputs_[frameCount_];
  in.held = in.pressed = 0;
  // Button 8 + i goes to bit i, so button 10 sets bit 2, the value 4. A null array records as
  // nothing held or pressed.
  for (int i = 0; i < 16; ++i) {
    if (held && held[8 + i]) in.held |= static_cast<uint16_t>(1u << i);
    if (pressed && pressed[8 + i]) in.pressed |= static_cast<uint16_t>(1u << i);
  }
  for (int i = 0; i < 4; ++i) in.analog[i] = analog ? analog[i] : 0;
  int16_t* p = &positions_[3 * static_cast<size_t>(frameCount_)];
  p[0] = ToI16(x);
  p[1] = ToI16(y);
  p[2] = ToI16(z);
  return ++frameCount_;
}

int32_t CReplay::ReadFrame(int32_t* held, int32_t* pressed, int8_t* analog, platform::Vector3* position) const {
  // Frames from frameCount_ on may hold input of an earlier recording, so they are never handed
  // out.
  if (playPosition_ >= frameCount_) return -1;
  const ReplayInput& in = inputs_[playPosition_];
  for (int i = 0; i < 16; ++i) {
    if (held) held[8 + i] = (in.held >> i) & 1;
    if (pressed) pressed[8 + i] = (in.pressed >> i) & 1;
  }
  if (analog)
    for (int i = 0; i < 4; ++i) analog[i] = in.analog[i];
  if (position) {
    const int16_t* p = &positions_[3 * static_cast<size_t>(playPosition_)];
    *position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  }
  return playPosition_;
}

int32_t CReplay::PlayFrame(int32_t* held, int32_t* pressed, int8_t* analog) {
  if (ReadFrame(held, pressed, analog, nullptr) < 0) return -1;
  // The frame read was the one before the increment; the first call after a rewind delivers frame
  // 0 and returns 1.
  return ++playPosition_;
}

platform::Vector3 CReplay::PeekPosition(int32_t n) const {
  // After PlayFrame the play position is already one past the frame delivered, so n = -1 gives
  // that frame's position. The sum is formed in 64 bits so that an extreme n cannot overflow.
  int64_t frame = static_cast<int64_t>(playPosition_) + n;
  if (playPosition_ == 0 || frame < 0 || frame >= frameCount_) return {0.0f, 0.0f, 0.0f};
  const int16_t* p = &positions_[3 * static_cast<size_t>(frame)];
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

void CReplay::MarkEvent(int32_t value) {
  // Frame counts 0 to 5 fall into block 0, 6 to 11 into block 1. The first event of a block wins,
  // and a value of 0 leaves the block free because 0 means no marker.
  int32_t block = frameCount_ / kReplayFramesPerMarker;
  if (block < kReplayMarkerBlocks && markers_[block] == 0) markers_[block] = static_cast<int16_t>(value);
}

int32_t CReplay::FindEvent(int32_t from, int32_t to) const {
  // At play position 20 with from 0 and to 30 the bounds are 20 / 6 = 3 and 50 / 6 = 8, so blocks
  // 3 to 7 are searched. The clamps below keep the index within markers_ for a range that starts
  // before the recording or runs past its end.
  int64_t first = (static_cast<int64_t>(playPosition_) + from) / kReplayFramesPerMarker;
  int64_t last = (static_cast<int64_t>(playPosition_) + to) / kReplayFramesPerMarker;
  if (first < 0) first = 0;
  if (last > kReplayMarkerBlocks) last = kReplayMarkerBlocks;
  for (int64_t b = first; b < last; ++b)
    if (markers_[b] != 0) return markers_[b];
  return -1;
}

int32_t CReplay::Save(int32_t first) {
  const char* folder = g_PackageDefs.replayFolder;
  char name[512];
  // A negative start counts as 0; a start of kReplayNumbers or more skips the loop and ends as "no
  // number free".
  int32_t n = first < 0 ? 0 : first;
  for (; n < kReplayNumbers; ++n) {
    std::snprintf(name, sizeof name, "%svk_rep_%03d.rep", folder, n);
    if (!platform::PathExists(platform::MapPath(name))) break;
  }
  if (n >= kReplayNumbers) {
    g_Log.Printf(10, "リプレイファイルの番号に空きがありません。\n");
    return -1;
  }
  // Load puts a name to the same check, so a replay is not written under a name that Load would
  // refuse.
  if (!AcceptDataName(name)) return -1;

  // The whole file is built in memory at its exact size and handed over in one write.
  std::vector<uint8_t> bytes(kReplayHeadSize + BodySize(frameCount_));
  platform::ByteWriter w(bytes.data(), bytes.size());
  w.U32(kReplayMagic);
  w.Bytes(header_.missionFile, sizeof header_.missionFile);
  w.I32(header_.aircraftId);
  for (int32_t weapon : header_.weapons) w.I32(weapon);
  w.I32(header_.difficulty);
  w.I32(header_.clearFrames);
  w.I32(header_.result);
  w.I32(frameCount_);
  for (int32_t i = 0; i < frameCount_; ++i) {
    w.U16(inputs_[i].held);
    w.U16(inputs_[i].pressed);
    for (int8_t a : inputs_[i].analog) w.U8(static_cast<uint8_t>(a));
  }
  for (size_t i = 0; i < 3 * static_cast<size_t>(frameCount_); ++i) w.I16(positions_[i]);
  // The marker bytes are the first N / 3 bytes of the little-endian marker words.
  size_t markerBytes = static_cast<size_t>(frameCount_) / 3;
  // For 100 frames 33 bytes are written: marker words 0 to 15 whole, low byte first, then the low
  // byte of word 16.
  for (size_t i = 0; i < markerBytes; ++i) {
    uint16_t word = static_cast<uint16_t>(markers_[i / 2]);
    w.U8(static_cast<uint8_t>(i % 2 == 0 ? word : word >> 8));
  }
  if (!platform::WriteFileReplacing(platform::MapPath(name), bytes.data(), bytes.size())) {
    g_Log.Printf(10, "\"%s\"が書き込みオープンできません。\n", name);
    return -1;
  }

  // The comment lives beside the replay, where LoadComment looks; an existing one is the
  // player's and is kept.
  std::string comment = CommentName(name);
  std::string host = platform::MapPath(comment);
  if (!platform::PathExists(host)) {
    int fd = platform::FileOpen(host, platform::OpenMode::CreateNew);
    size_t len = std::strlen(kNoComment);
    // A short write counts as a failure, and the partial file is removed below so that LoadComment
    // does not show a fragment.
    bool ok = fd >= 0 && platform::FileWrite(fd, kNoComment, len) == static_cast<int64_t>(len);
    if (fd >= 0) platform::FileClose(fd);
    if (!ok) {
      g_Log.Printf(10, "\"%s\"が書き込みオープンできません。\n", comment.c_str());
      if (fd >= 0) platform::RemoveFile(host);
    }
  }
  // The replay itself is on disk by now, so a failed comment file is logged but does not change
  // the result.
  return n;
}

int32_t CReplay::Load(const char* path, int32_t withFrames) {
  if (!path) path = "";
  std::string host = platform::MapPath(path);
  // A refused or empty name becomes an empty host path, which LoadHostFile reports like a file
  // that cannot be opened.
  if (path[0] == 0 || !AcceptDataName(path)) host.clear();
  return LoadHostFile(host, path, withFrames);
}

int32_t CReplay::LoadUserFile(const std::string& hostPath, int32_t withFrames) {
  return LoadHostFile(hostPath, hostPath.c_str(), withFrames);
}

int32_t CReplay::LoadHostFile(const std::string& host, const char* path, int32_t withFrames) {
  int fd = -1;
  if (!host.empty() && platform::IsRegularFile(host)) fd = platform::FileOpen(host, platform::OpenMode::ReadExisting);
  if (fd < 0) {
    g_Log.Printf(10, "\"%s\"が読み込みオープンできません。\n", path);
    // A failed full load leaves an empty recording, so playback ends at once instead of showing
    // the previous one. A failed header-only load leaves the recording alone. In both cases
    // header_ keeps its old value.
    if (withFrames) ClearRecording();
    return -1;
  }
  g_Log.Printf(10, "リプレイファイル\"%s\"を読み込みます。\n", path);
  uint8_t head[kReplayHeadSize];
  int64_t got = platform::FileRead(fd, head, sizeof head);
  // The length is tested first so that the magic is taken only from bytes really read; a read
  // error, being negative, ends here too.
  if (got < 4 || platform::GetU32(head) != kReplayMagic) {
    platform::FileClose(fd);
    g_Log.Printf(10, "リプレイファイル\"%s\"はバージョン違いです。\n", path);
    if (withFrames) ClearRecording();
    return -1;
  }
  ReplayHeader h{};
  // A file of 4 to 291 bytes gets this far and is parsed, but the length test in bad then refuses
  // it before any field is used.
  platform::ByteReader r(head, got < 0 ? 0 : static_cast<size_t>(got));
  r.Skip(4);
  ReadHeader(r, &h);
  int32_t frames = r.I32();
  // Fields the battle indexes its tables with, and the mission's name, are checked here so
  // that a shared replay cannot point the game outside them. The header-only load checks the
  // frame count and the size as well, so that the replay list never offers a file the full
  // load refuses.
  bool bad = static_cast<size_t>(got) < kReplayHeadSize || !ValidDefinitionId(h.aircraftId) || h.difficulty < 0 ||
             h.difficulty > 2 || !platform::IsConfinedName(h.missionFile);
  for (int32_t weapon : h.weapons) bad = bad || !ValidDefinitionId(weapon);
  bad = bad || frames < 0 || frames > kReplayMaxFrames;
  std::vector<uint8_t> body;
  // The frame count must have passed its range check first, since a negative one would turn into a
  // huge size. With 100 frames the file needs at least 292 + 1433 = 1725 bytes; a longer one is
  // accepted.
  if (!bad) bad = platform::FileSize(fd) < static_cast<int64_t>(kReplayHeadSize + BodySize(frames));
  if (!bad && withFrames) {
    body.resize(BodySize(frames));
    bad = platform::FileRead(fd, body.data(), body.size()) != static_cast<int64_t>(body.size());
  }
  platform::FileClose(fd);
  if (bad) {
    g_Log.Printf(10, "リプレイファイル\"%s\"は壊れています。\n", path);
    if (withFrames) ClearRecording();
    return -1;
  }
  // No failure is possible from here on. A header-only load replaces the header as well, but
  // leaves the recording in place.
  header_ = h;
  if (!withFrames) {
    g_Log.Printf(10, "バージョンチェック完了!\n");
    return 0;
  }
  // Nothing of an earlier recording may remain beside this one: its markers would steer the
  // camera.
  ClearRecording();
  frameCount_ = frames;
  platform::ByteReader b(body.data(), body.size());
  for (int32_t i = 0; i < frames; ++i) {
    inputs_[i].held = b.U16();
    inputs_[i].pressed = b.U16();
    for (int8_t& a : inputs_[i].analog) a = static_cast<int8_t>(b.U8());
  }
  for (size_t i = 0; i < 3 * static_cast<size_t>(frames); ++i) positions_[i] = b.I16();
  size_t markerBytes = static_cast<size_t>(frames) / 3;
  for (size_t i = 0; i < markerBytes; ++i) {
    // Undoes the split in Save: an even byte fills the low half of its word, an odd one the high
    // half. The other half is kept, and ClearRecording has zeroed it if no byte follows.
    uint16_t byte = b.U8();
    uint16_t word = static_cast<uint16_t>(markers_[i / 2]);
    word = i % 2 == 0 ? static_cast<uint16_t>((word & 0xFF00) | byte)
                      : static_cast<uint16_t>((word & 0x00FF) | (byte << 8));
    markers_[i / 2] = static_cast<int16_t>(word);
  }
  return 0;
}

void CReplay::LoadComment(const char* replayPath, char* out) const {
  if (!out) return;
  std::string name = CommentName(replayPath ? replayPath : "");
  CTextStream stream;
  if (!AcceptDataName(name.c_str()) || !stream.Open(name.c_str())) {
    g_Log.Printf(10, "\"%s\"が読み込みオープンできません。\n", name.c_str());
    platform::CopyTextBounded(out, kReplayCommentSize, kCommentMissing);
    return;
  }
  g_Log.Printf(10, "コメントファイル\"%s\"を読み込みます。\n", name.c_str());
  int32_t n = 0;
  int prev = -1;
  // The limit counts characters read, not stored, so at most 500 are stored and the NUL fits. A CR
  // LF pair becomes one LF, which overwrites the CR already stored: "A", CR, LF, "B" ends as three
  // characters.
  for (int32_t read = 0; read < kReplayCommentSize - 1; ++read) {
    int c = stream.Get();
    if (c < 0) break;
    if (c == '\n' && prev == '\r' && n > 0)
      out[n - 1] = '\n';
    else
      out[n++] = static_cast<char>(c);
    prev = c;
  }
  out[n] = 0;
}
