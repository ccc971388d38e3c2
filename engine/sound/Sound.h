#pragma once
// The sound object: 128 numbered slots, each one sound decoded once into a buffer and duplicated
// so that it can sound several times at once; long sounds streamed through two-second buffers
// refilled by halves; and the background-music system on top of the streams.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class AudioDevice;
class SoundBuffer;
}  // namespace platform

class CDataLink;

// The sound's format as its header gives it (18 bytes in the file's layout).
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// Where the samples of a parsed sound lie and how to read them.
struct ParsedSound {
  WaveFormat format;        // the decoded format (always 16-bit for "rad ")
  uint32_t dataOffset = 0;  // of the samples, or of the codes for "rad "
  uint32_t dataSize = 0;    // bytes of decoded samples
  bool rad = false;         // DPCM codes, one byte per 16-bit sample
};

class CSound {
 public:
  static constexpr int32_t kSlots = 128;
  static constexpr int32_t kDuplicates = 128;
  static constexpr int32_t kMusicSlot = 87;
  static constexpr int32_t kVoiceSlot = 127;
  static constexpr int32_t kTracks = 40;
  static constexpr int32_t kTrackPathMax = 260;
  // Flags of CreateBuffers, LoadFile and LoadFromArchive.
  static constexpr int32_t kFilter = 0x1;

  CSound();
  ~CSound();
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  void Init();
  int32_t Create(void* window);
  void Release();
  bool IsCreated() const { return device_ != nullptr; }
  // The output device, for tests that pull the mix by hand; null before Create.
  platform::AudioDevice* Device() { return device_.get(); }

  int32_t SetGroupVolume(int32_t slot, int32_t offset);
  int32_t GetGroupVolume(int32_t slot) const {
    return groupVolume_[slot == kVoiceSlot ? 2 : (slot >= kMusicSlot && slot < kVoiceSlot) ? 1 : 0];
  }
  int32_t LoadFile(int32_t slot, const char* path, int32_t duplicates, int32_t flags);
  int32_t LoadFromArchive(int32_t slot, CDataLink* archive, int32_t id, int32_t duplicates, int32_t flags);
  // data holds size bytes of a whole sound file.
  int32_t CreateBuffers(int32_t slot, const uint8_t* data, size_t size, int32_t duplicates, int32_t flags);
  // Reads the header of a sound of which `held` bytes are at data and `total` bytes exist in all
  // (a stream holds only its start). Returns the samples (or codes) or null for no sound; a
  // header that is a sound the mixer cannot play is logged.
  static const uint8_t* ParseWave(ParsedSound* out, const uint8_t* data, size_t held, size_t total);
  // Length in milliseconds; -1 when the file cannot be opened, 0 when it is not a sound.
  int32_t GetFileDuration(const char* path);

  int32_t GetStatus(int32_t slot, int32_t duplicate);
  int32_t Unload(int32_t slot);
  int32_t Play(int32_t slot, int32_t loop, int32_t volume, int32_t pan, int32_t frequency);
  int32_t Stop(int32_t slot, int32_t duplicate);
  int32_t Pause(int32_t slot, int32_t duplicate);
  int32_t Resume(int32_t slot, int32_t duplicate);
  int32_t SetVolume(int32_t slot, int32_t duplicate, int32_t volume);
  int32_t SetPan(int32_t slot, int32_t duplicate, int32_t pan);
  int32_t SetFrequency(int32_t slot, int32_t duplicate, int32_t frequency);
  int32_t FadeTo(int32_t slot, int32_t duplicate, int32_t target, int32_t step);
  void SetUpdateSteps(int32_t steps) { updateSteps_ = steps; }
  int32_t GetPlayPosition(int32_t slot, int32_t duplicate);
  void Update(int32_t time);
  int32_t GetLastUpdateTime() const { return lastUpdateTime_; }

  // Streams.
  int32_t OpenStream(int32_t slot, CDataLink* archive, int32_t id, int32_t loop);
  int32_t OpenStreamFile(int32_t slot, const char* path, int32_t loop);
  void FillStream(int32_t half, int32_t slot);
  void UpdateStreams();
  void SetStreamFlag(int32_t slot, int32_t loopStart);

  // Background music.
  int32_t InitWaveStreaming(CDataLink* archive);
  int32_t InitCdAudio();
  int32_t InitMp3();
  int32_t SetTrackFile(int32_t track, const wchar_t* path);
  void SetBgmArchive(CDataLink* archive) { bgmArchive_ = archive; }
  int32_t PlayBgm(int32_t track, int32_t flags);
  int32_t StopBgm();
  int32_t ShutdownBgm();
  int32_t GetBgmMode() const { return bgmMode_; }
  int32_t GetCurrentTrack() const { return currentTrack_; }

