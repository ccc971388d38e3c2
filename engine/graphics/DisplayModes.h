#pragma once
// The display-mode record of the graphics object: the adapter's modes, the depth formats that
// match the chosen back buffer, the device caps and the texture memory budget.
#include <cstdint>

#include "platform/gpu/GpuTypes.h"

struct DisplayModeEntry {
  int32_t width;
  int32_t height;
  uint32_t format;
  char name[32];
};

struct DepthEntry {
  uint32_t format;
  char name[32];
};

constexpr int32_t kMaxDisplayModes = 256;
constexpr int32_t kMaxDepthFormats = 8;

class CDisplayModes {
 public:
  CDisplayModes() { Clear(); }
  void Clear();

  // The name of a pixel or depth format ("X8R8G8B8", "D3DFMT_D16", ..., "Other").
  static const char* FormatName(uint32_t format);

  void AddMode(int32_t width, int32_t height, uint32_t format);
  void SetCurrentMode(int32_t width, int32_t height, uint32_t format);
  // index -1 is the current mode. 1 copied, 0 for an index outside the list's storage.
  int32_t GetMode(DisplayModeEntry* out, int32_t index) const;
  int32_t GetModeCount() const;
  void AddDepth(uint32_t format);
  void SetCurrentDepth(uint32_t format);
  int32_t GetDepth(DepthEntry* out, int32_t index) const;
  int32_t GetDepthCount() const;

  // Texture memory budget. The arithmetic is 64-bit, so charges beyond the budget make it
  // negative rather than wrap; the getters report 0 for a negative count.
  void SetTextureMemory(uint32_t bytes);
  void ChargeTexture(uint64_t bytes);
  void RefundTexture(uint64_t bytes);
  uint32_t GetTextureMemAvailable() const;
  uint32_t GetTextureMemLowest() const;
  uint32_t GetTextureMemInitial() const;

  DisplayModeEntry modes[kMaxDisplayModes];
  DisplayModeEntry currentMode;
  DepthEntry depths[kMaxDepthFormats];
  DepthEntry currentDepth;
  platform::DeviceCaps caps;
  int32_t hardwareVertexProcessing;
  int64_t textureMemAvailable;
  int64_t textureMemLowest;
  int64_t textureMemInitial;
};
