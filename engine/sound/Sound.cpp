/*
 * Plays effects, streamed sounds and background music through numbered slots, each with one or
 * more duplicate buffers that can sound at once. ParseWave checks the header of a sound, then
 * CreateBuffers decodes the whole of it into a buffer, or OpenStreamCommon sets up a two-second
 * ring that FillStream refills half by half. Update has to run regularly, since it refills the
 * streams, moves the fades and follows the CD track. Loading and playing need Create first, and
 * the music calls need one of the music systems selected. The per-slot arrays are the shared
 * state: loaded_ says whether a slot may be used, and ReleaseSlot returns what it holds.
 */
#include "engine/sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/archive/DataLink.h"
#include "engine/log/LogSystem.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/CdAudio.h"
#include "platform/system/Bytes.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Path.h"

CSound g_Sound;

namespace {

constexpr uint32_t kStreamHead = 1024;
// Volumes lie at or below zero, so a positive fade target can stand for "no fade running".
// RunFades skips a duplicate whose target is above 0; a target of 0 is still a real fade.
constexpr int32_t kNoFade = 1;
// Bounds the loops that Unload, Stop, Pause and Resume run for a negative slot, so such a call
// leaves the slots from 87 up, music and voice among them, as they are.
constexpr int32_t kEffectSlotsEnd = 87;  // slots 0..86 are effects

bool IsRadRate(uint32_t rate) {
  return rate == 8000 || rate == 11025 || rate == 16000 || rate == 22050 || rate == 44100;
}

platform::PcmFormat ToPcm(const WaveFormat& f) {
  platform::PcmFormat p;
  p.channels = f.channels;
  p.bits = f.bitsPerSample;
  p.rate = f.samplesPerSec;
  return p;
}

// The cosine transform of the filter: c(0, j) = 0.5, c(i, j) = cos(2 pi (i j mod 512) / 512).
const float* CosTable() {
  static float table[512];
  static bool built = false;
  // The table holds one full period of 512 steps. Coef can therefore wrap any product with & 511:
  // a product of 600 reads entry 88, which has the same cosine.
  if (!built) {
    for (int i = 0; i < 512; ++i) table[i] = static_cast<float>(std::cos(2.0 * M_PI * i / 512.0));
    built = true;
  }
  return table;
}

inline float Coef(int i, int j, const float* cosTable) { return i == 0 ? 0.5f : cosTable[(i * j) & 511]; }

// Computes the first n coefficients and leaves the rest of the 256 at zero. Leaving out the high
// ones is what makes the filter a low-pass. The caller's out must hold 256 floats whatever n is,
// and n may not exceed 256.
void ForwardDct(float* out, const float* in, int count, int n) {
  const float* ct = CosTable();
  const float scale = static_cast<float>(std::sqrt(1.0 / 128.0));
  std::fill(out, out + 256, 0.0f);
  for (int i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < count; ++j) sum += in[j] * Coef(i, j, ct);
    out[i] = sum * scale;
  }
}

// Rebuilds count samples from the first n coefficients. Dividing by sqrt(128) is the same factor
// that ForwardDct applies, so the pair together scales by 1/128. Entries of out from count on are
// left untouched.
void InverseDct(float* out, const float* in, int count, int n) {
  const float* ct = CosTable();
  const float scale = static_cast<float>(std::sqrt(128.0));
  for (int j = 0; j < count; ++j) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += in[k] * Coef(j, k, ct);
    out[j] = sum / scale;
  }
}

// Raises the level tenfold with clipping, then keeps only the band below 1764000 / rate
// coefficients of 256-sample blocks that start 192 samples apart and are cross-faded over 64.
void ApplyFilter(uint8_t* pcm, uint32_t bytes, const WaveFormat& f) {
  const int channels = f.channels;
  const bool eight = f.bitsPerSample == 8;
  const uint32_t frames = bytes / f.blockAlign;
  // Coefficient k stands for k * rate / 512 Hz, so the division puts the cut near 3445 Hz whatever
  // the rate: 40 coefficients at 44100 Hz, 80 at 22050 Hz, 220 at 8000 Hz. The cap of 255 keeps
  // the index inside the 256-entry blocks at very low rates.
  const int keep = std::min<int>(255, static_cast<int>(1764000u / f.samplesPerSec));
  std::vector<float> in(frames), out(frames);
  float coef[256], rebuilt[256];
  for (int c = 0; c < channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      if (eight) {
        int v = pcm[i * channels + c];
        // 8-bit samples are unsigned around 128. Values from 122 to 134 are stretched tenfold, so
        // 130 becomes 148; anything further out is pinned to 64 or 192, half of the full swing.
        // The 16-bit branch clips at the matching half, 16384.
        int a = v < 122 ? 64 : v > 134 ? 192 : 128 + 10 * (v - 128);
        in[i] = static_cast<float>(a - 128);
      } else {
        int16_t v;
        std::memcpy(&v, pcm + 2 * (i * channels + c), 2);
        in[i] = static_cast<float>(std::clamp(v * 10, -16384, 16384));
      }
    }
    // The blocks below are added into out, so it has to start from zero again for each channel.
    std::fill(out.begin(), out.end(), 0.0f);
    for (uint32_t start = 0; start < frames; start += 192) {
      // The last blocks may reach past the end of the sound. They are cut to the frames that are
      // left, and both transforms then run over the shorter count.
      int count = static_cast<int>(std::min<uint32_t>(256, frames - start));
      ForwardDct(coef, in.data() + start, count, keep);
      InverseDct(rebuilt, coef, count, keep);
      for (int j = 0; j < count; ++j) {
        // Blocks overlap by 64 samples and their weights there add up to 1. At j = 208 this block
        // weighs 48/64 and the next one, at its own j = 16, weighs 16/64. Changing the block
        // distance of 192 without the ramps would make the level pulse at the seams.
        float w = j < 64 ? j / 64.0f : j < 192 ? 1.0f : (256 - j) / 64.0f;
        out[start + j] += rebuilt[j] * w;
      }
    }
    for (uint32_t i = 0; i < frames; ++i) {
      // The cross-faded sum can overshoot the clipped input range, so it is clamped again before
      // it is narrowed to the sample type.
      long v = std::lrint(out[i]);
      if (eight) {
        pcm[i * channels + c] = static_cast<uint8_t>(std::clamp<long>(v + 128, 0, 255));
      } else {
        int16_t s = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
        std::memcpy(pcm + 2 * (i * channels + c), &s, 2);
      }
    }
  }
}

