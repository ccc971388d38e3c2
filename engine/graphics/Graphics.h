/*
 * Gives drawing code one shared object, g_Graphics, through which it reaches the device and
 * changes its state. A caller such as CMesh::Draw takes the raw device, calls SetInScene(1), sets
 * its world transform, passes blend flags and textures through this object, and then issues the
 * draw calls on the device itself. GetStateBits, GetRenderMode and GetCurrentTexture answer from
 * members kept here without asking the device, so a state written straight to the device does not
 * show in them.
 */
#pragma once
// The graphics object: the main window, the device and its display modes, the per-frame
// present with lost-device recovery and frame counting, and the render state the engine keeps
// on the device: state bits, blend flags, render modes, texture cache, light, camera, fog and
// text. Everything 2D is laid out on a 640 x 480 virtual screen scaled to the back buffer.
#include <cstdint>
#include <memory>

#include "engine/Build.h"
#include "engine/graphics/DisplayModes.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/math/Math.h"
#include "platform/ui/Window.h"

// State bits (SetStateBits / ClearStateBits).
constexpr uint32_t kStateCull = 0x1;
// Each state has its own bit, so masks combine with | and one call can carry several states.
constexpr uint32_t kStateLighting = 0x2;
constexpr uint32_t kStateFog = 0x4;
constexpr uint32_t kStateMipFilter = 0x8;
constexpr uint32_t kStateWireframe = 0x10;
constexpr uint32_t kStateMirror = 0x20;
constexpr uint32_t kStateFlat = 0x40;
constexpr uint32_t kStateDepthWrite = 0x80;
constexpr uint32_t kStateModulate2x = 0x100;
// CMesh::Draw turns this on around an environment mesh, except in the viewer build, which sets the
// colour operation on the device directly and leaves the state bits as they were.
constexpr uint32_t kStateModulate4x = 0x200;

class CGraphics {
 public:
  CGraphics();
  ~CGraphics();
  CGraphics(const CGraphics&) = delete;
  CGraphics& operator=(const CGraphics&) = delete;

  // Window, device, present.
  platform::Window* CreateMainWindow(void* instance, platform::WindowProc proc, int32_t width, int32_t height);
  int32_t EnumerateModes();
  int32_t InitDirect3D(int32_t fullScreen);
  int32_t Present();
  void Release();
  int32_t GetFps(int32_t* out = nullptr) const;
  int32_t IsFullscreen(int32_t* out = nullptr) const;
  void GetScreenSize(int32_t* width, int32_t* height) const;
  // Ownership stays with device_, so callers must not delete the pointer. It is null while no
  // device exists; CMesh::Draw tests for that and returns 0.
  platform::GpuDevice* GetDevice() const { return device_.get(); }
  platform::Window* GetWindow() const { return window_; }
  CDisplayModes& GetDisplayModes() { return modes_; }
  // 1 when the adapter listed a mode of the format.
  int32_t IsFormatPresent(uint32_t format) const { return format < 32 ? formatPresent_[format] : 0; }

  // Render states.
  void SetDefaultStates(int32_t afterReset);
  int32_t SetInScene(int32_t flag);
  // Callers rely on the result holding the bits as they were before the call: CMesh::Draw tests it
  // for kStateModulate4x and afterwards clears the bit only if it was off, so a state set by an
  // outer caller survives.
  uint32_t SetStateBits(uint32_t mask);
  uint32_t ClearStateBits(uint32_t mask);
  uint32_t GetStateBits() const { return stateBits_; }
  uint32_t SetBlendMode(uint32_t flags);
  int32_t SetRenderMode(int32_t mode);
  int32_t GetRenderMode() const { return renderMode_; }
  // Null is a valid argument: CMesh::Draw passes it for a material without a texture, so that the
  // previous material's texture is not used.
  int32_t SetTexture(platform::GpuTexture* texture);
  platform::GpuTexture* GetCurrentTexture() const { return currentTexture_; }
  void SetLight(float dx, float dy, float dz, uint32_t diffuse, uint32_t ambient);

  // Camera.
  int32_t SetCamera(float ex, float ey, float ez, float dx, float dy, float dz, float ux, float uy, float uz,
                    float fov);
  int32_t SetCameraAngles(float ex, float ey, float ez, float dx, float dy, float dz, float roll, float fov);
  void SetNearFar(int32_t nearPlane, int32_t farPlane);
  void SetSpriteCamera(float x, float y, float z);
  const platform::Matrix* GetViewMatrix(platform::Matrix* out = nullptr);
  const platform::Matrix* GetViewProjection(platform::Matrix* out = nullptr);
  platform::Vector3* ProjectPoint(platform::Vector3* out, float x, float y, float z);
  platform::Vector3* ToViewSpace(platform::Vector3* out, float x, float y, float z);
  float GetFov(float* out = nullptr) const;
  void GetCameraPosition(platform::Vector3* out) const;
  void GetCameraDirection(platform::Vector3* out) const;
  int32_t GetSoundVolumeAt(float x, float y, float z) const;
  int32_t GetSoundPanAt(float x, float y, float z);

  // Fog and text.
  void SetFog(float start, float end, uint32_t colour);
  void SetFont(const char* face, int32_t size, uint32_t colour);
  int32_t SetLineGap(int32_t gap);
  int32_t DrawText(int32_t x, int32_t y, const char* text);
  int32_t DrawTextGdi(int32_t x, int32_t y, const char* text);
  const char* GetFontFace() const { return fontFace_; }
  int32_t GetFontSize() const { return fontSize_; }
  uint32_t GetTextColour() const { return textColour_; }
  void GetFog(float* start, float* end, uint32_t* colour) const;

 private:
  void ApplyStateBit(uint32_t bit, bool on);
  void ApplySpriteCamera();
  void BuildCameraMatrices(platform::Matrix* view, platform::Matrix* projection) const;
  float ProjectionAspect() const;

  platform::Window* window_ = nullptr;
  void* instance_ = nullptr;
  std::unique_ptr<platform::GpuSystem> system_;
  // Declared after system_ because members are destroyed in reverse order: the device goes before
  // the system object.
  std::unique_ptr<platform::GpuDevice> device_;
  platform::PresentParams presentParams_;
  int32_t fullScreen_ = 0;
  int32_t width_ = 640, height_ = 480;
  int32_t inScene_ = 1;

  platform::Matrix view_{}, viewProjection_{}, projection_{};
  platform::Light light_{};
  platform::GpuTexture* currentTexture_ = nullptr;
  platform::Vector3 eye_{}, direction_{0, 0, 1}, up_{0, 1, 0};
  // In radians; the starting value is 45 degrees.
  float fov_ = platform::kPi / 4;
  platform::Vector3 spriteOffset_{};
  float near_ = 1, far_ = 10000;
  uint32_t stateBits_ = 0;
  int32_t renderMode_ = -1;
  uint32_t blendFlags_ = 0;
  float fogStart_ = 0, fogEnd_ = 0;
  uint32_t fogColour_ = 0;
  int32_t fps_ = 0;
  int32_t fontSize_ = 16;
  uint32_t textColour_ = 0xFFFFFFFF;
  char fontFace_[64] = {};
  int32_t lineGap_ = 0;
  uint32_t previousTime_ = 0, lastTime_ = 0;
  int32_t frameCounter_ = 0;
  CDisplayModes modes_;
  int32_t formatPresent_[32] = {};
};

extern CGraphics g_Graphics;
