/*
 * Shared device logic: size arithmetic for vertices and pixels, the lost-device cycle, and
 * process-wide settings for the system factory and texture budget. Present, TestCooperativeLevel
 * and Reset all test lost_, which only a successful Reset clears. Backends do the real work in
 * PresentImpl and ResetImpl.
 */
#include "platform/gpu/GpuDevice.h"

namespace platform {
namespace {

// Built on first call, so a factory can be set even during static initialisation.
GpuSystemFactory& Factory() {
  static GpuSystemFactory factory;
  return factory;
}

uint32_t g_textureMemory = kDefaultTextureMemory;

}  // namespace

// Position, diffuse and one texture coordinate give 12 + 4 + 8 = 24 bytes.
uint32_t VertexStride(uint32_t fvf) {
  uint32_t n = 0;
  if (fvf & kFvfXyz) n += 12;
  if (fvf & kFvfNormal) n += 12;
  if (fvf & kFvfDiffuse) n += 4;
  if (fvf & kFvfTex1) n += 8;
  return n;
}

uint32_t PrimitiveVertexCount(uint32_t type, uint32_t count) {
  // Otherwise an empty strip would still count 1 or 2 vertices.
  if (count == 0) return 0;
  switch (type) {
    case kPrimPointList: return count;
    case kPrimLineList: return count * 2;
    case kPrimLineStrip: return count + 1;
    case kPrimTriangleList: return count * 3;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return count + 2;
    default: return 0;
  }
}

uint32_t BytesPerPixel(uint32_t format) {
  switch (format) {
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8: return 4;
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5: return 2;
    default: return 0;
  }
}

uint32_t GpuDevice::GetAvailableTextureMem() const { return g_textureMemory; }

int32_t GpuDevice::Present() {
  if (lost_) return kGpuDeviceLost;
  PresentImpl();
  return kGpuOk;
}

int32_t GpuDevice::TestCooperativeLevel() {
  if (!lost_) return kGpuOk;
  if (lostChecks_ > 0) {
    // Only polling here runs the count down; until it reaches 0, Reset refuses too.
    --lostChecks_;
    return kGpuDeviceLost;
  }
  return kGpuDeviceNotReset;
}

int32_t GpuDevice::Reset(const PresentParams& params) {
  if (lost_ && lostChecks_ > 0) return kGpuDeviceLost;
  lost_ = false;
  params_ = params;
  // params_ is already new here, so the back buffer getters agree with params.
  ResetImpl(params);
  return kGpuOk;
}

void GpuDevice::SimulateDeviceLost(int32_t lostChecks) {
  lost_ = true;
  lostChecks_ = lostChecks < 0 ? 0 : lostChecks;
}

bool GpuDevice::ReadPixels(int32_t, int32_t, int32_t, int32_t, std::vector<uint32_t>&) { return false; }

std::unique_ptr<GpuSystem> CreateGpuSystem() {
  // An empty factory tests false, so setting one restores OpenGL.
  if (Factory()) return Factory()();
  return CreateOpenGlSystem();
}

void SetGpuSystemFactory(GpuSystemFactory factory) { Factory() = std::move(factory); }

void SetTextureMemoryBudget(uint32_t bytes) { g_textureMemory = bytes; }
uint32_t TextureMemoryBudget() { return g_textureMemory; }

}  // namespace platform
