/*
 * Wraps SDL windows in objects that live in one list, each with a procedure that receives its
 * messages. Create registers the object before it sends the create message, and Destroy sends the
 * destroy message before it takes the SDL window away. From then on a null sdl_ marks the window
 * as dead, and the methods test it before they touch SDL. The message pump finds live windows with
 * FromId and reaches their procedures through Call. Capture and the cursor count belong to the
 * whole program, not to a window.
 */
#include "platform/ui/Window.h"

#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include "platform/system/Encoding.h"
#include "platform/ui/Message.h"

namespace platform {
namespace {

// Windows stay allocated for the whole run, static destruction included, so that a pointer
// kept by a caller (the graphics device releasing at exit) never dangles.
std::vector<std::unique_ptr<Window>>& AllWindows() {
  static auto* windows = new std::vector<std::unique_ptr<Window>>;
  return *windows;
}

Window* g_capture = nullptr;
int32_t g_cursorCount = 0;

}  // namespace

bool EnsureVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // SDL blocks the screen saver by default and reads this hint while video starts, so it has to be
  // set before the init call.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // SDL unloads the OpenGL library with the last OpenGL window; one load of our own keeps it
  // (and the driver's state) for the whole run, so windows can come and go.
  SDL_GL_LoadLibrary(nullptr);
  return true;
}

Window* Window::Create(const WindowDesc& desc) {
  if (!EnsureVideo()) return nullptr;
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (desc.openGl) {
    flags |= SDL_WINDOW_OPENGL;
    // X11 picks the visual when the window is made, so the context's buffers are asked for now.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // The compatibility profile keeps fixed function OpenGL available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  }
  // SDL takes UTF-8, while title_ below keeps the caller's CP932 bytes.
  std::string title = Cp932ToUtf8(desc.title ? desc.title : "");
  int w = desc.width > 0 ? desc.width : 1;
  int h = desc.height > 0 ? desc.height : 1;
  SDL_Window* sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
  if (!sdl) return nullptr;
  std::unique_ptr<Window> win(new Window);
  win->sdl_ = sdl;
  win->proc_ = desc.proc;
  win->id_ = SDL_GetWindowID(sdl);
  win->title_ = desc.title ? desc.title : "";
  Window* raw = win.get();
  AllWindows().push_back(std::move(win));
  // Sent last, so the procedure can already use the window and find it by id. If it destroys the
  // window here, Create still returns the object, no longer alive.
  raw->Call(kWmCreate, 0, 0);
  return raw;
}

void Window::Destroy() {
  if (!sdl_) return;
  // Sent while sdl_ is still set, so the procedure can use the window one last time; it must not
  // call Destroy again from this message. Dropping the queue comes later and so also catches what
  // the procedure posts here.
  Call(kWmDestroy, 0, 0);
  if (g_capture == this) ReleaseCapture();
  DropMessagesFor(this);
  SDL_DestroyWindow(sdl_);
  sdl_ = nullptr;
}

// A window's own procedure replaces the default handling, so it must pass on to DefWindowProc what
// it leaves alone, such as a close.
intptr_t Window::Call(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (proc_) return proc_(this, message, wParam, lParam);
  return DefWindowProc(this, message, wParam, lParam);
}

Window* Window::FromId(uint32_t id) {
  for (auto& w : AllWindows())
    if (w->id_ == id && w->sdl_) return w.get();
  return nullptr;
}

void Window::Show() {
  if (sdl_) SDL_ShowWindow(sdl_);
}

void Window::SetClientSize(int32_t width, int32_t height) {
  if (sdl_ && width > 0 && height > 0) SDL_SetWindowSize(sdl_, width, height);
}

void Window::SetPosition(int32_t x, int32_t y) {
  if (sdl_) SDL_SetWindowPosition(sdl_, x, y);
}

void Window::CentreOnDesktop() {
  int32_t dw = 0, dh = 0, w = 0, h = 0;
  if (!sdl_ || !GetDesktopSize(&dw, &dh)) return;
  GetClientSize(&w, &h);
  // A 640x480 window on a 1920x1080 desktop lands at 640, 300. A window larger than the desktop
  // gets a negative position, which keeps it centred.
  SDL_SetWindowPosition(sdl_, (dw - w) >> 1, (dh - h) >> 1);
}

bool Window::SetFullscreen(bool on, int32_t width, int32_t height) {
  if (!sdl_) return false;
  if (!on) return SDL_SetWindowFullscreen(sdl_, 0) == 0;
  SDL_DisplayMode want{}, got{};
  want.w = width;
  want.h = height;
  // The zero format and refresh rate in the request let SDL fill in the desktop's. The mode found
  // may be larger than asked, and with none large enough the window's display mode is left as it
  // was. It is set before the switch because full screen uses it.
  if (SDL_GetClosestDisplayMode(0, &want, &got)) SDL_SetWindowDisplayMode(sdl_, &got);
  SDL_SetWindowSize(sdl_, width, height);
  return SDL_SetWindowFullscreen(sdl_, SDL_WINDOW_FULLSCREEN) == 0;
}

void Window::GetClientSize(int32_t* width, int32_t* height) const {
  int w = 0, h = 0;
  if (sdl_) SDL_GetWindowSize(sdl_, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void Window::GetPosition(int32_t* x, int32_t* y) const {
  int px = 0, py = 0;
  if (sdl_) SDL_GetWindowPosition(sdl_, &px, &py);
  if (x) *x = px;
  if (y) *y = py;
}

intptr_t DefWindowProc(Window* window, uint32_t message, uintptr_t, intptr_t) {
  // Closing thus runs in two steps: the close message arrives here, and Destroy then sends the
  // destroy message. A procedure that keeps the close to itself keeps the window open.
  if (message == kWmClose && window) window->Destroy();
  return 0;
}

void SetCapture(Window* window) {
  g_capture = window;
  SDL_CaptureMouse(window ? SDL_TRUE : SDL_FALSE);
}

void ReleaseCapture() {
  g_capture = nullptr;
  SDL_CaptureMouse(SDL_FALSE);
}

Window* GetCapture() { return g_capture; }

int32_t ShowCursor(bool show) {
  // The cursor shows while the count is 0 or more. Two hides from 0 give -2, so it takes two shows
  // to bring it back. The count also moves before video is running.
  g_cursorCount += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return g_cursorCount;
}

bool GetDesktopSize(int32_t* width, int32_t* height) {
  SDL_DisplayMode mode{};
  if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  if (width) *width = mode.w;
  if (height) *height = mode.h;
  return true;
}

}  // namespace platform
