#pragma once
// Dear ImGui on an SDL window of its own with an OpenGL context of its own, drawn with fixed
// function OpenGL. The glue keeps its own input state from the events it is given: pushed SDL
// events do not change SDL's polled keyboard and mouse state.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct ImGuiContext;

namespace platform {

class ImGuiWindow {
 public:
  ImGuiWindow() = default;
  ~ImGuiWindow();
  ImGuiWindow(const ImGuiWindow&) = delete;
  ImGuiWindow& operator=(const ImGuiWindow&) = delete;

  // titleUtf8 for the window's caption; fontFace is the CP932 face name of the template. False
  // when SDL video, the window or the context cannot be made.
  bool Create(const std::string& titleUtf8, int width, int height, const char* fontFace, float fontPixels);
  // Draws in a window the program already has, with its OpenGL context (current on the calling
  // thread). The window's last picture kept by KeepPresentedPicture stays behind, dimmed (black
  // when it has none); the program's OpenGL state is left as it was after every frame.
  bool Attach(SDL_Window* window, void* glContext, const char* fontFace, float fontPixels);
  void Destroy();
  bool Hosted() const { return hosted_; }
  SDL_Window* Sdl() const { return window_; }
  void* Gl() const { return gl_; }

  uint32_t WindowId() const { return windowId_; }
  // Feeds one event of this window to ImGui.
  void HandleEvent(const SDL_Event& e);
  // Makes the window's context current and starts a frame; input=false draws it disabled.
  void BeginFrame(bool input);
  // Renders the frame into the back buffer (readable until Present). A hosted window draws
  // the program's picture first when `background` is set, else only its own frame on top.
  void Render(bool background = true);
  void Present();
  // The back buffer as RGBA rows, top row first.
  bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height);
  float FontPixels() const { return fontPixels_; }

 private:
  bool Setup(const char* fontFace, float fontPixels);
  void DrawLists();
  SDL_Window* window_ = nullptr;
  void* gl_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  uint32_t windowId_ = 0;
  unsigned fontTexture_ = 0;
  bool hosted_ = false;
  unsigned picture_ = 0;  // hosted: the program window's kept picture (not ours to delete)
  float fontPixels_ = 12;
  void* previousWindow_ = nullptr;
  void* previousGl_ = nullptr;
  uint64_t lastTicks_ = 0;
  // Own input state: mouse position and buttons, keys by scan code, modifiers, text typed.
  float mouseX_ = -1, mouseY_ = -1;
  bool mouseDown_[3] = {};
  bool releaseNext_[3] = {};
  bool pressedThisFrame_[3] = {};
  float wheel_ = 0;
  bool keys_[512] = {};
  // Key and text events in the order they came: ImGui sees one state per key per frame, so
  // what one frame cannot show without losing an earlier event waits for the next.
  struct KeyEvent {
    int scancode;  // -1: text
    bool down;
    std::string text;
  };
  std::deque<KeyEvent> pendingKeys_;
  // Applies the pending events one frame can show; returns the text among them.
  std::string TakeKeyEvents();
};

// Called by a program's device just before it shows a frame, its OpenGL context current: the
// frame is copied into a texture of that context, for a dialog opened later to show behind
// itself. The front buffer cannot serve: after a swap under X it reads back black.
void KeepPresentedPicture(SDL_Window* window, void* glContext);
// Before the context is deleted (it is current): its kept picture goes with it.
void ForgetPresentedPicture(void* glContext);

// The face names of the system's templates mapped to the IPA fonts, found through fontconfig.
std::string FindDialogFontFile(const char* fontFaceCp932);

}  // namespace platform
