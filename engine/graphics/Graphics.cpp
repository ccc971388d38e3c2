/*
 * Creates the window and the Direct3D device, then keeps cached copies of the render state,
 * camera, light, fog, texture and font so that repeated settings can be skipped and a reset device
 * can be set up again. Start-up runs from CreateMainWindow through EnumerateModes to InitDirect3D,
 * which applies SetDefaultStates; Present calls that again after a device reset. SetRenderMode
 * switches between mesh and sprite drawing by choosing the vertex format, camera and state bits
 * together. The camera setters store their values in any mode but send them only in a mode they
 * belong to; a later mode change sends the rest.
 */
#include "engine/graphics/Graphics.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/log/LogSystem.h"
#include "platform/system/Clock.h"
#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"
#include "platform/text/Text.h"

CGraphics g_Graphics;

using platform::Matrix;
using platform::Vector3;

namespace {

#if defined(VKE_VIEWER)
constexpr const char* kWindowTitle = "Lumivost";
constexpr int32_t kWindowIcon = 107;
#else
constexpr const char* kWindowTitle = "VantorikEditor3";
constexpr int32_t kWindowIcon = 102;
#endif
constexpr const char* kCaption = "VantorikEditor3";

// Splits 0xAARRGGBB into fractions and drops the alpha: 0x404040 gives 64 / 255, about 0.25, for
// red, green and blue, and 0 for alpha.
platform::ColorValue ColourOf(uint32_t argb) {
  return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, 0.0f};
}

}  // namespace

CGraphics::CGraphics() {
  modes_.Clear();
  MatrixIdentity(&view_);
  MatrixIdentity(&viewProjection_);
  MatrixIdentity(&projection_);
  std::strcpy(fontFace_, "ＭＳ 明朝");
}

CGraphics::~CGraphics() = default;

platform::Window* CGraphics::CreateMainWindow(void* instance, platform::WindowProc proc, int32_t width,
                                              int32_t height) {
  instance_ = instance;
  width_ = width;
  height_ = height;
  platform::WindowDesc desc;
  desc.title = kWindowTitle;
  desc.width = width;
  desc.height = height;
  desc.style = platform::kStyleSysMenu | platform::kStyleMinimizeBox;
  desc.iconResource = kWindowIcon;
  desc.proc = proc;
  window_ = platform::Window::Create(desc);
  if (window_) g_Log.Printf(999, "ウィンドウ作成成功\n");
  return window_;
}

int32_t CGraphics::EnumerateModes() {
  if (!system_) system_ = platform::CreateGpuSystem();
  if (!system_) {
    g_Log.Printf(999, "Direct3D作成失敗\n");
    return 0;
  }
  std::memset(formatPresent_, 0, sizeof formatPresent_);
  // A second enumeration replaces the list rather than finding every mode already in it.
  std::memset(modes_.modes, 0, sizeof modes_.modes);
  g_Log.Printf(999, "\n========== 利用できる画面モードの列挙 ==========\n");
  const uint32_t order[] = {platform::kFmtX8R8G8B8, platform::kFmtA8R8G8B8, platform::kFmtX1R5G5B5,
                            platform::kFmtA1R5G5B5, platform::kFmtR5G6B5};
  for (uint32_t format : order) {
    int32_t count = system_->GetModeCount(format);
    for (int32_t i = 0; i < count; ++i) {
      platform::DisplayMode m;
      if (!system_->GetMode(format, i, &m)) continue;
      // Modes that differ only in refresh rate count once.
      bool seen = false;
      for (int32_t k = 0, n = modes_.GetModeCount(); k < n && !seen; ++k)
        seen =
            modes_.modes[k].width == m.width && modes_.modes[k].height == m.height && modes_.modes[k].format == format;
      if (seen) continue;
      formatPresent_[format] = 1;
      modes_.AddMode(m.width, m.height, format);
      g_Log.Printf(999, "[ %d x %d ] - %s\n", m.width, m.height, CDisplayModes::FormatName(format));
    }
  }
  g_Log.Printf(999, "========================================\n\n");
  return 1;
}

