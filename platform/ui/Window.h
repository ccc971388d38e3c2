#pragma once
// Top-level windows over SDL2 and the messages their procedures handle. Messages carry the
// numbers, virtual-key codes and parameter packing the engine's window procedures were
// written against; the pump (Message.h) turns SDL events into them.
#include <cstdint>
#include <string>

struct SDL_Window;

namespace platform {

class Window;

// Messages.
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmMouseWheel = 0x020A;

// Activation states in the low word of an activate message's wParam.
constexpr uintptr_t kWaInactive = 0, kWaActive = 1;
// Mouse key flags in a mouse message's wParam.
constexpr uintptr_t kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8, kMkMButton = 0x10;
// One notch of the wheel.
constexpr int32_t kWheelDelta = 120;

// Virtual keys (letters and digits are their upper-case ASCII codes).
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
                   kVkPause = 0x13, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
                   kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVkF1 = 0x70, kVkF12 = 0x7B;

// Parameter packing.
inline int32_t LowWordSigned(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int32_t HighWordSigned(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
inline intptr_t MakePointParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}
inline int32_t WheelDeltaOf(uintptr_t wParam) { return static_cast<int16_t>((wParam >> 16) & 0xFFFF); }

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Window styles the engine asks for.
constexpr uint32_t kStyleSysMenu = 0x00080000;
constexpr uint32_t kStyleMinimizeBox = 0x00020000;

struct WindowDesc {
  const char* title = "";             // CP932
  int32_t width = 640, height = 480;  // client area
  uint32_t style = kStyleSysMenu | kStyleMinimizeBox;
  int32_t iconResource = 0;
  WindowProc proc = nullptr;
  bool openGl = true;  // the window can carry an OpenGL context
};

class Window {
 public:
  // Creates the window hidden and sends it the create message. Null on failure.
  static Window* Create(const WindowDesc& desc);
  // Sends the destroy message, then destroys the SDL window. Pending messages for the window
  // are dropped. The object itself stays valid (and inert) until program exit.
  void Destroy();
  bool IsAlive() const { return sdl_ != nullptr; }

  void Show();
  void SetClientSize(int32_t width, int32_t height);
  void SetPosition(int32_t x, int32_t y);
  void CentreOnDesktop();
  // Full screen at the given size (display mode of that size), or back to a window.
  bool SetFullscreen(bool on, int32_t width, int32_t height);
  void GetClientSize(int32_t* width, int32_t* height) const;
  void GetPosition(int32_t* x, int32_t* y) const;
  const std::string& Title() const { return title_; }
  WindowProc Proc() const { return proc_; }
  uint32_t Id() const { return id_; }

  // For the ImGui glue and the OpenGL device: the SDL window and the GL context on it.
  SDL_Window* SdlWindow() const { return sdl_; }
  void* GlContext() const { return glContext_; }
  void SetGlContext(void* context) { glContext_ = context; }

  // Runs the window procedure.
  intptr_t Call(uint32_t message, uintptr_t wParam, intptr_t lParam);

  static Window* FromId(uint32_t id);

 private:
  Window() = default;
  SDL_Window* sdl_ = nullptr;
  void* glContext_ = nullptr;
  WindowProc proc_ = nullptr;
  uint32_t id_ = 0;
  std::string title_;
};

// The default handling: close destroys the window; everything else returns 0.
intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Mouse capture: while captured, the window keeps getting mouse messages outside its area.
void SetCapture(Window* window);
void ReleaseCapture();
Window* GetCapture();
// Shows or hides the mouse cursor; returns the display count like the call it stands for.
int32_t ShowCursor(bool show);

// The desktop's size (display 0).
bool GetDesktopSize(int32_t* width, int32_t* height);

// Makes sure SDL's video subsystem runs; false when there is no usable display.
bool EnsureVideo();

}  // namespace platform