  // The DPCM step table entry for a code byte.
  int32_t DpcmStep(uint8_t code) const { return dpcmTable_[code]; }
  // Decodes count codes into 16-bit samples, channels interleaved; index is the position of the
  // first code in the whole data, so that the first code of each channel starts its predictor
  // and the predictors carry over between calls.
  void DecodeDpcm(int16_t* out, const uint8_t* codes, size_t count, int32_t channels, int32_t* predictor,
                  size_t index) const;

  // Test access to a slot's state.
  int32_t IsLoaded(int32_t slot) const { return ValidSlot(slot) ? loaded_[slot] : 0; }
  int32_t IsStream(int32_t slot) const { return ValidSlot(slot) ? isStream_[slot] : 0; }
  int32_t DuplicateCount(int32_t slot) const { return ValidSlot(slot) ? duplicateCount_[slot] : 0; }
  int32_t GetBufferVolume(int32_t slot, int32_t duplicate);
  // Bytes of the stream's source read so far (codes for "rad "), 0 for no stream.
  uint32_t StreamBytesRead(int32_t slot) const;

 private:
  struct Stream {
    CDataLink* archive = nullptr;
    int32_t entryId = -1;
    int fd = -1;
    const uint8_t* base = nullptr;  // the archive entry's buffer
    std::vector<uint8_t> memory;    // file streams: the file's bytes read so far
    uint32_t bytesRead = 0;         // of the source, from its start
    uint32_t totalBytes = 0;        // of the source
    ParsedSound sound;
    uint32_t dataSize = 0;  // whole frames of decoded samples
    uint32_t readPosition = 0;
    std::vector<int16_t> decoded;  // "rad ": the samples decoded so far
    uint32_t codesDecoded = 0;
    int32_t predictor[2] = {0, 0};
    uint32_t block = 0;  // one second of decoded samples
    int32_t loop = 0;
    int32_t ended = 0;
    int32_t lastPosition = 0;
  };

  static bool ValidSlot(int32_t s) { return s >= 0 && s < kSlots; }
  bool ValidDuplicate(int32_t s, int32_t d) const { return d >= 0 && d < duplicateCount_[s] && buffers_[s][d]; }
  int32_t GroupOffset(int32_t slot) const;
  void ReleaseSlot(int32_t slot);
  void GiveBackEntry(CDataLink* archive, int32_t id, int32_t slot);
  void StopDuplicate(int32_t s, int32_t d);
  void RunFades();
  int32_t OpenStreamCommon(int32_t slot, std::unique_ptr<Stream> st, int32_t loop, const char* name, bool file);
  // Makes the source hold at least `upTo` bytes from its start (or all it has).
  void ReadStreamSource(Stream& st, uint32_t upTo);
  const uint8_t* StreamSource(const Stream& st) const;
  void DecodeStream(Stream& st);
  void StreamMusicUpdate(int32_t time);

  void* window_ = nullptr;
  std::unique_ptr<platform::AudioDevice> device_;
  std::unique_ptr<platform::SoundBuffer> buffers_[kSlots][kDuplicates];
  int32_t groupVolume_[3] = {0, 0, 0};
  int32_t fadeTarget_[kSlots][kDuplicates];
  int32_t fadeStep_[kSlots];
  uint32_t dataSize_[kSlots];
  // The archive entry a slot was loaded or streams from, given back when it is unloaded.
  CDataLink* entryArchive_[kSlots] = {};
  int32_t entryId_[kSlots];
  std::vector<uint8_t> fileData_[kSlots];
  WaveFormat format_[kSlots];
  std::unique_ptr<Stream> streams_[kSlots];
  uint8_t paused_[kSlots][kDuplicates];
  uint8_t looping_[kSlots][kDuplicates];
  int32_t loaded_[kSlots];
  int32_t isStream_[kSlots];
  int32_t duplicateCount_[kSlots];
  int32_t nextDuplicate_[kSlots];
  int32_t loopStart_[kSlots];
  int32_t dpcmTable_[256];
  std::mutex streamLock_;
  int32_t updateSteps_ = 1;
  int32_t lastUpdateTime_ = 0;

  // Music.
  int32_t bgmMode_ = 0;
  wchar_t trackTable_[kTracks][kTrackPathMax];
  CDataLink* bgmArchive_ = nullptr;
  int32_t currentTrack_ = -1;
  int32_t playFlags_ = 0;
  uint32_t cdDevice_ = 0;
  int32_t cdStartTime_ = 0;
  int32_t cdTrackLength_ = 0;
};

// Shuts the current music system down and starts the chosen one: 0 wave streaming from the
// main archive, 1 CD audio, 2 MP3 tracks, anything else none. Always 0.
int32_t SelectBgmSystem(int32_t type);

extern CSound g_Sound;