int32_t CGraphics::InitDirect3D(int32_t fullScreen) {
  fullScreen_ = fullScreen;
  if (!system_ && !EnumerateModes()) return 0;
  platform::DisplayMode desktop;
  if (!system_->GetDesktopMode(&desktop)) desktop = platform::DisplayMode{};

  uint32_t format = 0;
  if (fullScreen_ == 1) {
    const uint32_t order[] = {platform::kFmtX8R8G8B8, platform::kFmtA8R8G8B8, platform::kFmtR8G8B8,
                              platform::kFmtR5G6B5,   platform::kFmtX1R5G5B5, platform::kFmtA1R5G5B5};
    for (uint32_t f : order) {
      if (formatPresent_[f]) {
        format = f;
        break;
      }
    }
    g_Log.Printf(999, "フルスクリーンモード\n");
  } else {
    format = desktop.format;
    g_Log.Printf(999, "ウィンドウモード\n");
  }
  // The range test must come first because format indexes formatPresent_. A full-screen search
  // that found nothing leaves format at 0, which enumeration never marks, so it is refused here as
  // well.
  if (format >= 32 || !formatPresent_[format]) {
    platform::ShowMessageBox("現在のWindowsの色設定ではDirectXが利用できません。", kCaption, platform::kMbIconWarning);
    g_Log.Printf(999, "色解像度に非対応\n");
    return 0;
  }

  if (window_) {
    if (fullScreen_ == 1) {
      window_->SetPosition(0, 0);
      window_->SetClientSize(width_, height_);
    } else {
      window_->SetClientSize(width_, height_);
      window_->CentreOnDesktop();
    }
    window_->Show();
  }

  presentParams_ = platform::PresentParams{};
  presentParams_.backBufferWidth = width_;
  presentParams_.backBufferHeight = height_;
  presentParams_.backBufferFormat = format;
  presentParams_.backBufferCount = 1;
  presentParams_.window = window_;
  // Only the value 1 means full screen; any other value gives a window.
  presentParams_.windowed = fullScreen_ == 1 ? 0 : 1;
  presentParams_.autoDepthStencil = 1;
  presentParams_.lockableBackBuffer = 1;

  // The last matching depth format wins.
  uint32_t depth = 0;
  const uint32_t depthOrder[] = {platform::kFmtD16, platform::kFmtD24S8, platform::kFmtD24X8, platform::kFmtD32};
  for (uint32_t d : depthOrder) {
    if (!system_->CheckDepthStencilMatch(format, d)) continue;
    modes_.AddDepth(d);
    g_Log.Printf(999, "Z-Buffer[%s]\n", CDisplayModes::FormatName(d));
    depth = d;
  }
  if (!depth) g_Log.Printf(999, "Zバッファ作成失敗\n");
  presentParams_.depthStencilFormat = depth;

  modes_.SetCurrentMode(width_, height_, format);
  modes_.SetCurrentDepth(depth);
  modes_.caps = system_->GetDeviceCaps();
  g_Log.Printf(999, (modes_.caps.textureCaps & platform::kCapsTextureCubeMap) ? "CUBEMAP対応\n" : "CUBEMAP非対応\n");
  g_Log.Printf(999, (modes_.caps.rasterCaps & platform::kCapsRasterWFog) ? "FOG対応\n" : "FOG非対応\n");

  // A device with hardware vertex processing is tried first and one without it only if that fails;
  // the flag stays 0 in the second case.
  device_ = system_->CreateDevice(presentParams_, true);
  modes_.hardwareVertexProcessing = device_ ? 1 : 0;
  if (!device_) device_ = system_->CreateDevice(presentParams_, false);
  if (!device_) {
    g_Log.Printf(999, "Direct3D初期化失敗\n");
    system_.reset();
    return 0;
  }
  g_Log.Printf(999, modes_.hardwareVertexProcessing ? "[T&L HAL]\n" : "[HAL]\n");

  modes_.SetTextureMemory(device_->GetAvailableTextureMem());
  g_Log.Printf(999, "DirectX初期化成功\n");

  // Set before SetDefaultStates, which switches to mode 0: -1 matches no mode, so the first switch
  // is not taken for a repeat, and the fog range and clip planes must already hold the values that
  // call sends.
  renderMode_ = -1;
  fogColour_ = 0;
  fogStart_ = fogEnd_ = 0;
  near_ = 1;
  far_ = 10000;
  SetDefaultStates(0);
  blendFlags_ = 0;
  SetFont("ＭＳ 明朝", 16, 0xFFFFFFFF);
  lineGap_ = 0;
  g_Log.Printf(999, "各種描画設定終了\n");
  return 1;
}

