/*
 * Gives a dialog an ImGui context and an OpenGL surface, either in a window of its own (Create) or
 * over a window the program already has (Attach); both end in Setup. Events are gathered by
 * HandleEvent and reach ImGui only in BeginFrame, after which Render draws the widgets with
 * fixed-function OpenGL and Present shows them. The windows share one font atlas in memory, but
 * each uploads its own texture from it. KeepPresentedPicture saves the program's last image
 * beforehand, so that an attached dialog has something to draw behind it. Destroy undoes either
 * way of starting and makes the earlier OpenGL context current again.
 */
#include "platform/ui/ImGuiGlue.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// One atlas for every dialog: the Japanese glyphs take a while to rasterise. Each window's
// context uploads it into a texture of its own and stands this sentinel in for that texture.
ImFontAtlas* g_atlas = nullptr;
// File and pixel size together are the key of the cached atlas; a request that differs in either
// one builds a new atlas.
std::string g_atlasFile;
float g_atlasPixels = 0;
std::mutex g_atlasMutex;
ImTextureID const kAtlasSentinel = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));

ImFontAtlas* SharedAtlas(const std::string& file, float pixels) {
  std::lock_guard<std::mutex> lock(g_atlasMutex);
  if (g_atlas && g_atlasFile == file && g_atlasPixels == pixels) return g_atlas;
  delete g_atlas;
  g_atlas = new ImFontAtlas();
  g_atlasFile = file;
  g_atlasPixels = pixels;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(g_atlas->GetGlyphRangesJapanese());
  // Full-width forms and the symbols the system's texts use beyond the common set.
  builder.AddText(reinterpret_cast<const char*>(u8"（）［］＝：．，！？「」『』【】～・※→←↑↓○×△□◆■★☆％＃＆＠＋－"));
  // Static because ImGui keeps the pointer to the glyph ranges instead of copying them; a local
  // vector would leave the font pointing at freed memory.
  static ImVector<ImWchar> ranges;
  ranges.clear();
  builder.BuildRanges(&ranges);
  ImFontConfig config;
  // One sample per pixel keeps the texture small for thousands of glyphs, and snapping to whole
  // pixels keeps the small text sharp without oversampling.
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  // With no font file ImGui's built-in font is used, so the dialog still opens, though that font
  // has no Japanese glyphs.
  if (file.empty() || !g_atlas->AddFontFromFileTTF(file.c_str(), pixels, &config, ranges.Data))
    g_atlas->AddFontDefault();
  g_atlas->Build();
  g_atlas->SetTexID(kAtlasSentinel);
  return g_atlas;
}

struct FaceMap {
  const char* face;  // CP932
  const char* family;
};

// Faces are compared byte for byte; one that is not listed here gets the default family of
// FindDialogFontFile.
const FaceMap kFaces[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"ＭＳ 明朝", "IPAMincho"},        {"MS Mincho", "IPAMincho"},
};

// Writes to the style of the current ImGui context, so Setup has to make the new context current
// before calling it.
void SetupStyle() {
  ImGui::StyleColorsLight();
  ImGuiStyle& s = ImGui::GetStyle();
  s.WindowPadding = ImVec2(0, 0);
  s.WindowRounding = 0;
  s.WindowBorderSize = 0;
  s.FramePadding = ImVec2(3, 1);
  s.FrameBorderSize = 1;
  s.FrameRounding = 0;
  s.ItemSpacing = ImVec2(2, 1);
  s.ItemInnerSpacing = ImVec2(3, 2);
  s.ScrollbarSize = 12;
  s.ScrollbarRounding = 0;
  s.GrabRounding = 0;
  s.Colors[ImGuiCol_WindowBg] = ImVec4(0.94f, 0.94f, 0.94f, 1);
  s.Colors[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 1);
  s.Colors[ImGuiCol_Button] = ImVec4(0.88f, 0.88f, 0.88f, 1);
  s.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.80f, 0.88f, 0.97f, 1);
  s.Colors[ImGuiCol_ButtonActive] = ImVec4(0.70f, 0.82f, 0.95f, 1);
  s.Colors[ImGuiCol_Border] = ImVec4(0.55f, 0.55f, 0.55f, 1);
  s.Colors[ImGuiCol_Text] = ImVec4(0, 0, 0, 1);
  s.Colors[ImGuiCol_TextDisabled] = ImVec4(0.55f, 0.55f, 0.55f, 1);
}

}  // namespace