// Track paths are wide; the archive and the log take CP932.
std::string WideToCp932(const wchar_t* w) {
  // Built as UTF-8 first, because the conversion to CP932 takes UTF-8. The branches pick one to
  // four bytes by the size of the code point.
  std::string utf8;
  for (; *w; ++w) {
    uint32_t c = static_cast<uint32_t>(*w);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return platform::Utf8ToCp932(utf8);
}

// A piece (or, for maxBytes 0, the whole) of an archive entry, with its whole raw size.
const uint8_t* ReadEntry(CDataLink* archive, int32_t id, uint32_t maxBytes, uint32_t* rawSize) {
  int32_t raw = 0;
  // The archive takes a signed length, hence the cap at INT32_MAX. A maxBytes of 0 asks for the
  // whole entry, so a caller that wants a piece must not pass 0.
  const void* p = archive->Read(id, &raw, static_cast<int32_t>(std::min<uint32_t>(maxBytes, INT32_MAX)));
  *rawSize = raw > 0 ? static_cast<uint32_t>(raw) : 0;
  return static_cast<const uint8_t*>(p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CSound::CSound() {
  for (auto& row : fadeTarget_) std::fill(std::begin(row), std::end(row), kNoFade);
  std::memset(paused_, 0, sizeof paused_);
  std::memset(looping_, 0, sizeof looping_);
  // These must be zero before Init, which calls ReleaseSlot on a slot that is marked loaded.
  std::fill(std::begin(loaded_), std::end(loaded_), 0);
  std::fill(std::begin(isStream_), std::end(isStream_), 0);
  Init();
  for (int i = 0; i < 128; ++i) {
    // Step sizes for the DPCM codes: nearly linear near the middle, exponential further out. Codes
    // from 128 up add, codes below 128 subtract one more than their mirror. For i = 40 the step is
    // 40 + 31.6 - 1, cut to 70, so code 168 adds 70 and code 87 subtracts 71. Code 128 adds 0 and
    // code 127 subtracts 1.
    double step = i + std::pow(10.0, 0.0375 * i) - 1.0;
    int32_t v = static_cast<int32_t>(std::min(step, 65536.0));
    dpcmTable_[128 + i] = v;
    dpcmTable_[127 - i] = -v - 1;
  }
}

CSound::~CSound() {
  // Exit: other globals (the log, the archive) may already be gone, so nothing is logged and
  // archive entries are left to the archive.
  for (int s = 0; s < kSlots; ++s) {
    for (auto& b : buffers_[s]) b.reset();
    if (streams_[s] && streams_[s]->fd >= 0) platform::FileClose(streams_[s]->fd);
    streams_[s].reset();
  }
  // The buffers were made by the device's mixer, so they go first and the device last.
  device_.reset();
}

// Returns the whole object to its empty state. It also forgets the CD device and the music archive
// without closing anything, so a caller that holds an open CD must close it first, as Release
// does.
void CSound::Init() {
  for (int s = 0; s < kSlots; ++s) {
    // Runs before the fields are cleared, because ReleaseSlot needs the slot's archive and entry
    // id to give the entry back.
    if (loaded_[s] || streams_[s]) ReleaseSlot(s);
    for (auto& b : buffers_[s]) b.reset();
    std::fill(std::begin(fadeTarget_[s]), std::end(fadeTarget_[s]), kNoFade);
    std::memset(paused_[s], 0, sizeof paused_[s]);
    std::memset(looping_[s], 0, sizeof looping_[s]);
    fadeStep_[s] = 0;
    dataSize_[s] = 0;
    entryArchive_[s] = nullptr;
    entryId_[s] = -1;
    fileData_[s].clear();
    format_[s] = WaveFormat();
    loaded_[s] = 0;
    isStream_[s] = 0;
    duplicateCount_[s] = 0;
    nextDuplicate_[s] = 0;
    loopStart_[s] = 0;
  }
  std::fill(std::begin(groupVolume_), std::end(groupVolume_), 0);
  updateSteps_ = 1;
  lastUpdateTime_ = 0;
  bgmMode_ = 0;
  std::memset(trackTable_, 0, sizeof trackTable_);
  bgmArchive_ = nullptr;
  currentTrack_ = -1;
  playFlags_ = 0;
  cdDevice_ = 0;
  cdStartTime_ = 0;
  cdTrackLength_ = 0;
}

int32_t CSound::Create(void* window) {
  // A second call while the device is open succeeds and changes nothing, not even the stored
  // window.
  if (device_) return 0;
  window_ = window;
  g_Log.Printf(999, "\n----------- DirectSoundを初期化します -----------\n");
  device_ = platform::AudioDevice::Open();
  if (!device_) {
    platform::ShowMessageBox("DirectSound の初期化に失敗しました。", "VantorikEditor3",
                             platform::kMbOk | platform::kMbIconError);
    return 1;
  }
  g_Log.Printf(999, "[PCM %dHz %dBit %dCh]でプライマリバッファを初期化しました。\n\n", 44100, 16, 2);
  return 0;
}

void CSound::Release() {
  // Slots are released while the device still exists. Init would release them too, but only after
  // the device is gone.
  for (int s = 0; s < kSlots; ++s)
    if (loaded_[s] || streams_[s]) ReleaseSlot(s);
  if (cdDevice_) {
    platform::CdAudioStop(cdDevice_);
    platform::CdAudioClose(cdDevice_);
  }
  device_.reset();
  Init();
}

// Picks the volume offset of the slot's group: 2 for the voice slot, 1 for the music slots below
// it, 0 for everything else. SetGroupVolume must split the slots in the same way, or an offset
// would be stored for one group and applied to another.
int32_t CSound::GroupOffset(int32_t slot) const {
  if (slot == kVoiceSlot) return groupVolume_[2];
  if (slot >= kMusicSlot && slot < kVoiceSlot) return groupVolume_[1];
  return groupVolume_[0];
}

int32_t CSound::SetGroupVolume(int32_t slot, int32_t offset) {
  int group = slot == kVoiceSlot ? 2 : (slot >= kMusicSlot && slot < kVoiceSlot) ? 1 : 0;
  // Only stored here. Sounds that are already playing keep their level until the next SetVolume or
  // FadeTo; new ones pick the offset up when they start.
  groupVolume_[group] = std::clamp(offset, platform::kVolumeMin, platform::kVolumeMax);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading sounds

const uint8_t* CSound::ParseWave(ParsedSound* out, const uint8_t* data, size_t held, size_t total) {
  // held is what lies in memory, total the size of the whole file or entry. A stream passes just
  // its first bytes as held, so header reads are checked against held and the promised data size
  // against total. On failure out is left unwritten.
  if (!data || !out || held < 12) return nullptr;
  total = std::max(total, held);
  ParsedSound ps;
  WaveFormat& f = ps.format;
  uint64_t dataBytes = 0;
  if (std::memcmp(data, "rad ", 4) == 0) {
    // The channel count and the rate reach up to byte 16, beyond the 12 bytes checked above.
    if (held < 16) return nullptr;
    uint32_t count = platform::GetU32(data + 4);
    int32_t channels = platform::GetI16(data + 8);
    uint32_t rate = platform::GetU32(data + 12);
    if (IsRadRate(rate)) {
      ps.dataOffset = 16;
    } else {
      // Any other rate: stereo 44100 Hz, the codes start right after the count.
      channels = 2;
      rate = 44100;
      ps.dataOffset = 8;
    }
    if (channels != 1 && channels != 2) {
      g_Log.Printf(0, "サウンドのチャンネル数[%d]は扱えません。\n", channels);
      return nullptr;
    }
    f.formatTag = 1;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = rate;
    f.bitsPerSample = 16;
    f.blockAlign = static_cast<uint16_t>(2 * channels);
    f.avgBytesPerSec = rate * f.blockAlign;
    // One code is one byte, so count is compared with the bytes behind the header. The subtraction
    // can't wrap: total is at least held, and held is at least 16.
    if (count > total - ps.dataOffset) {
      g_Log.Printf(0, "サウンドのデータ量[%u]がファイルの大きさを超えています。\n", count);
      return nullptr;
    }
    ps.rad = true;
    // Each one-byte code becomes a 16-bit sample, so dataSize counts decoded bytes, twice the
    // bytes in the source. DecodeStream and FillStream divide by 2 to get back to codes.
    dataBytes = 2ull * count;
  } else {
    if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return nullptr;
    // A 64-bit position keeps a huge chunk size from wrapping. After such a skip pos lies beyond
    // held, and the next chunkIs fails without reading.
    uint64_t pos = 12;
    bool haveFormat = false;
    auto chunkIs = [&](const char* tag, size_t n) { return pos + 8 <= held && std::memcmp(data + pos, tag, n) == 0; };
    auto chunkSize = [&]() { return static_cast<uint64_t>(platform::GetU32(data + pos + 4)); };
    // Chunks are accepted in this order: fmt, fact, cue, data, with fact and cue optional. Any
    // other chunk before data makes the sound unreadable. The tag is compared on three characters,
    // so the fourth byte doesn't matter.
    if (chunkIs("fmt", 3)) {
      uint64_t size = chunkSize();
      if (size < 16 || pos + 8 + size > held) return nullptr;
      const uint8_t* p = data + pos + 8;
      f.formatTag = platform::GetU16(p);
      f.channels = platform::GetU16(p + 2);
      f.samplesPerSec = platform::GetU32(p + 4);
      f.avgBytesPerSec = platform::GetU32(p + 8);
      f.blockAlign = platform::GetU16(p + 12);
      f.bitsPerSample = platform::GetU16(p + 14);
      haveFormat = true;
      pos += 8 + size;
    }
    if (chunkIs("fact", 4)) pos += 8 + chunkSize();
    if (chunkIs("cue ", 4)) pos += 8 + chunkSize();
    if (!chunkIs("data", 4)) return nullptr;
    dataBytes = chunkSize();
    ps.dataOffset = static_cast<uint32_t>(pos + 8);
    platform::PcmFormat pf = ToPcm(f);
    // Later code divides by blockAlign and copies whole blocks, so the header's value must agree
    // with the one computed from channels and bits.
    if (!haveFormat || !pf.IsPlayable() || f.blockAlign != pf.BlockAlign()) {
      g_Log.Printf(0, "サウンドの形式[%dch %dbit %uHz ブロック%d]は扱えません。\n", f.channels, f.bitsPerSample,
                   f.samplesPerSec, f.blockAlign);
      return nullptr;
    }
    // What the buffer plays at, whatever the header says.
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    f.extraSize = 0;
    if (dataBytes > total - ps.dataOffset) {
      g_Log.Printf(0, "サウンドのデータ量[%u]がファイルの大きさを超えています。\n", static_cast<uint32_t>(dataBytes));
      return nullptr;
    }
  }
  // Checked in 64 bits before dataSize is narrowed to 32. For DPCM this also covers the doubled
  // size, which the check against the file didn't.
  if (dataBytes > platform::kBufferBytesMax) {
    g_Log.Printf(0, "サウンドのデータ量[%llu]が大きすぎます。\n", static_cast<unsigned long long>(dataBytes));
    return nullptr;
  }
  ps.dataSize = static_cast<uint32_t>(dataBytes);
  *out = ps;
  return data + ps.dataOffset;
}

// Decodes count codes, where index is the position of the first one in the whole sound. The first
// code of each channel is an absolute level, later ones are steps: in mono, code 130 gives 512 and
// a following 168 adds 70, giving 582. Channels alternate code by code. A stream can decode in
// pieces as long as it passes the same predictor array and an index that carries on from the last
// piece.
void CSound::DecodeDpcm(int16_t* out, const uint8_t* codes, size_t count, int32_t channels, int32_t* predictor,
                        size_t index) const {
  for (size_t i = 0; i < count; ++i, ++index) {
    int c = static_cast<int>(index % static_cast<size_t>(channels));
    int32_t& p = predictor[c];
    if (index < static_cast<size_t>(channels))
      p = (static_cast<int32_t>(codes[i]) - 128) * 256;
    else  // the predictor wraps as the format's low 16 bits do
      p = static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(dpcmTable_[codes[i]]));
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(p));
  }
}

// Everything that can fail comes before the slot is touched, so a sound that can't be parsed or
// buffered leaves the slot's old buffers in place. The archive entry or file bytes behind data
// remain the caller's to keep or give back.
int32_t CSound::CreateBuffers(int32_t slot, const uint8_t* data, size_t size, int32_t duplicates, int32_t flags) {
  if (!data) return -1;
  if (!device_ || !ValidSlot(slot)) return 1;
  ParsedSound ps;
  const uint8_t* src = ParseWave(&ps, data, size, size);
  if (!src) return 1;
  platform::AudioMixer& mixer = device_->Mixer();
  std::unique_ptr<platform::SoundBuffer> first = mixer.CreateBuffer(ToPcm(ps.format), ps.dataSize);
  if (!first) {
    g_Log.Printf(999, "DirectSoundBufferの作成に失敗\n");
    return 1;
  }
  void* p1 = nullptr;
  uint32_t n1 = 0;
  if (!first->Lock(0, first->Size(), &p1, &n1, nullptr, nullptr)) {
    g_Log.Printf(999, "DirectSoundBufferの作成に失敗\n");
    return 1;
  }
  uint8_t* pcm = static_cast<uint8_t*>(p1);
  if (ps.rad) {
    // Decoded into a typed vector and then copied, since the locked region is plain bytes.
    std::vector<int16_t> samples(n1 / 2);
    int32_t predictor[2] = {0, 0};
    DecodeDpcm(samples.data(), src, samples.size(), ps.format.channels, predictor, 0);
    std::memcpy(pcm, samples.data(), samples.size() * 2);
  } else {
    std::memcpy(pcm, src, n1);
  }
  // The filter works on finished PCM, so it comes after decoding, and before the duplicates are
  // made from this buffer.
  if (flags & kFilter) ApplyFilter(pcm, n1, ps.format);
  first->Unlock();

  // At least one buffer, at most kDuplicates; a request for 0 still gives a slot that can play.
  int32_t n = std::clamp(duplicates, 1, kDuplicates);
  for (auto& b : buffers_[slot]) b.reset();
  buffers_[slot][0] = std::move(first);
  for (int32_t d = 1; d < n; ++d) buffers_[slot][d] = mixer.Duplicate(*buffers_[slot][0]);
  std::fill(std::begin(fadeTarget_[slot]), std::end(fadeTarget_[slot]), kNoFade);
  std::memset(paused_[slot], 0, sizeof paused_[slot]);
  std::memset(looping_[slot], 0, sizeof looping_[slot]);
  format_[slot] = ps.format;
  dataSize_[slot] = ps.dataSize;
  duplicateCount_[slot] = n;
  nextDuplicate_[slot] = 0;
  loaded_[slot] = 1;
  return 0;
}

int32_t CSound::LoadFile(int32_t slot, const char* path, int32_t duplicates, int32_t flags) {
  if (!device_ || !ValidSlot(slot) || !path) return 1;
  // The old sound goes first, so after a failed load the slot is empty rather than still holding
  // its former sound. LoadFromArchive does the same.
  Unload(slot);
  g_Log.Printf(0, "Waveファイル\"%s\"を読み込みます。\n", path);
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBytes(platform::MapPath(path), bytes)) {
    g_Log.Printf(0, "Waveファイル\"%s\"のオープンに失敗しました。\n", path);
    return 1;
  }
  fileData_[slot] = std::move(bytes);
  int32_t r = CreateBuffers(slot, fileData_[slot].data(), fileData_[slot].size(), duplicates, flags);
  if (r != 0) {
    fileData_[slot].clear();
    return 1;
  }
  return 0;
}

int32_t CSound::LoadFromArchive(int32_t slot, CDataLink* archive, int32_t id, int32_t duplicates, int32_t flags) {
  if (!device_ || !ValidSlot(slot) || !archive) return 1;
  Unload(slot);
  g_Log.Printf(0, "SE[%d]を読み込みます。\n", slot);
  uint32_t raw = 0;
  const uint8_t* data = ReadEntry(archive, id, 0, &raw);
  if (!data) return 1;
  if (CreateBuffers(slot, data, raw, duplicates, flags) != 0) {
    // Nothing has been recorded in the slot yet, so no later ReleaseSlot would return this entry;
    // it has to happen here.
    GiveBackEntry(archive, id, slot);
    return 1;
  }
  // The samples now live in the buffers; the entry is given back when the slot is unloaded.
  entryArchive_[slot] = archive;
  entryId_[slot] = id;
  return 0;
}

// Returns the length in milliseconds, cut to a whole number, -1 when the file can't be opened and
// 0 when it isn't a usable sound. At 22050 Hz, 16-bit mono, 66150 bytes of samples come to about
// 1500 ms.
int32_t CSound::GetFileDuration(const char* path) {
  int fd = path ? platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting) : -1;
  if (fd < 0) {
    g_Log.Printf(10, "\"%s\"がオープンできません。", path ? path : "");
    return -1;
  }
  // The header up to the start of the data chunk must fit in these 512 bytes. The real file size
  // is passed as the total, so the data itself needn't be read.
  uint8_t head[512];
  int64_t n = platform::FileRead(fd, head, sizeof head);
  int64_t size = platform::FileSize(fd);
  platform::FileClose(fd);
  ParsedSound ps;
  if (n <= 0 || !ParseWave(&ps, head, static_cast<size_t>(n), static_cast<size_t>(std::max<int64_t>(size, n)))) {
    g_Log.Printf(0, "[%s]は有効なPCMファイルではありません。\n", path);
    return 0;
  }
  return static_cast<int32_t>(ps.dataSize / (ps.format.avgBytesPerSec * 0.001));
}