int32_t CGraphics::Present() {
  if (!device_) return 0;
  // A lost device can only be waited for, so the frame goes on and a later one tries again. Once
  // it reports that it can be reset, Reset is followed by SetDefaultStates, because a reset
  // discards render states, transforms and light.
  if (device_->Present() != platform::kGpuOk) {
    int32_t level = device_->TestCooperativeLevel();
    if (level == platform::kGpuDeviceLost) {
      g_Log.Printf(0, "サーフェイスロスト.\n");
    } else if (level == platform::kGpuDeviceNotReset) {
      device_->Reset(presentParams_);
      SetDefaultStates(1);
      g_Log.Printf(0, "サーフェイスリセット.\n");
    }
  }
  device_->BeginScene();
  device_->Clear(platform::kClearTarget | platform::kClearZBuffer, 0xFF000000, 1.0f);
  device_->EndScene();

  previousTime_ = lastTime_;
  lastTime_ = platform::TimeGetTime();
  ++frameCounter_;
  // Counts frames per whole second of the clock: going from 1990 ms to 2005 ms changes the
  // quotient from 1 to 2, so the count so far, this frame included, becomes fps_ and counting
  // starts over.
  if (lastTime_ / 1000 != previousTime_ / 1000) {
    fps_ = frameCounter_;
    frameCounter_ = 0;
  }
  return 0;
}

void CGraphics::Release() {
  // The device goes before the system that created it, and the cached texture pointer is dropped
  // so that it cannot match a texture of a later device.
  device_.reset();
  system_.reset();
  currentTexture_ = nullptr;
}

int32_t CGraphics::GetFps(int32_t* out) const {
  if (out) *out = fps_;
  return fps_;
}

int32_t CGraphics::IsFullscreen(int32_t* out) const {
  if (out) *out = fullScreen_;
  return fullScreen_;
}

void CGraphics::GetScreenSize(int32_t* width, int32_t* height) const {
  if (width) *width = width_;
  if (height) *height = height_;
}

