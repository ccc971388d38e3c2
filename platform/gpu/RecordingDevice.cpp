/*
 * State writes, draws, resource creation and presents are appended to one ordered list of call
 * records, and the state setters also keep a mirror of the current state, so a caller can check
 * both what was asked and what it left in force. The mirror follows stage 0, sampler 0 and light
 * 0; writes to other indices are recorded only. Draws copy their vertex and index data into the
 * record, and ClearCalls hands those buffers back for later draws to refill. The system class
 * answers mode, depth and capability queries from plain fields, and it logs each device request
 * before deciding whether to grant it.
 */
#include "platform/gpu/RecordingDevice.h"

#include <cstring>

namespace platform {

namespace {

// The next kept buffer, emptied, or a new one when they have all been handed out.
template <class T>
std::vector<T> TakeSpare(std::vector<std::vector<T>>& spare, size_t& next) {
  if (next >= spare.size()) return {};
  // Stepping next past the slot keeps a buffer from being handed out twice. The clear that follows
  // drops the old contents but keeps the capacity, which is the point of the pool.
  std::vector<T> v = std::move(spare[next++]);
  v.clear();
  return v;
}

}  // namespace

RecordingTexture::RecordingTexture(bool cube, const std::vector<PixelImage>& lv) : levels(lv) {
  cube_ = cube;
  if (!lv.empty()) {
    width_ = lv[0].width;
    height_ = lv[0].height;
    format_ = lv[0].format;
  }
  // Six cube faces still make one level, while a flat texture built from four images has four.
  levels_ = cube ? 1 : static_cast<int32_t>(lv.size());
}

RecordingDevice::RecordingDevice(const PresentParams& params) {
  params_ = params;
  caps.textureCaps = kCapsTextureCubeMap;
  caps.rasterCaps = kCapsRasterWFog;
  caps.maxTextureWidth = caps.maxTextureHeight = 8192;
  Defaults();
}

// Run by the constructor and by a reset. It leaves the call list, the counters, sceneDepth and the
// capabilities alone, so a test can still read what led up to a reset.
void RecordingDevice::Defaults() {
  renderState.fill(0);
  stageState.fill(0);
  samplerState.fill(0);
  // The values a fresh fixed-function device starts with.
  renderState[kRsZEnable] = 1;
  renderState[kRsFillMode] = kFillSolid;
  renderState[kRsShadeMode] = kShadeGouraud;
  renderState[kRsZWriteEnable] = 1;
  renderState[kRsSrcBlend] = kBlendOne;
  renderState[kRsDestBlend] = kBlendZero;
  renderState[kRsCullMode] = kCullCcw;
  renderState[kRsLighting] = 1;
  stageState[kTssColorOp] = kTopModulate;
  stageState[kTssColorArg1] = kTaTexture;
  stageState[kTssColorArg2] = kTaCurrent;
  stageState[kTssAlphaOp] = kTopSelectArg1;
  stageState[kTssAlphaArg1] = kTaTexture;
  stageState[kTssAlphaArg2] = kTaCurrent;
  samplerState[kSampAddressU] = samplerState[kSampAddressV] = kAddressWrap;
  samplerState[kSampMagFilter] = samplerState[kSampMinFilter] = kFilterPoint;
  samplerState[kSampMipFilter] = kFilterNone;
  MatrixIdentity(&world);
  MatrixIdentity(&view);
  MatrixIdentity(&projection);
  light = Light{};
  lightEnabled = false;
  material = Material{};
  texture = nullptr;
  fvf = 0;
}

// The record is written before the range check: state 300 shows up in calls but leaves the array
// of 256 untouched.
void RecordingDevice::SetRenderState(uint32_t state, uint32_t value) {
  GpuCall& c = calls.emplace_back(GpuCallKind::RenderState);
  c.a = state;
  c.value = value;
  if (state < kRsCount) renderState[state] = value;
}

void RecordingDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
  GpuCall& c = calls.emplace_back(GpuCallKind::TextureStageState);
  c.a = stage;
  c.b = type;
  c.value = value;
  if (stage == 0 && type < kTssCount) stageState[type] = value;
}

void RecordingDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
  GpuCall& c = calls.emplace_back(GpuCallKind::SamplerState);
  c.a = sampler;
  c.b = type;
  c.value = value;
  if (sampler == 0 && type < kSampCount) samplerState[type] = value;
}

void RecordingDevice::SetTransform(uint32_t which, const Matrix& m) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Transform);
  c.a = which;
  c.matrix = m;
  if (which == kTsWorld) world = m;
  if (which == kTsView) view = m;
  if (which == kTsProjection) projection = m;
}

// The record holds just the index. The light's values are found only in the mirror, so a second
// SetLight for index 0 overwrites them.
void RecordingDevice::SetLight(uint32_t index, const Light& l) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Light);
  c.a = index;
  if (index == 0) light = l;
}