// ---------------------------------------------------------------------------------------------
// Slots

void CSound::GiveBackEntry(CDataLink* archive, int32_t id, int32_t slot) {
  // Another slot may still stream from the same entry's buffer.
  for (int32_t s = 0; s < kSlots; ++s)
    if (s != slot && entryArchive_[s] == archive && entryId_[s] == id) return;
  archive->Free(id);
}

// Empties a slot of either kind and returns its file handle and archive entry. loopStart_ is kept
// on purpose of the call order: a loop start set with SetStreamFlag before OpenStream has to
// survive the release that OpenStream does.
void CSound::ReleaseSlot(int32_t s) {
  for (auto& b : buffers_[s]) b.reset();
  if (std::unique_ptr<Stream>& st = streams_[s]) {
    if (st->fd >= 0) platform::FileClose(st->fd);
    st.reset();
  }
  if (entryArchive_[s]) {
    CDataLink* archive = entryArchive_[s];
    // Cleared before the entry is given back. When slots 3 and 5 share an entry, releasing 3
    // leaves it alone because 5 still names it, and releasing 5 then frees it.
    entryArchive_[s] = nullptr;
    GiveBackEntry(archive, entryId_[s], s);
  }
  fileData_[s].clear();
  fileData_[s].shrink_to_fit();
  std::fill(std::begin(fadeTarget_[s]), std::end(fadeTarget_[s]), kNoFade);
  std::memset(paused_[s], 0, sizeof paused_[s]);
  std::memset(looping_[s], 0, sizeof looping_[s]);
  loaded_[s] = 0;
  isStream_[s] = 0;
  duplicateCount_[s] = 0;
  nextDuplicate_[s] = 0;
  dataSize_[s] = 0;
}