// Brings the device and the cached fields to one known state. afterReset is 0 for a new device,
// which gets the standard light, and 1 after a reset, when the last light must be sent again.
void CGraphics::SetDefaultStates(int32_t afterReset) {
  if (!device_) return;
  platform::GpuDevice& d = *device_;
  d.SetRenderState(platform::kRsCullMode, platform::kCullCcw);
  d.SetRenderState(platform::kRsLighting, 1);
  d.SetRenderState(platform::kRsShadeMode, platform::kShadeGouraud);
  d.SetRenderState(platform::kRsAmbient, 0xFF404040);
  d.SetRenderState(platform::kRsZEnable, 1);
  d.SetRenderState(platform::kRsZWriteEnable, 1);
  d.SetRenderState(platform::kRsNormalizeNormals, 1);
  d.SetRenderState(platform::kRsSpecularEnable, 1);
  d.SetRenderState(platform::kRsAlphaBlendEnable, 1);
  d.SetRenderState(platform::kRsSrcBlend, platform::kBlendSrcAlpha);
  d.SetRenderState(platform::kRsDestBlend, platform::kBlendInvSrcAlpha);
  // The blend states just written are those of blend flags 0, so the blend cache says so.
  blendFlags_ = 0;

  d.SetTextureStageState(0, platform::kTssAlphaOp, platform::kTopModulate);
  d.SetTextureStageState(0, platform::kTssAlphaArg1, platform::kTaTexture);
  d.SetTextureStageState(0, platform::kTssAlphaArg2, platform::kTaDiffuse);
  d.SetTextureStageState(0, platform::kTssColorOp, platform::kTopModulate);
  d.SetTextureStageState(0, platform::kTssColorArg1, platform::kTaTexture);
  d.SetTextureStageState(0, platform::kTssColorArg2, platform::kTaDiffuse);
  d.SetSamplerState(0, platform::kSampMagFilter, platform::kFilterLinear);
  d.SetSamplerState(0, platform::kSampMinFilter, platform::kFilterLinear);

  stateBits_ = kStateCull | kStateLighting;
  SetFog(fogStart_, fogEnd_, fogColour_);

  platform::Material m{};
  m.diffuse = m.ambient = {0.5f, 0.5f, 0.5f, 0.5f};
  m.power = 5;
  d.SetMaterial(m);

  d.SetRenderState(platform::kRsFogColor, fogColour_);
  d.SetRenderState(platform::kRsFogTableMode, platform::kFogLinear);
  d.SetRenderState(platform::kRsFogVertexMode, platform::kFogNone);
  d.SetRenderState(platform::kRsFogStart, platform::FloatBits(fogStart_));
  d.SetRenderState(platform::kRsFogEnd, platform::FloatBits(fogEnd_));

  // A reset device holds no texture, so the cache is emptied to match it.
  if (afterReset) currentTexture_ = nullptr;
  SetTexture(nullptr);
  // SetRenderMode does nothing when asked for the current mode. Passing through mode 1 first makes
  // the switch to mode 0 take effect from any previous mode, so vertex format and camera are sent
  // again.
  SetRenderMode(1);
  SetRenderMode(0);

  if (afterReset)
    d.SetLight(0, light_);
  else
    SetLight(3, -5, 1, 0xFFFFFF, 0x404040);
  d.LightEnable(0, true);

  SetInScene(1);
  platform::ShowCursor(fullScreen_ != 1);
}

int32_t CGraphics::SetInScene(int32_t flag) {
  // Repeating the current flag does nothing, which keeps this method from calling BeginScene or
  // EndScene twice in a row.
  if (flag == inScene_) return 0;
  if (device_) {
    if (flag == 1 && inScene_ == 0) device_->BeginScene();
    if (flag == 0 && inScene_ == 1) device_->EndScene();
  }
  inScene_ = flag;
  return 0;
}

void CGraphics::ApplyStateBit(uint32_t bit, bool on) {
  if (!device_) return;
  platform::GpuDevice& d = *device_;
  switch (bit) {
    case kStateCull: d.SetRenderState(platform::kRsCullMode, on ? platform::kCullCcw : platform::kCullNone); break;
    case kStateLighting: d.SetRenderState(platform::kRsLighting, on); break;
    case kStateFog: d.SetRenderState(platform::kRsFogEnable, on); break;
    case kStateMipFilter:
      d.SetSamplerState(0, platform::kSampMipFilter, on ? platform::kFilterLinear : platform::kFilterNone);
      break;
    case kStateWireframe:
      d.SetRenderState(platform::kRsFillMode, on ? platform::kFillWireframe : platform::kFillSolid);
      break;
    case kStateMirror:
      d.SetSamplerState(0, platform::kSampAddressU, on ? platform::kAddressMirror : platform::kAddressWrap);
      d.SetSamplerState(0, platform::kSampAddressV, on ? platform::kAddressMirror : platform::kAddressWrap);
      break;
    case kStateFlat:
      d.SetRenderState(platform::kRsShadeMode, on ? platform::kShadeFlat : platform::kShadeGouraud);
      break;
    case kStateDepthWrite: d.SetRenderState(platform::kRsZWriteEnable, on); break;
    case kStateModulate2x:
      // The 4x operation outranks 2x, so while it is set a change of the 2x bit sends nothing.
      if (!(stateBits_ & kStateModulate4x))
        d.SetTextureStageState(0, platform::kTssColorOp, on ? platform::kTopModulate2x : platform::kTopModulate);
      break;
    case kStateModulate4x:
      d.SetTextureStageState(0, platform::kTssColorOp,
                             on                                ? platform::kTopModulate4x
                             : (stateBits_ & kStateModulate2x) ? platform::kTopModulate2x
                                                               : platform::kTopModulate);
      break;
    default: break;
  }
}

