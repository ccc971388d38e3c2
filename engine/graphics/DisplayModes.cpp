/*
 * Keeps fixed arrays of display modes and depth formats plus a running count of texture memory.
 * The lists store no length: it is found by scanning for the first entry with width 0 or format 0,
 * so Clear must zero them before the first Add, as the constructor does. The current mode and
 * depth are separate entries, reached through index -1. Texture memory starts from a budget that
 * is then charged and refunded.
 */
#include "engine/graphics/DisplayModes.h"

#include <cstring>

namespace {

void SetName(char (&dst)[32], uint32_t format) {
  std::strncpy(dst, CDisplayModes::FormatName(format), sizeof dst - 1);
  dst[sizeof dst - 1] = 0;
}

// Limits a signed count to the 32-bit range of the getters: -50 gives 0 and anything above
// 0xFFFFFFFF gives 0xFFFFFFFF.
uint32_t Clamp32(int64_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

}  // namespace

void CDisplayModes::Clear() {
  std::memset(modes, 0, sizeof modes);
  std::memset(&currentMode, 0, sizeof currentMode);
  std::memset(depths, 0, sizeof depths);
  std::memset(&currentDepth, 0, sizeof currentDepth);
  caps = platform::DeviceCaps{};
  hardwareVertexProcessing = 0;
  textureMemAvailable = 0;
  // Starts at the top of the 32-bit range so that the first charge can lower it; until then the
  // getter reports 0xFFFFFFFF.
  textureMemLowest = 0xFFFFFFFFll;
  textureMemInitial = 0;
}

const char* CDisplayModes::FormatName(uint32_t format) {
  switch (format) {
    case 21: return "A8R8G8B8";
    case 22: return "X8R8G8B8";
    case 23: return "R5G6B5";
    case 24: return "X1R5G5B5";
    case 25: return "A1R5G5B5";
    case 71: return "D3DFMT_D32";
    case 75: return "D3DFMT_D24S8";
    case 77: return "D3DFMT_D24X8";
    case 80: return "D3DFMT_D16";
    default: return "Other";
  }
}

void CDisplayModes::AddMode(int32_t width, int32_t height, uint32_t format) {
  int32_t n = GetModeCount();
  if (n >= kMaxDisplayModes) return;
  modes[n].width = width;
  modes[n].height = height;
  modes[n].format = format;
  SetName(modes[n].name, format);
}

void CDisplayModes::SetCurrentMode(int32_t width, int32_t height, uint32_t format) {
  currentMode.width = width;
  currentMode.height = height;
  currentMode.format = format;
  SetName(currentMode.name, format);
}

int32_t CDisplayModes::GetMode(DisplayModeEntry* out, int32_t index) const {
  if (!out) return 0;
  if (index == -1) {
    *out = currentMode;
    return 1;
  }
  // An index past the filled part but inside the storage still returns 1, with a zeroed entry, so
  // a caller listing modes stops at width 0 or at GetModeCount.
  if (index < 0 || index >= kMaxDisplayModes) return 0;
  *out = modes[index];
  return 1;
}

int32_t CDisplayModes::GetModeCount() const {
  int32_t n = 0;
  while (n < kMaxDisplayModes && modes[n].width != 0) ++n;
  return n;
}

void CDisplayModes::AddDepth(uint32_t format) {
  int32_t n = GetDepthCount();
  if (n >= kMaxDepthFormats) return;
  depths[n].format = format;
  SetName(depths[n].name, format);
}

void CDisplayModes::SetCurrentDepth(uint32_t format) {
  currentDepth.format = format;
  SetName(currentDepth.name, format);
}

int32_t CDisplayModes::GetDepth(DepthEntry* out, int32_t index) const {
  if (!out) return 0;
  if (index == -1) {
    *out = currentDepth;
    return 1;
  }
  if (index < 0 || index >= kMaxDepthFormats) return 0;
  *out = depths[index];
  return 1;
}

int32_t CDisplayModes::GetDepthCount() const {
  int32_t n = 0;
  while (n < kMaxDepthFormats && depths[n].format != 0) ++n;
  return n;
}

void CDisplayModes::SetTextureMemory(uint32_t bytes) { textureMemAvailable = textureMemInitial = bytes; }

// With a budget of 100, a charge of 150 leaves -50 and lowers the minimum to -50; refunding 150
// restores 100 and leaves the minimum alone.
void CDisplayModes::ChargeTexture(uint64_t bytes) {
  textureMemAvailable -= static_cast<int64_t>(bytes);
  if (textureMemAvailable < textureMemLowest) textureMemLowest = textureMemAvailable;
}

void CDisplayModes::RefundTexture(uint64_t bytes) { textureMemAvailable += static_cast<int64_t>(bytes); }

uint32_t CDisplayModes::GetTextureMemAvailable() const { return Clamp32(textureMemAvailable); }
uint32_t CDisplayModes::GetTextureMemLowest() const { return Clamp32(textureMemLowest); }
uint32_t CDisplayModes::GetTextureMemInitial() const { return Clamp32(textureMemInitial); }