// Maps the face to a family, then asks fontconfig for the closest installed font, which may belong
// to another family when the wanted one is absent. The answer is remembered by family, an empty
// one included, so the slow font scan runs once for each family.
std::string FindDialogFontFile(const char* fontFaceCp932) {
  const char* family = "IPAPGothic";
  if (fontFaceCp932)
    for (const auto& f : kFaces)
      if (std::strcmp(fontFaceCp932, f.face) == 0) family = f.family;
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::string>> found;  // family, file
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& f : found)
    if (f.first == family) return f.second;
  // A configuration of our own, dropped at once: fontconfig's default one would live (and
  // hold its caches) until the process ends.
  std::string file;
  FcConfig* config = FcInitLoadConfigAndFonts();
  // Returns without storing anything, so a later call tries to load the configuration again.
  if (!config) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* path = nullptr;
  // The path string belongs to the match pattern, so it has to be copied before that pattern is
  // destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  found.emplace_back(family, file);
  return file;
}

namespace {

// The last frame a program window showed. Main thread only, as is everything that draws.
struct KeptPicture {
  SDL_Window* window = nullptr;
  // Tells which context the texture name belongs to; the same number in another context could mean
  // a different texture.
  void* gl = nullptr;
  GLuint texture = 0;
  int width = 0, height = 0;
};
KeptPicture g_kept;

}  // namespace