// Returns the bits as they were. If even one bit of mask is already set the whole call is skipped:
// with bits 0x1, a mask of 0x3 leaves 0x2 off, so callers unsure of the state pass one bit at a
// time.
uint32_t CGraphics::SetStateBits(uint32_t mask) {
  uint32_t before = stateBits_;
  if (stateBits_ & mask) return before;
  // Bit by bit, each seeing the bits already applied, so that 0x100 and 0x200 together end
  // in the operation of the higher one.
  for (uint32_t bit = 1; bit && bit <= mask; bit <<= 1) {
    if (!(mask & bit)) continue;
    ApplyStateBit(bit, true);
    stateBits_ |= bit;
  }
  return before;
}

uint32_t CGraphics::ClearStateBits(uint32_t mask) {
  uint32_t before = stateBits_;
  if (!(stateBits_ & mask)) return before;
  // Each bit leaves stateBits_ before it is applied, so that switching 4x off can look at the
  // remaining 2x bit. The test of bit itself ends the loop when the top bit shifts out to 0, which
  // would otherwise stay below mask forever.
  for (uint32_t bit = 1; bit && bit <= mask; bit <<= 1) {
    if (!(mask & bit)) continue;
    stateBits_ &= ~bit;
    ApplyStateBit(bit, false);
  }
  return before;
}

uint32_t CGraphics::SetBlendMode(uint32_t flags) {
  uint32_t before = blendFlags_;
  if (flags == blendFlags_) return before;
  uint32_t src = platform::kBlendSrcAlpha, dst = platform::kBlendInvSrcAlpha;
  // The first matching flag wins, so 0xC blends like 0x4: source times its alpha is added to the
  // full destination. 0x10 adds no source and scales the destination by one minus the source
  // colour, which darkens it.
  if (flags & 0x4) {
    dst = platform::kBlendOne;
  } else if (flags & 0x8) {
    src = platform::kBlendInvDestColor;
  } else if (flags & 0x10) {
    src = platform::kBlendZero;
    dst = platform::kBlendInvSrcColor;
  }
  if (device_) {
    device_->SetRenderState(platform::kRsSrcBlend, src);
    device_->SetRenderState(platform::kRsDestBlend, dst);
  }
  blendFlags_ = flags;
  return before;
}

int32_t CGraphics::SetRenderMode(int32_t mode) {
  int32_t before = renderMode_;
  if (mode == renderMode_) return before;
  // Stored before the camera call below, since SetCamera and SetSpriteCamera test renderMode_ to
  // decide whether to send their matrices. Numbers outside 0 to 4 are remembered too but send
  // nothing.
  renderMode_ = mode;
  if (mode < 0 || mode > 4 || !device_) return before;

  struct ModeRow {
    uint32_t fvf;
    bool sprite;
    uint32_t on[4];
    uint32_t off[6];
  };
  static const ModeRow rows[5] = {
      {platform::kFvfMeshVertex, false, {0x80, 0x8, 0x1, 0x2}, {0x10}},
      {platform::kFvfSpriteVertex, false, {0x8}, {0x80, 0x1, 0x2, 0x4, 0x10}},
      {platform::kFvfSpriteVertex, true, {}, {0x80, 0x8, 0x1, 0x2, 0x4, 0x10}},
      {platform::kFvfMeshVertex, false, {0x2, 0x10}, {0x1}},
      {platform::kFvfMeshVertex, false, {0x8}, {0x80, 0x1, 0x2, 0x10, 0x4}},
  };
  const ModeRow& row = rows[mode];
  device_->SetFvf(row.fvf);
  if (row.sprite)
    SetSpriteCamera(spriteOffset_.x, spriteOffset_.y, spriteOffset_.z);
  else
    SetCamera(eye_.x, eye_.y, eye_.z, direction_.x, direction_.y, direction_.z, up_.x, up_.y, up_.z, fov_);
  // One bit per call, so the early-outs of the two calls never skip a bit of the list.
  for (uint32_t bit : row.on)
    if (bit) SetStateBits(bit);
  for (uint32_t bit : row.off)
    if (bit) ClearStateBits(bit);
  // Equal fog distances mean no fog. SetFog does not touch the fog bit itself, so a change to or
  // from an empty range shows in the bit after the next switch to mode 0 or 3.
  if (mode == 0 || mode == 3) {
    if (fogStart_ != fogEnd_)
      SetStateBits(kStateFog);
    else
      ClearStateBits(kStateFog);
  }
  return before;
}

