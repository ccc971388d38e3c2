#pragma once
// The replay recorder and player: the player's input and position per logic step, a sparse
// list of event markers for the replay camera, and the replay files they are saved in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/math/Math.h"

constexpr int32_t kReplayMaxFrames = 400000;
constexpr int32_t kReplayMarkerBlocks = 66667;  // one per 6 steps
constexpr int32_t kReplayFramesPerMarker = 6;
constexpr uint32_t kReplayMagic = 0x01041558;
constexpr size_t kReplayHeadSize = 292;
constexpr int32_t kReplayNumbers = 256;
constexpr int32_t kReplayCommentSize = 501;  // LoadComment's out holds 500 bytes and a NUL

// One step's input; its 8 bytes are the same in memory and in the file.
struct ReplayInput {
  uint16_t held;     // bit i: logical button 8 + i held
  uint16_t pressed;  // bit i: logical button 8 + i pressed in this step
  int8_t analog[4];  // the four analog controls times 100, truncated
};
static_assert(sizeof(ReplayInput) == 8);

struct ReplayHeader {
  char missionFile[256];
  int32_t aircraftId;
  int32_t weapons[3];  // main, sub, center
  int32_t difficulty;  // 0 Easy, 1 Normal, 2 Hard
  int32_t clearFrames;
  int32_t result;  // 1 cleared
};

class CReplay {
 public:
  CReplay();
  CReplay(const CReplay&) = delete;
  CReplay& operator=(const CReplay&) = delete;

  // keep 1: play the recording again from its start; keep 0: empty, to record anew.
  void Rewind(int32_t keep);
  void SetHeader(const char* missionFile, int32_t aircraftId, const int32_t weapons[3], int32_t difficulty);
  void SetResult(int32_t clearFrames, int32_t result);
  // Every out pointer may be null; path receives at most 256 bytes.
  void GetHeader(char* path, int32_t* aircraftId, int32_t* weapons, int32_t* difficulty) const;
  void GetResult(int32_t* clearFrames, int32_t* result) const;

  // Stores buttons 8 to 23 of the step's button words, the analog bytes and the position.
  // The new frame count, or -1 when the recording is full.
  int32_t RecordFrame(const int32_t held[32], const int32_t pressed[32], const int8_t analog[4], float x, float y,
                      float z);
  // The frame at the play position, which then advances: the new play position, or -1 at the
  // end of the recording. Button words 0..7 and 24..31 of the arrays are left as they are.
  int32_t PlayFrame(int32_t* held, int32_t* pressed, int8_t* analog);
  // The same without advancing: the play position, or -1 at the end.
  int32_t ReadFrame(int32_t* held, int32_t* pressed, int8_t* analog, platform::Vector3* position) const;
  // The position n frames after the play position; zero at play position 0 or past the end.
  platform::Vector3 PeekPosition(int32_t n) const;
  // Marks the 6-step block of the current frame count unless it holds a marker already.
  void MarkEvent(int32_t value);
  // The first marker of the blocks from (play position + from) / 6 up to, not including,
  // (play position + to) / 6; -1 when there is none.
  int32_t FindEvent(int32_t from, int32_t to) const;

  // Saves under the lowest free number from first on ("vk_rep_%03d.rep" in the package's
  // replay folder) with a comment file beside it. The number, or -1 when the file cannot be
  // written or every number up to 255 is taken.
  int32_t Save(int32_t first);
  // 0, or -1 when the file cannot be read, is not a replay, or announces more than it holds.
  // withFrames 0 reads the header only; 1 the recording too.
  int32_t Load(const char* path, int32_t withFrames);
  // The same for a host path given by the user on a command line, which may lie anywhere.
  int32_t LoadUserFile(const std::string& hostPath, int32_t withFrames);
  // The comment file beside the replay (its name ending in "txt") into out, which holds at
  // least kReplayCommentSize bytes.
  void LoadComment(const char* replayPath, char* out) const;

  int32_t FrameCount() const { return frameCount_; }
  int32_t PlayPosition() const { return playPosition_; }

 private:
  // An empty recording: no frames, positions and markers zeroed.
  void ClearRecording();
  // path is the name shown in the log lines; an empty host path is a refused name.
  int32_t LoadHostFile(const std::string& host, const char* path, int32_t withFrames);
  std::unique_ptr<ReplayInput[]> inputs_;
  std::unique_ptr<int16_t[]> positions_;  // x, y, z per frame
  std::unique_ptr<int16_t[]> markers_;
  int32_t frameCount_ = 0;
  int32_t playPosition_ = 0;
  ReplayHeader header_{};
};

extern CReplay g_Replay;