void RecordingDevice::LightEnable(uint32_t index, bool on) {
  GpuCall& c = calls.emplace_back(GpuCallKind::LightEnable);
  c.a = index;
  c.value = on;
  if (index == 0) lightEnabled = on;
}

void RecordingDevice::SetMaterial(const Material& m) {
  calls.emplace_back(GpuCallKind::Material);
  material = m;
}

// The pointer is borrowed, not owned. Whatever is bound at stage 0 is also copied into the record
// of each later draw.
void RecordingDevice::SetTexture(uint32_t stage, GpuTexture* t) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Texture);
  c.a = stage;
  c.texture = t;
  if (stage == 0) texture = t;
}

void RecordingDevice::SetFvf(uint32_t f) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Fvf);
  c.value = f;
  fvf = f;
}

void RecordingDevice::BeginScene() {
  calls.emplace_back(GpuCallKind::BeginScene);
  ++sceneDepth;
}

// Balanced scenes bring sceneDepth back to zero; an EndScene without its BeginScene takes it below
// zero rather than being refused.
void RecordingDevice::EndScene() {
  calls.emplace_back(GpuCallKind::EndScene);
  --sceneDepth;
}

void RecordingDevice::Clear(uint32_t flags, uint32_t colour, float z) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Clear);
  c.a = flags;
  c.value = colour;
  c.z = z;
}

void RecordingDevice::DrawPrimitiveUp(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) {
  GpuCall& c = calls.emplace_back(GpuCallKind::Draw);
  c.a = type;
  c.b = count;
  c.value = stride;
  c.texture = texture;
  // Two triangles as a list use 6 vertices; at a stride of 36 that copies 216 bytes.
  size_t bytes = static_cast<size_t>(PrimitiveVertexCount(type, count)) * stride;
  // With no data the record keeps an empty vector and no spare buffer is used up.
  if (vertices && bytes) {
    auto* p = static_cast<const uint8_t*>(vertices);
    c.vertices = TakeSpare(spareVertices_, nextVertices_);
    c.vertices.assign(p, p + bytes);
  }
}

void RecordingDevice::DrawIndexedPrimitiveUp(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                             const uint16_t* indices, const void* vertices, uint32_t stride) {
  GpuCall& c = calls.emplace_back(GpuCallKind::DrawIndexed);
  c.a = type;
  c.b = count;
  c.value = stride;
  c.texture = texture;
  uint32_t n = PrimitiveVertexCount(type, count);
  if (indices && n) {
    c.indices = TakeSpare(spareIndices_, nextIndices_);
    c.indices.assign(indices, indices + n);
  }
  // The copy starts at vertex 0, not at minIndex, so the recorded indices address it unchanged.
  // With minIndex 4, vertexCount 8 and stride 24 it takes 12 * 24 = 288 bytes.
  size_t bytes = static_cast<size_t>(minIndex + vertexCount) * stride;
  if (vertices && bytes) {
    auto* p = static_cast<const uint8_t*>(vertices);
    c.vertices = TakeSpare(spareVertices_, nextVertices_);
    c.vertices.assign(p, p + bytes);
  }
}

void RecordingDevice::ClearCalls() {
  // A frame draws much as the one before did, in the same order: its copies fill these
  // buffers in turn without asking the heap again.
  spareVertices_.clear();
  // Spares that the last round did not take are freed here, so the pool never holds more than one
  // round's buffers.
  spareIndices_.clear();
  for (GpuCall& c : calls) {
    // Calls that carry no data are passed over, so the first drawing call of the next round gets
    // the first buffer. The moves must come before calls.clear(), which would free the storage.
    if (c.vertices.capacity()) spareVertices_.push_back(std::move(c.vertices));
    if (c.indices.capacity()) spareIndices_.push_back(std::move(c.indices));
  }
  nextVertices_ = nextIndices_ = 0;
  calls.clear();
}

void RecordingDevice::DrawText(const TextDraw& t) {
  GpuCall c{GpuCallKind::Text};
  c.text = t;
  // The text is copied because the caller's pointers may not outlive the call; null becomes an
  // empty string. The pointers in the record are then cleared so that nobody follows them later.
  c.face = t.face ? t.face : "";
  c.line = t.text ? t.text : "";
  c.text.face = nullptr;
  c.text.text = nullptr;
  c.value = t.colour;
  calls.push_back(std::move(c));
}

std::unique_ptr<GpuTexture> RecordingDevice::CreateTexture(const std::vector<PixelImage>& levels) {
  GpuCall c{GpuCallKind::CreateTexture};
  c.b = static_cast<uint32_t>(levels.size());
  calls.push_back(std::move(c));
  // The attempt is already recorded at this point, so failed creations are counted too.
  if (failTextureCreation || levels.empty()) return nullptr;
  return std::make_unique<RecordingTexture>(false, levels);
}