// Copies the lower left w by h pixels of the current read buffer into a texture that stays on the
// graphics side. The copy uses whichever context is current, so glContext must be current when
// this is called.
void KeepPresentedPicture(SDL_Window* window, void* glContext) {
  if (!window || !glContext) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  if (w <= 0 || h <= 0) return;
  // A texture of another context went with it: the new context gets one of its own.
  if (g_kept.gl != glContext) g_kept = KeptPicture{};
  g_kept.window = window;
  g_kept.gl = glContext;
  // The program's texture binding is read here and put back at the end, so its own drawing does
  // not notice the copy.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (!g_kept.texture) {
    glGenTextures(1, &g_kept.texture);
    // A size of 0 can't equal the drawable's, so a new texture always takes the branch below that
    // allocates storage.
    g_kept.width = g_kept.height = 0;
  }
  glBindTexture(GL_TEXTURE_2D, g_kept.texture);
  if (g_kept.width != w || g_kept.height != h) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, w, h, 0);
    g_kept.width = w;
    g_kept.height = h;
  } else {
    // Same size as last time: the pixels are replaced inside the existing storage, which spares an
    // allocation for each presented frame.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// To be called while the context is still alive and current, since the delete acts on the current
// context. A picture kept for another context is left alone.
void ForgetPresentedPicture(void* glContext) {
  if (!glContext || g_kept.gl != glContext) return;
  if (g_kept.texture) glDeleteTextures(1, &g_kept.texture);
  g_kept = KeptPicture{};
}

ImGuiWindow::~ImGuiWindow() { Destroy(); }

namespace {
// A dialog that cannot open leaves the program nothing to show; say why on standard error.
bool CreateFailed(const char* what) {
  std::fprintf(stderr, "dialog window: %s: %s\n", what, SDL_GetError());
  return false;
}
}  // namespace

bool ImGuiWindow::Create(const std::string& titleUtf8, int width, int height, const char* fontFace, float fontPixels) {
  // Video and the OpenGL library, once taken, stay for the rest of the run: SDL would unload
  // the library with its last window and tear the driver down with it, each time a dialog ends.
  static bool videoReady = false;
  if (!videoReady) {
    // On failure videoReady stays false, so the next dialog tries the whole start again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return CreateFailed("no video");
    // With no desktop to reach SDL settles on a driver nobody can see; a dialog there would
    // wait for ever. Only a driver asked for by name (headless tests) may be such a one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool desktop = driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    // For example, SDL settling on "dummy" with the variable unset gives up here, while
    // SDL_VIDEODRIVER=dummy lets the same driver through.
    if (!desktop && !(asked && *asked)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SDL_GL_LoadLibrary(nullptr);
    videoReady = true;
  }
  // Read before the new context exists, because creating one makes it current and the program's
  // would no longer be found. Destroy uses the pair to switch back.
  previousWindow_ = SDL_GL_GetCurrentWindow();
  previousGl_ = SDL_GL_GetCurrentContext();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window_ = SDL_CreateWindow(titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window_) {
    // Reported before Destroy, whose SDL calls could replace the error text that SDL_GetError
    // returns.
    CreateFailed("no window");
    Destroy();
    return false;
  }
  gl_ = SDL_GL_CreateContext(window_);
  if (!gl_) {
    CreateFailed("no OpenGL context");
    Destroy();
    return false;
  }
  SDL_GL_MakeCurrent(window_, gl_);
  // Swapping does not wait for the screen's refresh, so Present returns quickly and the pace of
  // frames is up to the loop that calls it.
  SDL_GL_SetSwapInterval(0);
  return Setup(fontFace, fontPixels);
}

// Borrows the window and context: hosted_ makes Destroy leave both alive and makes Render restore
// the OpenGL state. The context must already be current, because Setup creates the font texture in
// whichever one is.
bool ImGuiWindow::Attach(SDL_Window* window, void* glContext, const char* fontFace, float fontPixels) {
  if (!window || !glContext) return false;
  window_ = window;
  gl_ = glContext;
  hosted_ = true;
  // What the window showed last stays behind the dialog: the frame routine that drew it waits.
  if (g_kept.window == window && g_kept.gl == glContext) picture_ = g_kept.texture;
  return Setup(fontFace, fontPixels);
}

bool ImGuiWindow::Setup(const char* fontFace, float fontPixels) {
  windowId_ = SDL_GetWindowID(window_);
  fontPixels_ = fontPixels;

  ImFontAtlas* atlas = SharedAtlas(FindDialogFontFile(fontFace), fontPixels);
  // A dialog opened from inside another must leave the outer one's ImGui context current, so it is
  // saved here and set again once the new context is configured.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext(atlas);
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  // Null names stop ImGui from writing its settings and log files into the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  const int keys[][2] = {
      {ImGuiKey_Tab, SDL_SCANCODE_TAB},
      {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
      {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
      {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
      {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
      {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END},
      {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
      {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
      {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
      {ImGuiKey_Space, SDL_SCANCODE_SPACE},
      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
      {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
      {ImGuiKey_A, SDL_SCANCODE_A},
      {ImGuiKey_C, SDL_SCANCODE_C},
      {ImGuiKey_V, SDL_SCANCODE_V},
      {ImGuiKey_X, SDL_SCANCODE_X},
      {ImGuiKey_Y, SDL_SCANCODE_Y},
      {ImGuiKey_Z, SDL_SCANCODE_Z},
  };
  // ImGui's key names are mapped to SDL scancodes, which lets BeginFrame copy keys_ into KeysDown
  // index by index.
  for (const auto& k : keys) io.KeyMap[k[0]] = k[1];
  SetupStyle();
  ImGui::SetCurrentContext(previous);

  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // The unpack settings are saved around the upload: a row length left by the program would shear
  // the glyph image, and the values set here must not leak into its own uploads.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glPopClientAttrib();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  fontTexture_ = tex;
  lastTicks_ = SDL_GetPerformanceCounter();
  // SDL sends SDL_TEXTINPUT only while text input is on; without this the edit fields would get
  // keys but no characters.
  SDL_StartTextInput();
  return true;
}

// Takes things down in reverse order of need: the textures while their context is current, then
// the context, then its window. Each handle is cleared as it goes, so a second call, such as the
// destructor's after a failed Create, finds nothing left to free.
void ImGuiWindow::Destroy() {
  if (imgui_) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui_);
    // Skipped when the destroyed context was itself the current one, since setting it again would
    // leave ImGui with a dangling pointer.
    if (previous != imgui_) ImGui::SetCurrentContext(previous);
    imgui_ = nullptr;
  }
  if (gl_) {
    SDL_GL_MakeCurrent(window_, gl_);
    GLuint font = fontTexture_;
    glDeleteTextures(1, &font);
    // The picture is only forgotten, not deleted: its texture is owned by g_kept and serves the
    // next dialog too.
    fontTexture_ = picture_ = 0;
    if (!hosted_) SDL_GL_DeleteContext(gl_);
    gl_ = nullptr;
  }
  if (window_ && !hosted_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  hosted_ = false;
  // Whatever the program drew with before the dialog draws with again.
  if (previousWindow_ && previousGl_)
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(previousWindow_), static_cast<SDL_GLContext>(previousGl_));
  previousWindow_ = previousGl_ = nullptr;
}

namespace {

// Bounds the queue when events arrive faster than frames take them; key and text events beyond it
// are dropped.
constexpr size_t kPendingKeyCap = 4096;

// The keys a text field acts on itself, rather than through the characters they type.
bool IsEditingKey(int scancode) {
  switch (scancode) {
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_ESCAPE: return true;
    default: return false;
  }
}

}  // namespace

// Only records input in members and never touches ImGui, so it needs no current context and may
// run many times between two frames.
void ImGuiWindow::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      mouseX_ = static_cast<float>(e.motion.x);
      mouseY_ = static_cast<float>(e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // ImGui numbers the buttons left 0, right 1, middle 2. Any other button gives -1, which
      // updates the position and nothing else.
      int b = e.button.button == SDL_BUTTON_LEFT     ? 0
              : e.button.button == SDL_BUTTON_RIGHT  ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                     : -1;
      // The position comes with the button event too, so a click with no motion before it still
      // lands in the right place.
      mouseX_ = static_cast<float>(e.button.x);
      mouseY_ = static_cast<float>(e.button.y);
      if (b < 0) break;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        mouseDown_[b] = true;
        pressedThisFrame_[b] = true;
      } else if (pressedThisFrame_[b]) {
        // Down and up within one frame: ImGui must see the press first, so release next frame.
        releaseNext_[b] = true;
      } else {
        mouseDown_[b] = false;
      }
      break;
    }
    // Several notches within one frame add up; BeginFrame hands over the sum and starts again from
    // 0.
    case SDL_MOUSEWHEEL: wheel_ += static_cast<float>(e.wheel.y); break;
    // Scancodes of 512 and above are ignored, because the key arrays they index have 512 entries.
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // A held key's repeats change nothing: ImGui repeats from the time it is held.
      if (e.key.keysym.scancode < 512 && !e.key.repeat && pendingKeys_.size() < kPendingKeyCap)
        pendingKeys_.push_back({static_cast<int>(e.key.keysym.scancode), e.type == SDL_KEYDOWN, {}});
      break;
    case SDL_TEXTINPUT:
      // Scancode -1 marks text. Keys and characters share one queue so that TakeKeyEvents can
      // still see the order in which they came.
      if (pendingKeys_.size() < kPendingKeyCap) pendingKeys_.push_back({-1, false, e.text.text});
      break;
    case SDL_WINDOWEVENT:
      // ImGui takes -FLT_MAX as no mouse at all, so nothing stays highlighted after the pointer
      // has left.
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) mouseX_ = mouseY_ = -FLT_MAX;
      break;
    default: break;
  }
}

// Takes as many queued events as one frame can hold, updates keys_ and returns the typed text.
// With A down, "a", Return down and "b" queued, the first frame gets "a" and both keys, and "b"
// waits for the next, so it can't slip in ahead of the Return.
std::string ImGuiWindow::TakeKeyEvents() {
  // Within a frame ImGui reads the typed characters before the keys, and each key's state
  // once: a frame ends before a second change of one key, and before text that follows an
  // editing key (one that is not a plain letter, or any key while Ctrl is held).
  std::string typed;
  bool changed[512] = {};
  bool editingKey = false;
  while (!pendingKeys_.empty()) {
    const KeyEvent& k = pendingKeys_.front();
    if (k.scancode < 0) {
      if (editingKey) break;
      typed += k.text;
    } else {
      // Stops without popping, so the event opens the next frame. A quick press and release of one
      // key thus takes two frames; merged into one, ImGui would never see the press.
      if (changed[k.scancode]) break;
      changed[k.scancode] = true;
      keys_[k.scancode] = k.down;
      // Read from keys_ after the update, so a Ctrl that came earlier in this same frame already
      // counts. Ctrl with a letter is a command such as copy or paste, and later text must not
      // overtake it.
      bool ctrl = keys_[SDL_SCANCODE_LCTRL] || keys_[SDL_SCANCODE_RCTRL];
      bool letter = k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z;
      if (k.down && (IsEditingKey(k.scancode) || (letter && ctrl))) editingKey = true;
    }
    pendingKeys_.pop_front();
  }
  return typed;
}

// Makes this window's OpenGL and ImGui contexts current, passes on the gathered input and starts a
// frame. The contexts stay current, and Render relies on that. With input false ImGui sees no
// mouse and no keys.
void ImGuiWindow::BeginFrame(bool input) {
  SDL_GL_MakeCurrent(window_, gl_);
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  uint64_t now = SDL_GetPerformanceCounter();
  io.DeltaTime = lastTicks_ ? static_cast<float>(static_cast<double>(now - lastTicks_) /
                                                 static_cast<double>(SDL_GetPerformanceFrequency()))
                            : 1.0f / 60;
  // ImGui requires the time step to be above zero, and two calls within one tick of the counter
  // would give exactly 0.
  if (io.DeltaTime <= 0) io.DeltaTime = 1.0f / 1000;
  lastTicks_ = now;
  if (input) {
    io.MousePos = ImVec2(mouseX_, mouseY_);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = mouseDown_[b];
    io.MouseWheel = wheel_;
    std::string typed = TakeKeyEvents();
    for (int k = 0; k < 512; ++k) io.KeysDown[k] = keys_[k];
    io.KeyShift = keys_[SDL_SCANCODE_LSHIFT] || keys_[SDL_SCANCODE_RSHIFT];
    io.KeyCtrl = keys_[SDL_SCANCODE_LCTRL] || keys_[SDL_SCANCODE_RCTRL];
    io.KeyAlt = keys_[SDL_SCANCODE_LALT] || keys_[SDL_SCANCODE_RALT];
    if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
  } else {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = false;
    io.MouseWheel = 0;
    std::memset(io.KeysDown, 0, sizeof io.KeysDown);
    // Keys that came while input was off are thrown away, so they are not played back into the
    // dialog when it takes input again.
    pendingKeys_.clear();
  }
  wheel_ = 0;
  // Runs after the button state went to ImGui. For a click that began and ended between two
  // frames, this frame reports the button down, the flag then clears mouseDown_ here, and the next
  // frame reports it up.
  for (int b = 0; b < 3; ++b) {
    pressedThisFrame_[b] = false;
    if (releaseNext_[b]) {
      mouseDown_[b] = false;
      releaseNext_[b] = false;
    }
  }
  ImGui::NewFrame();
}

// Ends the ImGui frame and draws it into the back buffer. A window of our own is simply cleared
// and drawn, as nobody else depends on its state; a hosted one has the program's state saved, the
// background laid down if asked for, and everything restored.
void ImGuiWindow::Render(bool background) {
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  int fbw = static_cast<int>(data->DisplaySize.x), fbh = static_cast<int>(data->DisplaySize.y);
  // A window without area has nothing to draw; returning here comes before any state is pushed, so
  // no pop is missed.
  if (fbw <= 0 || fbh <= 0) return;
  if (!hosted_) {
    glViewport(0, 0, fbw, fbh);
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glDisable(GL_SCISSOR_TEST);
    glClearColor(bg.x, bg.y, bg.z, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawLists();
    return;
  }
  // The program's device keeps its own idea of the OpenGL state: all of it is put back.
  GLint viewport[4], matrixMode = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  // glPushAttrib does not save the contents of the matrices, so each stack is pushed by hand. The
  // identity texture matrix also keeps the program's texture transforms off the glyph coordinates.
  for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
  }
  glViewport(0, 0, fbw, fbh);
  // States a 3D program may have left on and that would tint, discard or distort the flat widgets;
  // the pop at the end brings them back.
  glDisable(GL_FOG);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  glDisable(GL_TEXTURE_CUBE_MAP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glShadeModel(GL_SMOOTH);
  if (background && !picture_) {
    // glClear obeys the scissor box, so a leftover one would leave part of the old image standing.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (background && picture_) {
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, picture_);
    // Modulate multiplies the picture by the current colour, which is what dims it: at 0.55 a
    // white value of 255 becomes about 140.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A unit square with y pointing up. The picture was copied from the frame buffer with its
    // bottom row first, so equal texture and vertex corners show it upright.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Dimmed, as a window that takes no input while the dialog is open.
    glColor4f(0.55f, 0.55f, 0.55f, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
  }
  DrawLists();
  // Each stack is popped under its own mode, and before glPopAttrib, so that the saved matrix mode
  // is the one left at the end.
  for (GLenum mode : {GL_TEXTURE, GL_MODELVIEW, GL_PROJECTION}) {
    glMatrixMode(mode);
    glPopMatrix();
  }
  glPopClientAttrib();
  glPopAttrib();
  glMatrixMode(static_cast<GLenum>(matrixMode));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Draws the finished ImGui lists in the current context. It changes state freely and restores
// little of it, so for a hosted window it has to run between Render's pushes and pops.
void ImGuiWindow::DrawLists() {
  ImDrawData* data = ImGui::GetDrawData();
  int fbh = static_cast<int>(data->DisplaySize.y);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_COLOR_MATERIAL);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom and top are swapped, so y grows downwards as in ImGui's coordinates.
  glOrtho(data->DisplayPos.x, data->DisplayPos.x + data->DisplaySize.x, data->DisplayPos.y + data->DisplaySize.y,
          data->DisplayPos.y, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vtx = list->VtxBuffer.Data;
    const ImDrawIdx* idx = list->IdxBuffer.Data;
    // The three arrays read the same interleaved vertices, each starting at its own field and
    // stepping by the size of a whole vertex.
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vtx->pos);
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), &vtx->uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), &vtx->col);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        // ImDrawCallback_ResetRenderState is a marker value and not a real function, so calling it
        // would crash.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      ImVec2 lo(cmd.ClipRect.x - data->DisplayPos.x, cmd.ClipRect.y - data->DisplayPos.y);
      ImVec2 hi(cmd.ClipRect.z - data->DisplayPos.x, cmd.ClipRect.w - data->DisplayPos.y);
      // An empty clip box would draw nothing, and glScissor rejects negative sizes.
      if (hi.x <= lo.x || hi.y <= lo.y) continue;
      // OpenGL counts the scissor box from the bottom edge. In a window 400 high, a clip from y 20
      // to 50 starts at 400 - 50 = 350 and is 30 high.
      glScissor(static_cast<int>(lo.x), static_cast<int>(fbh - hi.y), static_cast<int>(hi.x - lo.x),
                static_cast<int>(hi.y - lo.y));
      // The shared atlas can't name one texture for all contexts, so its sentinel is swapped for
      // this window's own copy; other ids are texture names as they stand.
      GLuint tex = cmd.TextureId == kAtlasSentinel ? fontTexture_
                                                   : static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.TextureId));
      glBindTexture(GL_TEXTURE_2D, tex);
      // The index type follows how ImGui was built, with 2-byte or 4-byte ImDrawIdx.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, idx + cmd.IdxOffset);
    }
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_SCISSOR_TEST);
}

void ImGuiWindow::Present() { SDL_GL_SwapWindow(window_); }

// Reads the back buffer, so it belongs after Render and before Present: once swapped, the contents
// of that buffer are undefined.
bool ImGuiWindow::ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!window_) return false;
  SDL_GL_MakeCurrent(window_, gl_);
  SDL_GetWindowSize(window_, &width, &height);
  if (width <= 0 || height <= 0) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  rgba.resize(raw.size());
  size_t row = static_cast<size_t>(width) * 4;
  // OpenGL returns the bottom row first, so rows are copied in reverse: at height 3, output row 0
  // comes from raw row 2.
  for (int y = 0; y < height; ++y)
    std::memcpy(&rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(height - 1 - y) * row], row);
  return true;
}

}  // namespace platform