// 0 means nothing loaded, 1 loaded but idle, 3 playing. With a negative duplicate the answers are
// combined by OR, so one playing duplicate among idle ones gives 3.
int32_t CSound::GetStatus(int32_t slot, int32_t duplicate) {
  if (!device_ || !ValidSlot(slot) || !loaded_[slot]) return 0;
  auto one = [&](int32_t d) {
    if (!ValidDuplicate(slot, d)) return 0;
    return (buffers_[slot][d]->GetStatus() & platform::kBufferPlaying) ? 3 : 1;
  };
  if (duplicate >= 0) return one(duplicate);
  int32_t r = 0;
  for (int32_t d = 0; d < duplicateCount_[slot]; ++d) r |= one(d);
  return r;
}

int32_t CSound::Unload(int32_t slot) {
  if (!device_) return 1;
  if (slot < 0) {
    for (int32_t s = 0; s < kEffectSlotsEnd; ++s)
      if (loaded_[s]) ReleaseSlot(s);
    return 0;
  }
  if (!ValidSlot(slot) || !loaded_[slot]) return -1;
  ReleaseSlot(slot);
  return 0;
}

// Starts a free duplicate and returns its index. When all are playing it returns their count,
// which is one past the last valid index, so callers must compare the result with the count as
// well as with -1.
int32_t CSound::Play(int32_t slot, int32_t loop, int32_t volume, int32_t pan, int32_t frequency) {
  if (!device_) return 1;
  if (!ValidSlot(slot) || !loaded_[slot]) return -1;
  int32_t n = duplicateCount_[slot];
  int32_t start = nextDuplicate_[slot];
  if (start < 0 || start >= n || !buffers_[slot][start]) return -1;
  int32_t d = -1;
  // The search starts behind the duplicate used last and wraps: with three duplicates and a start
  // of 2 it tries 2, 0, 1. A paused duplicate isn't playing, so it may be taken too, and its pause
  // is then forgotten.
  for (int32_t k = 0; k < n; ++k) {
    int32_t c = (start + k) % n;
    if (buffers_[slot][c] && !(buffers_[slot][c]->GetStatus() & platform::kBufferPlaying)) {
      d = c;
      break;
    }
  }
  if (d < 0) return n;
  // Always the effects group: streams set their own group's volume right after.
  // Callers pass distance volumes that may stand at the far end of int32_t.
  int32_t v = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{volume} + groupVolume_[0], platform::kVolumeMin, platform::kVolumeMax));
  // The target equals the volume set below, so the next RunFades finds no difference and ends it.
  // This also replaces a fade left over from the duplicate's previous use.
  fadeTarget_[slot][d] = v < 0 ? v : kNoFade;
  platform::SoundBuffer& b = *buffers_[slot][d];
  b.SetVolume(v);
  b.SetPan(pan);
  // A frequency of 0 or less leaves the buffer at the rate it had, including one set for an
  // earlier play.
  if (frequency > 0) b.SetFrequency(static_cast<uint32_t>(frequency));
  b.Play(loop != 0);
  looping_[slot][d] = loop != 0;
  paused_[slot][d] = 0;
  nextDuplicate_[slot] = (d + 1) % n;
  return d;
}