int32_t CGraphics::SetTexture(platform::GpuTexture* texture) {
  if (texture == currentTexture_) return 0;
  currentTexture_ = texture;
  if (device_) device_->SetTexture(0, texture);
  return 1;
}

void CGraphics::SetLight(float dx, float dy, float dz, uint32_t diffuse, uint32_t ambient) {
  light_ = platform::Light{};
  light_.type = platform::kLightDirectional;
  light_.diffuse = ColourOf(diffuse);
  light_.ambient = ColourOf(ambient);
  light_.specular = {0, 0, 0, 0};
  Vector3 dir{dx, dy, dz};
  platform::Vec3Normalize(&light_.direction, &dir);
  if (device_) device_->SetLight(0, light_);
}

float CGraphics::ProjectionAspect() const {
#if defined(VKE_VIEWER)
  return 4.0f / 3.0f;
#else
  return static_cast<float>(width_) / static_cast<float>(height_ ? height_ : 1);
#endif
}

// The target is eye plus direction, so the direction need not have length 1, though it must not be
// zero.
void CGraphics::BuildCameraMatrices(Matrix* view, Matrix* projection) const {
  Vector3 at;
  platform::Vec3Add(&at, &eye_, &direction_);
  platform::MatrixLookAtLH(view, &eye_, &at, &up_);
  platform::MatrixPerspectiveFovLH(projection, fov_, ProjectionAspect(), near_, far_);
}

int32_t CGraphics::SetCamera(float ex, float ey, float ez, float dx, float dy, float dz, float ux, float uy, float uz,
                             float fov) {
  eye_ = {ex, ey, ez};
  direction_ = {dx, dy, dz};
  up_ = {ux, uy, uz};
  fov_ = fov;
  // Mode 2 owns the device transforms with its sprite camera, so the new values are only stored;
  // SetRenderMode sends them when it enters one of the other four modes.
  if (renderMode_ == 2) return 0;
  BuildCameraMatrices(&view_, &projection_);
  if (device_) {
    device_->SetTransform(platform::kTsView, view_);
    device_->SetTransform(platform::kTsProjection, projection_);
  }
  return 1;
}

int32_t CGraphics::SetCameraAngles(float ex, float ey, float ez, float dx, float dy, float dz, float roll, float fov) {
  Vector3 dir{dx, dy, dz};
  // This axis is horizontal and at right angles to the direction; a quarter turn about it gives
  // the unrolled up vector. For direction (0, 0, 1) the axis is (-1, 0, 0) and up becomes (0, 1,
  // 0), which roll then turns about the direction.
  Vector3 axis{-dz, 0, dx};
  platform::Vec3Normalize(&axis, &axis);
  Matrix turn;
  platform::MatrixRotationAxis(&turn, &axis, platform::kPi / 2);
  Vector3 up;
  platform::Vec3TransformNormal(&up, &dir, &turn);
  Matrix rollM;
  platform::MatrixRotationAxis(&rollM, &dir, roll);
  platform::Vec3TransformNormal(&up, &up, &rollM);
  return SetCamera(ex, ey, ez, dx, dy, dz, up.x, up.y, up.z, fov);
}

