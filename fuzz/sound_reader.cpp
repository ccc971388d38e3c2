// Arbitrary bytes as a sound: the header reader, the "rad " decoder and the filter when loaded
// as an effect, and the stream reader with its refills when played from a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/Sound.h"
#include "fuzz/driver/MemoryTemp.h"
#include "platform/audio/AudioDevice.h"
#include "platform/system/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztemp::InMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    platform::SetAudioBackend(platform::AudioBackend::Manual);
    return g_Sound.Create(nullptr) == 0;
  }();
  if (!ready) return 0;

  ParsedSound ps;
  CSound::ParseWave(&ps, data, size, size);
  // Keep the filter's cost bounded on large inputs.
  int32_t flags = size < 16384 && size > 0 && (data[size - 1] & 1) ? CSound::kFilter : 0;
  if (g_Sound.CreateBuffers(1, data, size, 2, flags) == 0) {
    g_Sound.Play(1, 1, 0, 0, 0);
    std::vector<int16_t> out(2 * 512);
    g_Sound.Device()->Pull(out.data(), 512);
    g_Sound.Unload(1);
  }

  static const std::string path = platform::TempFolder() + "/fuzz.wav";
  int fd = platform::FileOpen(path, platform::OpenMode::CreateOrTruncate);
  if (fd < 0) return 0;
  bool written = platform::FileWrite(fd, data, size) == static_cast<int64_t>(size);
  platform::FileClose(fd);
  if (written && g_Sound.OpenStreamFile(87, path.c_str(), 1) == 0) {
    g_Sound.SetStreamFlag(87, static_cast<int32_t>(data[size / 2]));
    std::vector<int16_t> out(2 * 1024);
    for (int i = 0; i < 3; ++i) {
      g_Sound.Device()->Pull(out.data(), 1024);
      g_Sound.FillStream(i & 1, 87);
      g_Sound.Update(i * 100);
    }
    g_Sound.Stop(87, -1);
  }
  return 0;
}