// Rewinds as well as stops, and clears the pause mark, so that a later Resume doesn't start the
// sound again. Pause leaves the cursor where it is.
void CSound::StopDuplicate(int32_t s, int32_t d) {
  if (!buffers_[s][d]) return;
  buffers_[s][d]->Stop();
  buffers_[s][d]->SetPlayCursor(0);
  fadeTarget_[s][d] = kNoFade;
  paused_[s][d] = 0;
}

// Returns 128 on success and 1 on failure. A sound held in full is stopped and stays loaded, but a
// stream is released altogether, so it must be opened again before it can play.
int32_t CSound::Stop(int32_t slot, int32_t duplicate) {
  if (!device_) return 1;
  if (slot < 0) {
    for (int32_t s = 0; s < kEffectSlotsEnd; ++s) {
      if (!loaded_[s]) continue;
      if (isStream_[s]) {
        ReleaseSlot(s);
        continue;
      }
      for (int32_t d = 0; d < duplicateCount_[s]; ++d) StopDuplicate(s, d);
    }
    return 128;
  }
  if (!ValidSlot(slot) || !loaded_[slot]) return 1;
  if (isStream_[slot]) {
    ReleaseSlot(slot);
    return 128;
  }
  if (duplicate < 0) {
    for (int32_t d = 0; d < duplicateCount_[slot]; ++d) StopDuplicate(slot, d);
    return 128;
  }
  if (!ValidDuplicate(slot, duplicate)) return 1;
  StopDuplicate(slot, duplicate);
  return 128;
}

int32_t CSound::Pause(int32_t slot, int32_t duplicate) {
  if (!device_) return 1;
  auto pauseSlot = [&](int32_t s, int32_t d0, int32_t d1) {
    for (int32_t d = d0; d < d1; ++d) {
      // Only duplicates that are really playing are marked. Resume restarts the marked ones, so a
      // sound that had ended or been stopped before the pause stays silent.
      if (!buffers_[s][d] || !(buffers_[s][d]->GetStatus() & platform::kBufferPlaying)) continue;
      buffers_[s][d]->Stop();
      paused_[s][d] = 1;
    }
  };
  if (slot < 0) {
    for (int32_t s = 0; s < kEffectSlotsEnd; ++s)
      if (loaded_[s]) pauseSlot(s, 0, duplicateCount_[s]);
    return 0;
  }
  if (!ValidSlot(slot) || !loaded_[slot]) return 1;
  if (duplicate < 0) {
    pauseSlot(slot, 0, duplicateCount_[slot]);
  } else {
    if (!ValidDuplicate(slot, duplicate)) return 1;
    pauseSlot(slot, duplicate, duplicate + 1);
  }
  return 0;
}

int32_t CSound::Resume(int32_t slot, int32_t duplicate) {
  if (!device_) return 1;
  auto resumeSlot = [&](int32_t s, int32_t d0, int32_t d1) {
    for (int32_t d = d0; d < d1; ++d) {
      if (!buffers_[s][d] || !paused_[s][d]) continue;
      // Play needs the loop choice again, which is why looping_ was kept from the first start.
      buffers_[s][d]->Play(looping_[s][d] != 0);
      paused_[s][d] = 0;
    }
  };
  if (slot < 0) {
    for (int32_t s = 0; s < kEffectSlotsEnd; ++s)
      if (loaded_[s]) resumeSlot(s, 0, duplicateCount_[s]);
    return 0;
  }
  if (!ValidSlot(slot) || !loaded_[slot]) return 1;
  if (duplicate < 0) {
    resumeSlot(slot, 0, duplicateCount_[slot]);
  } else {
    if (!ValidDuplicate(slot, duplicate)) return 1;
    resumeSlot(slot, duplicate, duplicate + 1);
  }
  return 0;
}

int32_t CSound::SetVolume(int32_t slot, int32_t duplicate, int32_t volume) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate)) return 1;
  int32_t offset = GroupOffset(slot);
  int32_t v =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{volume} + offset, platform::kVolumeMin, platform::kVolumeMax));
  buffers_[slot][duplicate]->SetVolume(v);
  // Both choices end a running fade: with no group offset the target is dropped at once, otherwise
  // it equals the new volume and RunFades drops it at its next pass over this duplicate.
  fadeTarget_[slot][duplicate] = offset == 0 ? kNoFade : v;
  return 0;
}

int32_t CSound::SetPan(int32_t slot, int32_t duplicate, int32_t pan) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate)) return 1;
  buffers_[slot][duplicate]->SetPan(pan);
  return 0;
}

int32_t CSound::SetFrequency(int32_t slot, int32_t duplicate, int32_t frequency) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate) || frequency < 0) return 1;
  buffers_[slot][duplicate]->SetFrequency(static_cast<uint32_t>(frequency));
  return 0;
}

int32_t CSound::FadeTo(int32_t slot, int32_t duplicate, int32_t target, int32_t step) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate)) return 1;
  fadeTarget_[slot][duplicate] = std::clamp(target + GroupOffset(slot), platform::kVolumeMin, platform::kVolumeMax);
  // The step belongs to the slot, not to the duplicate, so a second fade in the same slot changes
  // the speed of the first. RunFades uses its absolute size, and the direction follows from the
  // target.
  fadeStep_[slot] = step;
  return 0;
}

int32_t CSound::GetBufferVolume(int32_t slot, int32_t duplicate) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate)) return 0;
  return buffers_[slot][duplicate]->GetVolume();
}

// Moves each running fade by updateSteps_ steps per call. With step 250, a fade from -1000 to -400
// goes through -750 and -500, then lands on -400 because the 100 left is no more than a step. A
// step of 0 leaves the volume where it is.
void CSound::RunFades() {
  for (int32_t s = 0; s < kSlots; ++s) {
    if (!loaded_[s]) continue;
    int32_t step = std::abs(fadeStep_[s]);
    for (int32_t d = 0; d < duplicateCount_[s]; ++d) {
      // A paused duplicate keeps its target, so its fade goes on after Resume.
      if (!buffers_[s][d] || paused_[s][d] || fadeTarget_[s][d] > 0) continue;
      int32_t target = fadeTarget_[s][d];
      int32_t v = buffers_[s][d]->GetVolume();
      for (int32_t k = 0; k < updateSteps_; ++k) {
        int32_t diff = target - v;
        if (std::abs(diff) <= step) {
          v = target;
          fadeTarget_[s][d] = kNoFade;
          break;
        }
        v += diff > 0 ? step : -step;
      }
      buffers_[s][d]->SetVolume(std::max(v, platform::kVolumeMin));
    }
  }
}