std::unique_ptr<GpuTexture> RecordingDevice::CreateCubeTexture(int32_t edge, uint32_t format) {
  GpuCall c{GpuCallKind::CreateCube};
  c.a = static_cast<uint32_t>(edge);
  c.value = format;
  calls.push_back(std::move(c));
  if (failTextureCreation || edge <= 0) return nullptr;
  PixelImage black;
  black.width = black.height = edge;
  black.format = format;
  // All six faces start as zero bytes. An edge of 64 at four bytes a pixel makes 64 * 64 * 4 =
  // 16384 bytes a face.
  black.bytes.assign(static_cast<size_t>(edge) * edge * BytesPerPixel(format), 0);
  std::vector<PixelImage> faces(6, black);
  return std::make_unique<RecordingTexture>(true, faces);
}

bool RecordingDevice::UpdateCubeFace(GpuTexture* cube, int32_t face, const PixelImage& image) {
  GpuCall c{GpuCallKind::CubeFace};
  c.a = static_cast<uint32_t>(face);
  c.texture = cube;
  calls.push_back(std::move(c));
  auto* t = dynamic_cast<RecordingTexture*>(cube);
  // A null pointer or a texture of another class fails the cast and ends here. The call has been
  // recorded either way.
  if (!t || !t->IsCube() || face < 0 || face > 5) return false;
  t->levels[face] = image;
  return true;
}

// The pointers lead into calls, so they hold only until the next recorded call, which may move the
// list, or until ClearCalls.
std::vector<const GpuCall*> RecordingDevice::Calls(GpuCallKind kind) const {
  std::vector<const GpuCall*> out;
  for (const GpuCall& c : calls)
    if (c.kind == kind) out.push_back(&c);
  return out;
}

size_t RecordingDevice::Count(GpuCallKind kind) const {
  size_t n = 0;
  for (const GpuCall& c : calls) n += c.kind == kind;
  return n;
}

void RecordingDevice::PresentImpl() {
  calls.push_back(GpuCall{GpuCallKind::Present});
  ++presents;
}

// The parameters are not used here. State returns to its defaults, so a caller has to set its
// render states, transforms and texture again.
void RecordingDevice::ResetImpl(const PresentParams&) {
  calls.push_back(GpuCall{GpuCallKind::Reset});
  ++resets;
  Defaults();
}

RecordingSystem::RecordingSystem() {
  desktop.width = 1280;
  desktop.height = 1024;
  desktop.format = kFmtX8R8G8B8;
  modes = {{640, 480, 60, kFmtX8R8G8B8}, {800, 600, 60, kFmtX8R8G8B8}, {1024, 768, 60, kFmtX8R8G8B8}};
  depthMatches = {kFmtD16, kFmtD24S8};
  caps.textureCaps = kCapsTextureCubeMap;
  caps.rasterCaps = kCapsRasterWFog;
  caps.maxTextureWidth = caps.maxTextureHeight = 8192;
}

int32_t RecordingSystem::GetModeCount(uint32_t format) {
  int32_t n = 0;
  for (const DisplayMode& m : modes) n += m.format == format;
  return n;
}

// The index counts only modes of the asked format, matching GetModeCount: 0 up to the count minus
// one. With the default list, index 1 of kFmtX8R8G8B8 is 800 by 600. An index out of range,
// negative ones included, returns false and leaves out unwritten.
bool RecordingSystem::GetMode(uint32_t format, int32_t index, DisplayMode* out) {
  for (const DisplayMode& m : modes) {
    if (m.format != format) continue;
    if (index-- == 0) {
      *out = m;
      return true;
    }
  }
  return false;
}

bool RecordingSystem::GetDesktopMode(DisplayMode* out) {
  *out = desktop;
  return true;
}

bool RecordingSystem::CheckDepthStencilMatch(uint32_t, uint32_t depthFormat) {
  return depthMatches.count(depthFormat) != 0;
}

std::unique_ptr<GpuDevice> RecordingSystem::CreateDevice(const PresentParams& params, bool hardware) {
  // Logged before the failure checks, so created and createdHardware stay in step and include
  // refused requests.
  created.push_back(params);
  createdHardware.push_back(hardware);
  if ((hardware && failHardware) || (!hardware && failSoftware)) return nullptr;
  if (params.autoDepthStencil && params.depthStencilFormat == kFmtUnknown) return nullptr;
  auto device = std::make_unique<RecordingDevice>(params);
  // Replaces the capabilities the constructor set, so a device reports what the test scripted on
  // the system.
  device->caps = caps;
  // A plain pointer to a device the caller owns: it is good only while the caller keeps that
  // device, and a refused request leaves it at the earlier one.
  lastDevice = device.get();
  return device;
}

}  // namespace platform