// Only stored here; the planes take effect the next time the camera matrices are built.
void CGraphics::SetNearFar(int32_t nearPlane, int32_t farPlane) {
  near_ = static_cast<float>(nearPlane);
  far_ = static_cast<float>(farPlane);
}

// Maps a 640 x 480 space with y pointing down onto the screen, (320, 240) going to the centre. On
// a 1920 x 1080 screen the x scale is 0.5625 / 240, so x = 0 lands at -0.75 and the space keeps
// its 4:3 shape; the viewer build stretches it to the full width.
void CGraphics::ApplySpriteCamera() {
  Matrix view, t, s, proj;
  platform::MatrixTranslation(&view, spriteOffset_.x, spriteOffset_.y, spriteOffset_.z);
  platform::MatrixTranslation(&t, -320, -240, 0);
#if defined(VKE_VIEWER)
  platform::MatrixScaling(&s, 1.0f / 320, -1.0f / 240, 1);
#else
  float aspect = static_cast<float>(height_) / static_cast<float>(width_ ? width_ : 1);
  platform::MatrixScaling(&s, aspect / 240, -1.0f / 240, 1);
#endif
  platform::MatrixMultiply(&proj, &t, &s);
  if (device_) {
    device_->SetTransform(platform::kTsView, view);
    device_->SetTransform(platform::kTsProjection, proj);
  }
}

void CGraphics::SetSpriteCamera(float x, float y, float z) {
  spriteOffset_ = {x, y, z};
  if (renderMode_ == 2) ApplySpriteCamera();
}

const Matrix* CGraphics::GetViewMatrix(Matrix* out) {
  Matrix proj;
  BuildCameraMatrices(&view_, &proj);
  if (out) *out = view_;
  return &view_;
}

const Matrix* CGraphics::GetViewProjection(Matrix* out) {
  BuildCameraMatrices(&view_, &projection_);
  platform::MatrixMultiply(&viewProjection_, &view_, &projection_);
  if (out) *out = viewProjection_;
  return &viewProjection_;
}

Vector3* CGraphics::ProjectPoint(Vector3* out, float x, float y, float z) {
  // Rebuilds the matrices for every point, so camera changes stored in mode 2 count as well.
  // Vec3TransformCoord divides by w, so visible points come out with x and y from -1 to 1, not in
  // pixels.
  GetViewProjection();
  Vector3 p{x, y, z};
  return platform::Vec3TransformCoord(out, &p, &viewProjection_);
}

Vector3* CGraphics::ToViewSpace(Vector3* out, float x, float y, float z) {
  Vector3 p{x, y, z};
  // Uses view_ as last built, without refreshing it, unlike ProjectPoint.
  return platform::Vec3TransformCoord(out, &p, &view_);
}

float CGraphics::GetFov(float* out) const {
  if (out) *out = fov_;
  return fov_;
}

void CGraphics::GetCameraPosition(Vector3* out) const {
  if (out) *out = eye_;
}

void CGraphics::GetCameraDirection(Vector3* out) const {
  if (out) *out = direction_;
}

int32_t CGraphics::GetSoundVolumeAt(float x, float y, float z) const {
  Vector3 d{x - eye_.x, y - eye_.y, z - eye_.z};
  const float length = platform::Vec3Length(&d);
  // A place no distance can be taken to is as far away as can be.
  if (!(length == length)) return INT32_MIN;
  // Falls by 5 per unit of distance from the eye: 100 units give -500. Saturation holds very large
  // distances at the integer limit.
  return platform::SaturateToInt32(-5.0 * length);
}

int32_t CGraphics::GetSoundPanAt(float x, float y, float z) {
  Vector3 v;
  ToViewSpace(&v, x, y, z);
  float depth = v.z;
  // Keeps the divisor at 10 or more near the camera plane: a view position of (5, 0, 0) uses depth
  // -10 and gives 500. A point 45 degrees to the right and level with the eye, farther out, gives
  // 1000.
  if (std::fabs(v.z) < 10) depth = v.z > 0 ? 10.0f : -10.0f;
  return platform::SaturateToInt32(v.x / std::sqrt(v.y * v.y + depth * depth) * 1000.0f);
}