int32_t CSound::GetPlayPosition(int32_t slot, int32_t duplicate) {
  if (!device_ || !ValidSlot(slot) || !ValidDuplicate(slot, duplicate)) return 0;
  platform::SoundBuffer& b = *buffers_[slot][duplicate];
  if (!(b.GetStatus() & platform::kBufferPlaying)) return 0;
  const WaveFormat& f = format_[slot];
  uint64_t frames = b.GetPlayCursor() / f.blockAlign;
  // Rescales the cursor from the sound's own rate to frames at the mix rate, so positions of
  // sounds with different rates compare directly. The 64-bit product keeps the multiplication from
  // overflowing. A sound that isn't playing gives 0.
  return static_cast<int32_t>(frames * platform::kMixRate / f.samplesPerSec);
}

void CSound::Update(int32_t time) {
  lastUpdateTime_ = time;
  // Streams come first, so a stream that has stopped is released before the fades look at its
  // slot.
  UpdateStreams();
  RunFades();
  StreamMusicUpdate(time);
}

// ---------------------------------------------------------------------------------------------
// Streams

const uint8_t* CSound::StreamSource(const Stream& st) const { return st.archive ? st.base : st.memory.data(); }

// Extends the held part of the source up to the byte upTo, and reads nothing when that much is
// already there.
void CSound::ReadStreamSource(Stream& st, uint32_t upTo) {
  upTo = std::min(upTo, st.totalBytes);
  // Besides saving a read, this keeps want above 0; ReadEntry would take a 0 as a request for the
  // whole entry.
  if (st.bytesRead >= upTo) return;
  uint32_t want = upTo - st.bytesRead;
  if (st.archive) {
    // The archive appends each piece behind the bytes it read before.
    uint32_t raw = 0;
    const uint8_t* p = ReadEntry(st.archive, st.entryId, want, &raw);
    if (!p) return;
    st.base = p;
    st.bytesRead = upTo;
  } else if (st.fd >= 0) {
    st.memory.resize(upTo);
    int64_t n = platform::FileRead(st.fd, st.memory.data() + st.bytesRead, want);
    if (n > 0) st.bytesRead += static_cast<uint32_t>(n);
    // A short read leaves the vector longer than its contents, so it is cut back to what really
    // arrived.
    st.memory.resize(st.bytesRead);
  }
}

// Decodes just the codes that arrived since the last call, carrying on with the stream's
// predictor. Decoded samples are kept from the first one on, so a loop can jump back without
// restoring any decoder state.
void CSound::DecodeStream(Stream& st) {
  uint32_t codes = st.sound.dataSize / 2;
  uint32_t held = st.bytesRead > st.sound.dataOffset ? st.bytesRead - st.sound.dataOffset : 0;
  uint32_t avail = std::min(codes, held);
  if (avail <= st.codesDecoded) return;
  st.decoded.resize(avail);
  DecodeDpcm(st.decoded.data() + st.codesDecoded, StreamSource(st) + st.sound.dataOffset + st.codesDecoded,
             avail - st.codesDecoded, st.sound.format.channels, st.predictor, st.codesDecoded);
  st.codesDecoded = avail;
}

// Writes one second of sound into half 0 or 1 of the ring and moves readPosition on. Positions
// count PCM bytes from the start of the data, for DPCM sounds too.
void CSound::FillStream(int32_t half, int32_t slot) {
  if (!ValidSlot(slot) || !streams_[slot] || !buffers_[slot][0] || half < 0 || half > 1) return;
  Stream& st = *streams_[slot];
  const uint32_t align = st.sound.format.blockAlign;

  // Bring in the data this block will copy.
  uint32_t need = std::min(st.dataSize, st.readPosition + st.block);
  const uint8_t* data;
  uint32_t avail;
  if (st.sound.rad) {
    // Two PCM bytes come from one code, so half of need is enough source.
    ReadStreamSource(st, st.sound.dataOffset + need / 2);
    DecodeStream(st);
    data = reinterpret_cast<const uint8_t*>(st.decoded.data());
    avail = st.codesDecoded * 2;
  } else {
    ReadStreamSource(st, st.sound.dataOffset + need);
    data = StreamSource(st) + st.sound.dataOffset;
    avail = st.bytesRead > st.sound.dataOffset ? st.bytesRead - st.sound.dataOffset : 0;
  }
  if (avail < need) {
    // The source gave less than its header promised: its data ends where the reading stopped.
    st.dataSize = std::max<uint32_t>(avail, st.readPosition) / align * align;
    if (st.readPosition > st.dataSize) st.readPosition = st.dataSize;
  }

  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!buffers_[slot][0]->Lock(static_cast<uint32_t>(half) * st.block, st.block, &p1, &n1, &p2, &n2)) return;
  uint8_t* regions[2] = {static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2)};
  uint32_t sizes[2] = {n1, n2};
  const uint32_t frames = st.dataSize / align;
  // The loop start is counted in frames and held below the last one, so each pass of the loop
  // below copies at least one frame and can't spin.
  const uint32_t loopStart = frames ? static_cast<uint32_t>(std::clamp<int32_t>(loopStart_[slot], 0, frames - 1)) : 0;
  for (int r = 0; r < 2; ++r) {
    uint8_t* out = regions[r];
    uint32_t remaining = sizes[r];
    while (remaining > 0) {
      if (st.ended || frames == 0) {
        // Silence is 128 for unsigned 8-bit samples and 0 for 16-bit ones. The frames == 0 test
        // matters too, since without it an empty sound would jump back for ever.
        std::memset(out, st.sound.format.bitsPerSample == 8 ? 128 : 0, remaining);
        break;
      }
      // A sound shorter than the block can pass here several times in one call. Without looping,
      // ended is set and the next round fills the rest with silence.
      if (st.readPosition >= st.dataSize) {
        if (!st.loop) ++st.ended;
        st.readPosition = loopStart * align;
        continue;
      }
      uint32_t n = std::min(remaining, st.dataSize - st.readPosition);
      std::memcpy(out, data + st.readPosition, n);
      st.readPosition += n;
      out += n;
      remaining -= n;
    }
  }
  buffers_[slot][0]->Unlock();
}

int32_t CSound::OpenStreamCommon(int32_t slot, std::unique_ptr<Stream> st, int32_t loop, const char* name, bool file) {
  // Until the slot takes the stream over, its entry and file handle have no other owner to return
  // them, so each failure path below must call this.
  auto giveBack = [&]() {
    if (st->archive) GiveBackEntry(st->archive, st->entryId, slot);
    if (st->fd >= 0) platform::FileClose(st->fd);
  };
  ParsedSound ps;
  const uint8_t* src = ParseWave(&ps, StreamSource(*st), st->bytesRead, st->totalBytes);
  // The data must hold at least one whole frame. The header up to the start of the data must also
  // lie within the first piece read, as ParseWave looks no further.
  if (!src || ps.dataSize < ps.format.blockAlign) {
    if (file)
      g_Log.Printf(0, "[%s]は有効なPCMファイルではありません。\n", name);
    else
      g_Log.Printf(0, "SE[%d]は有効なPCMファイルではありません。\n", st->entryId);
    giveBack();
    return 1;
  }
  st->sound = ps;
  st->dataSize = ps.dataSize / ps.format.blockAlign * ps.format.blockAlign;
  // One second per half. At 22050 Hz, 16-bit mono, a block is 44100 bytes and the ring 88200.
  // UpdateStreams counts on this length when it decides which half to fill.
  st->block = ps.format.avgBytesPerSec;
  std::unique_ptr<platform::SoundBuffer> buffer = device_->Mixer().CreateBuffer(ToPcm(ps.format), 2 * st->block);
  if (!buffer) {
    g_Log.Printf(999, "ストリーミング再生バッファの作成に失敗");
    giveBack();
    return 1;
  }
  st->readPosition = 0;
  st->ended = 0;
  st->loop = loop;
  st->lastPosition = 0;
  buffers_[slot][0] = std::move(buffer);
  if (st->archive) {
    // Recorded so that GiveBackEntry, called for another slot, sees that this entry is still in
    // use.
    entryArchive_[slot] = st->archive;
    entryId_[slot] = st->entryId;
  }
  streams_[slot] = std::move(st);
  format_[slot] = ps.format;
  dataSize_[slot] = ps.dataSize;
  std::fill(std::begin(fadeTarget_[slot]), std::end(fadeTarget_[slot]), kNoFade);
  std::memset(paused_[slot], 0, sizeof paused_[slot]);
  // Loaded before it plays: Play refuses an empty slot.
  loaded_[slot] = 1;
  isStream_[slot] = 1;
  duplicateCount_[slot] = 1;
  nextDuplicate_[slot] = 0;
  // Both halves, so the second second plays data rather than silence.
  FillStream(0, slot);
  FillStream(1, slot);
  // The buffer loops whatever the stream's own loop flag says, since it is a ring; the flag acts
  // in FillStream. Play adds the effects offset, and the SetVolume after it puts the slot's own
  // group in its place.
  Play(slot, 1, 0, 0, 0);
  SetVolume(slot, 0, 0);
  return 0;
}

int32_t CSound::OpenStream(int32_t slot, CDataLink* archive, int32_t id, int32_t loop) {
  if (!device_ || !ValidSlot(slot) || !archive) return 1;
  Stop(slot, -1);
  // Stop releases a stream but merely silences a sound held in full, so that one is released here.
  if (loaded_[slot]) ReleaseSlot(slot);
  g_Log.Printf(0, "SE[%d]を読み込みます。\n", id);
  uint32_t raw = 0;
  const uint8_t* head = ReadEntry(archive, id, kStreamHead, &raw);
  if (!head) return 1;
  auto st = std::make_unique<Stream>();
  st->archive = archive;
  st->entryId = id;
  st->base = head;
  st->totalBytes = raw;
  // An entry shorter than the head is already complete, and bytesRead must not claim more than
  // exists.
  st->bytesRead = std::min(raw, kStreamHead);
  return OpenStreamCommon(slot, std::move(st), loop, nullptr, false);
}

int32_t CSound::OpenStreamFile(int32_t slot, const char* path, int32_t loop) {
  if (!device_ || !ValidSlot(slot) || !path) return 1;
  Stop(slot, -1);
  if (loaded_[slot]) ReleaseSlot(slot);
  int fd = platform::FileOpen(platform::MapPath(path), platform::OpenMode::ReadExisting);
  if (fd < 0) {
    g_Log.Printf(10, "\"%s\"がオープンできません。", path);
    return -1;
  }
  int64_t size = platform::FileSize(fd);
  auto st = std::make_unique<Stream>();
  st->fd = fd;
  st->totalBytes = static_cast<uint32_t>(std::clamp<int64_t>(size, 0, UINT32_MAX));
  st->memory.resize(std::min(st->totalBytes, kStreamHead));
  int64_t n = st->memory.empty() ? 0 : platform::FileRead(fd, st->memory.data(), st->memory.size());
  // Covers an empty file as well as a failed read. The handle is closed here because no Stream has
  // reached a slot yet.
  if (n <= 0) {
    platform::FileClose(fd);
    return 1;
  }
  st->memory.resize(static_cast<size_t>(n));
  st->bytesRead = static_cast<uint32_t>(n);
  // Clears a loop start left from the slot's last use, so a file loops from its beginning unless
  // SetStreamFlag is called after this.
  loopStart_[slot] = 0;
  return OpenStreamCommon(slot, std::move(st), loop, path, true);
}

void CSound::UpdateStreams() {
  std::lock_guard<std::mutex> lock(streamLock_);
  for (int32_t s = 0; s < kSlots; ++s) {
    // A paused stream has to be skipped: its buffer isn't playing, and the next test would release
    // it.
    if (!isStream_[s] || !loaded_[s] || !streams_[s] || paused_[s][0]) continue;
    if (!buffers_[s][0] || !(buffers_[s][0]->GetStatus() & platform::kBufferPlaying)) {
      ReleaseSlot(s);
      continue;
    }
    Stream& st = *streams_[s];
    int32_t pos = GetPlayPosition(s, 0);
    // Fills the half that playback has just left. Positions run over two seconds in units of
    // 44100: from 43000 to 45000 the second half has begun, so half 0 is refilled; from 87000 to
    // 1000 the ring has wrapped, so half 1 is. Updates must come less than a second apart, or a
    // half would play again before it is refilled.
    if (pos < st.lastPosition)
      FillStream(1, s);
    else if (st.lastPosition / 44100 < pos / 44100)
      FillStream(0, s);
    st.lastPosition = pos;
  }
}

void CSound::SetStreamFlag(int32_t slot, int32_t loopStart) {
  // Counted in frames, not bytes. FillStream reads it at each block, so a change during play
  // counts from the next jump back.
  if (ValidSlot(slot)) loopStart_[slot] = std::max(loopStart, 0);
}

uint32_t CSound::StreamBytesRead(int32_t slot) const {
  return ValidSlot(slot) && streams_[slot] ? streams_[slot]->bytesRead : 0;
}

// ---------------------------------------------------------------------------------------------
// Background music

int32_t CSound::InitWaveStreaming(CDataLink* archive) {
  // bgmMode_ is 0 for none, 1 for CD, 2 for MP3 and 4 for streaming from an archive. Each start
  // call refuses while another system is active, so ShutdownBgm has to come first.
  if (bgmMode_ != 0) return 1;
  bgmArchive_ = archive;
  bgmMode_ = 4;
  return 0;
}