void CGraphics::SetFog(float start, float end, uint32_t colour) {
  fogColour_ = colour;
  // A negative distance keeps the stored one, so the colour can be changed alone.
  if (start >= 0) fogStart_ = start;
  if (end >= 0) fogEnd_ = end;
  if (!device_) return;
  device_->SetRenderState(platform::kRsFogColor, fogColour_);
  device_->SetRenderState(platform::kRsFogTableMode, platform::kFogLinear);
  device_->SetRenderState(platform::kRsFogVertexMode, platform::kFogNone);
  device_->SetRenderState(platform::kRsFogStart, platform::FloatBits(fogStart_));
  device_->SetRenderState(platform::kRsFogEnd, platform::FloatBits(fogEnd_));
}

void CGraphics::GetFog(float* start, float* end, uint32_t* colour) const {
  if (start) *start = fogStart_;
  if (end) *end = fogEnd_;
  if (colour) *colour = fogColour_;
}

void CGraphics::SetFont(const char* face, int32_t size, uint32_t colour) {
  if (size >= 0) fontSize_ = size;
  // A colour with no alpha bits is made opaque: 0x00FF00 is stored as 0xFF00FF00.
  textColour_ = colour > 0xFFFFFF ? colour : (colour | 0xFF000000u);
  if (face) platform::CopyTextBounded(fontFace_, sizeof fontFace_, face);
}

int32_t CGraphics::SetLineGap(int32_t gap) {
  int32_t before = lineGap_;
  if (gap >= 0) lineGap_ = gap;
  return before;
}

int32_t CGraphics::DrawText(int32_t x, int32_t y, const char* text) { return DrawTextGdi(x, y, text); }

int32_t CGraphics::DrawTextGdi(int32_t x, int32_t y, const char* text) {
  if (!text || !*text) return 0;
  // Text is drawn with the scene closed, and it is still closed on return, so a caller must open
  // it with SetInScene(1) before drawing more geometry.
  SetInScene(0);
  if (!device_) return 1;
  [[maybe_unused]] const int64_t W = device_->BackBufferWidth(), H = device_->BackBufferHeight();
#if defined(VKE_VIEWER)
  // The older build scales by the width and does not centre.
  const int64_t scale = W, base = 640;
  int64_t px = W * x / 640;
  int64_t py = W * y / 640;
#else
  const int64_t scale = H, base = 480;
  // Places a 640 x 480 layout scaled by height and centred: at 1920 x 1080 the margin is (1920 -
  // 1440) / 2 = 240, so x = 320 lands at 960.
  int64_t px = (W - 4 * H / 3) / 2 + H * x / 480;
  int64_t py = H * y / 480;
#endif
  int32_t h = platform::ClampFontHeight(static_cast<int32_t>(scale * fontSize_ / base));
  std::string all(text);
  size_t start = 0;
  for (int64_t n = 0;; ++n) {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Computed from the line number instead of being added up, so rounding does not accumulate.
    // Empty lines draw nothing but still count: size 16 at height 1080 moves each line down by 36
    // pixels when the gap is 0.
    int64_t ly = py + static_cast<int64_t>(lineGap_ + fontSize_) * scale * n / base;
    if (!line.empty()) {
      platform::TextDraw t;
      t.face = fontFace_;
      t.height = h;
      t.text = line.c_str();
      // The black copy is shifted by an eighth of the height, 4 pixels at height 36, and drawn
      // first so the coloured text covers it.
      t.x = static_cast<int32_t>(px + h / 8);
      t.y = static_cast<int32_t>(ly + h / 8);
      t.colour = 0xFF000000;
      device_->DrawText(t);
      t.x = static_cast<int32_t>(px);
      t.y = static_cast<int32_t>(ly);
      t.colour = textColour_ | 0xFF000000u;
      device_->DrawText(t);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 1;
}