int32_t CSound::InitCdAudio() {
  if (bgmMode_ != 0) return 1;
  g_Log.Printf(999, "\n------------ ＣＤ－ＤＡをＢＧＭシステムとして用います ----------\n\n");
  uint32_t device = platform::CdAudioOpen();
  if (device == 0) {
    g_Log.Printf(999, "ＣＤオーディオのオープンに失敗しました。\n");
    return 1;
  }
  if (!platform::CdAudioSetTrackTimeFormat(device)) {
    // The mode is still 0 here, so ShutdownBgm wouldn't close this device later.
    platform::CdAudioClose(device);
    g_Log.Printf(999, "ＣＤオーディオのタイムフォーマット変更に失敗しました。\n");
    return 1;
  }
  cdDevice_ = device;
  bgmMode_ = 1;
  return 0;
}

int32_t CSound::InitMp3() {
  if (bgmMode_ != 0) return 1;
  g_Log.Printf(999, "\n------------ ＭＰ３をＢＧＭシステムとして用います ----------\n\n");
  std::memset(trackTable_, 0, sizeof trackTable_);
  bgmMode_ = 2;
  return 0;
}

int32_t CSound::SetTrackFile(int32_t track, const wchar_t* path) {
  // Needs an active music system, so set the paths after the start call; InitMp3 also clears the
  // table. A null path empties the entry, and a long one is cut to leave room for the final zero.
  if (bgmMode_ == 0 || track < 0 || track >= kTracks) return 1;
  size_t i = 0;
  for (; path && path[i] && i + 1 < static_cast<size_t>(kTrackPathMax); ++i) trackTable_[track][i] = path[i];
  trackTable_[track][i] = 0;
  return 0;
}

int32_t CSound::PlayBgm(int32_t track, int32_t flags) {
  if (bgmMode_ == 0) return 1;
  if (track < 0 || track >= kTracks) {
    g_Log.Printf(999, "Track[%d]は範囲外です。\n", track);
    return 1;
  }
  StopBgm();
  g_Log.Printf(999, "Track[%d]を再生します。\n", track);
  // Set after StopBgm, which still has to read the flags of the track that is ending. Bit 0 asks
  // for looping.
  playFlags_ = flags;
  if (bgmMode_ == 2 || (flags & 2)) {
    // No MP3 decoder in this build: a track plays only if it names something we can decode.
    g_Log.Printf(999, "再生に失敗しました。\n");
    currentTrack_ = -1;
    return 1;
  }
  if (bgmMode_ == 4) {
    std::string name = WideToCp932(trackTable_[track]);
    if (!name.empty() && bgmArchive_) {
      int32_t id = bgmArchive_->FindByName(name.c_str());
      OpenStream(kMusicSlot + track, bgmArchive_, id, flags & 1);
    }
    currentTrack_ = track;
    return 0;
  }
  if (bgmMode_ == 1) {
    int32_t minutes = 0, seconds = 0, frames = 0;
    if (!platform::CdAudioTrackLength(cdDevice_, track, &minutes, &seconds, &frames)) {
      g_Log.Printf(999, "トラックの時間取得に失敗しました。\n");
      return 1;
    }
    int32_t length = minutes * 60000 + seconds * 1000 + frames * 30;
    if (!platform::CdAudioPlayTrack(cdDevice_, track)) {
      g_Log.Printf(999, "CDの再生に失敗しました。\n");
      return 1;
    }
    // The end of a CD track is judged by the clock, so the start time and the length are noted as
    // soon as it plays.
    cdStartTime_ = static_cast<int32_t>(platform::TimeGetTime());
    cdTrackLength_ = length;
    g_Log.Printf(999, "\t長さは[%d]msです。   再生しました。\n", length);
    currentTrack_ = track;
    return 0;
  }
  return 1;
}

int32_t CSound::StopBgm() {
  if (bgmMode_ == 0) return 1;
  if (currentTrack_ >= 0) {
    g_Log.Printf(999, "Track[%d]を停止します。\n", currentTrack_);
    if (bgmMode_ == 4) {
      Stop(kMusicSlot + currentTrack_, -1);
      if (!(playFlags_ & 4)) Unload(kMusicSlot + currentTrack_);
    } else if (bgmMode_ == 1) {
      platform::CdAudioStop(cdDevice_);
    }
  }
  currentTrack_ = -1;
  return 0;
}

int32_t CSound::ShutdownBgm() {
  if (bgmMode_ == 0) return 1;
  if (bgmMode_ == 1) {
    platform::CdAudioStop(cdDevice_);
    platform::CdAudioClose(cdDevice_);
    cdDevice_ = 0;
  }
  // Back to 0 so that the next start call is accepted.
  bgmMode_ = 0;
  g_Log.Printf(999, "\n------------ ＢＧＭシステム終了 ----------\n\n");
  return 0;
}

void CSound::StreamMusicUpdate(int32_t) {
  if (bgmMode_ != 1 || currentTrack_ < 0) return;
  int32_t now = static_cast<int32_t>(platform::TimeGetTime());
  // Compares the time elapsed with the track's length; the drive itself isn't asked. The
  // difference is exceeded, not just reached, before anything happens.
  if (now - cdStartTime_ <= cdTrackLength_) return;
  if (playFlags_ & 1) {
    g_Log.Printf(999, "ＢＧＭループ\n");
    // If the restart fails, control drops to the lines below, which stop the CD and leave no
    // current track, so the restart isn't tried again at the next update.
    if (platform::CdAudioPlayTrack(cdDevice_, currentTrack_)) {
      cdStartTime_ = now;
      return;
    }
  }
  platform::CdAudioStop(cdDevice_);
  currentTrack_ = -1;
}

int32_t SelectBgmSystem(int32_t type) {
  // Has to come first, since the start calls refuse while a system is active.
  g_Sound.ShutdownBgm();
  switch (type) {
    case 0:
      g_Log.Printf(999, "\n------------ WaveストリーミングをＢＧＭシステムとして用います ----------\n\n");
      g_Sound.InitWaveStreaming(&g_DataLink);
      break;
    case 1: g_Sound.InitCdAudio(); break;
    case 2: {
      g_Sound.InitMp3();
      static const wchar_t* const kTracks[12] = {
          L"data\\bgm\\bgm01.mp3", L"data\\bgm\\bgm02.mp3", L"data\\bgm\\bgm03.mp3", L"data\\bgm\\bgm04.mp3",
          L"data\\bgm\\bgm05.mp3", L"data\\bgm\\bgm06.mp3", L"data\\bgm\\bgm07.mp3", L"data\\bgm\\bgm08.mp3",
          L"data\\bgm\\bgm09.mp3", L"data\\bgm\\bgm10.mp3", L"data\\bgm\\bgmbl.mp3", L"data\\bgm\\ending.mp3"};
      for (int32_t t = 1; t <= 12; ++t) {
        // Track numbers start at 1 and the list at 0, so track 1 gets the first name and entry 0
        // of the table stays empty.
        g_Sound.SetTrackFile(t, kTracks[t - 1]);
        g_Log.Printf(999, "Track[%d]:\"%s\"\n", t, WideToCp932(kTracks[t - 1]).c_str());
      }
      // Goes on to the "no music" message, which fits this mode: PlayBgm accepts the track table
      // but refuses to play from it.
      [[fallthrough]];
    }
    default: g_Log.Printf(999, "\n------------- BGM無し ------------\n\n"); break;
  }
  return 0;
}
