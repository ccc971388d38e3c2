#include "platform/ui/DialogImGui.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/system/Encoding.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/ImGuiGlue.h"

namespace platform {

// What the user did during one frame. Applied after the frame is drawn, so a procedure that
// opens another dialog never does so in the middle of this one's ImGui frame.
struct DialogAction {
  enum Kind { Text, Click, Select, DoubleClick, Enter, Cancel } kind = Click;
  int id = 0;
  int index = 0;
  std::string text;
};

struct DialogWindow {
  ImGuiWindow glue;
  Dialog* dialog = nullptr;
  std::vector<SDL_Event> deferred;  // the program's events, given back when the dialog ends
  std::vector<DialogAction> actions;
  int frame = 0;
  float ux = 1.5f, uy = 1.5f;
  ImVec2 origin{0, 0};       // where the dialog's client area begins in the ImGui window
  uint32_t ownerId = 0;      // the window that had the focus when the dialog opened
  std::vector<int> pressed;  // keys (scan codes) and buttons (1000 + n) the dialog saw go down
};

namespace {

DialogAction Act(DialogAction::Kind kind, int id = 0, int index = 0, std::string text = {}) {
  DialogAction a;
  a.kind = kind;
  a.id = id;
  a.index = index;
  a.text = std::move(text);
  return a;
}

std::vector<DialogWindow*> g_windows;  // open dialog windows, innermost last
DialogFrameHook g_frameHook;
std::mutex g_hookMutex;

float FontPixels(const DialogTemplate& tmpl) {
  int points = tmpl.fontPoints > 0 ? tmpl.fontPoints : 9;
  return std::round(static_cast<float>(points) * 96.0f / 72.0f);
}

ImVec2 Px(const DialogWindow& w, int x, int y) { return ImVec2(std::round(x * w.ux), std::round(y * w.uy)); }

uint32_t EventWindowId(const SDL_Event& e, bool& isInput) {
  isInput = true;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: isInput = false; return e.type == SDL_WINDOWEVENT ? e.window.windowID : 0;
  }
}

int EditCallback(ImGuiInputTextCallbackData* data) {
  // A user may type no more than the edit's limit in CP932 bytes: an edit that would pass it
  // is refused, as if the key had not been pressed.
  auto* c = static_cast<DialogControl*>(data->UserData);
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  std::string cp932 = Utf8ToCp932(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
  if (static_cast<int>(cp932.size()) <= c->textLimit) return 0;
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, c->editUtf8.c_str());
  data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
  return 0;
}

// Labels may shrink to this share of the font's size to fit; smaller would be hard to read.
constexpr float kMinLabelScale = 0.8f;

// Pixels from the client area's left edge to where a one-line label of c may reach: the next
// visible control to its right on the same rows, the inside of a frame around it, or the
// dialog's edge; never less than c's own width.
float RoomRight(const DialogWindow& w, const DialogControl& c) {
  const float left = c.x * w.ux, own = (c.x + c.w) * w.ux;
  const float top = c.y * w.uy, bottom = (c.y + c.h) * w.uy;
  float right = w.dialog->Template().width * w.ux - 2;
  for (const DialogControl& o : w.dialog->Controls()) {
    if (&o == &c || !o.visible) continue;
    const float ol = o.x * w.ux, orr = (o.x + o.w) * w.ux;
    if ((o.y + o.h) * w.uy <= top || o.y * w.uy >= bottom) continue;
    if (o.kind == ControlKind::GroupBox && ol <= left && orr >= own)
      right = std::min(right, orr - 3);
    else if (ol > left)
      right = std::min(right, ol - 2);
  }
  return std::max(own, right);
}

bool FitsOnOneLine(const std::string& utf8, float room) {
  return ImGui::CalcTextSize(utf8.c_str()).x * kMinLabelScale <= room;
}

// One line of text at `at` (screen pixels), shrunk to fit `room` when it is wider, centred on
// its line and clipped to room x height.
void DrawLabel(ImDrawList* draw, ImVec2 at, const std::string& utf8, float room, float height) {
  const float size = ImGui::GetFontSize();
  const float width = ImGui::CalcTextSize(utf8.c_str()).x;
  const float scale = width > room && width > 0 ? std::max(kMinLabelScale, room / width) : 1.0f;
  const float shrunk = size * scale;
  const ImVec4 clip(at.x, at.y, at.x + room, at.y + std::max(height, size));
  draw->AddText(ImGui::GetFont(), shrunk, ImVec2(at.x, std::round(at.y + (size - shrunk) / 2)),
                ImGui::GetColorU32(ImGuiCol_Text), utf8.c_str(), nullptr, 0, &clip);
}

void DrawControl(DialogWindow& w, DialogControl& c, int index) {
  ImVec2 pos = Px(w, c.x, c.y);
  pos.x += w.origin.x;
  pos.y += w.origin.y;
  ImVec2 size(std::max(1.0f, std::round(c.w * w.ux)), std::max(1.0f, std::round(c.h * w.uy)));
  ImGui::PushID(index);
  ImGui::BeginDisabled(!c.enabled);
  ImGui::SetCursorPos(pos);
  std::string label = Cp932ToUtf8(c.text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 screen = ImGui::GetCursorScreenPos();
  switch (c.kind) {
    case ControlKind::Static: {
      // The IPA faces run wider than the faces the templates were laid out for: a one-line
      // label takes the free room beside it, shrinks a little when that is not enough, and
      // wraps in its own width only when even that fails. A label two lines high or more wraps.
      const float room = RoomRight(w, c) - c.x * w.ux;
      const bool tall = size.y >= 2 * ImGui::GetFontSize();
      if (label.find('\n') != std::string::npos || (tall && ImGui::CalcTextSize(label.c_str()).x > size.x) ||
          !FitsOnOneLine(label, room)) {
        ImGui::PushTextWrapPos(pos.x + size.x);
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopTextWrapPos();
      } else {
        DrawLabel(draw, screen, label, room, std::max(size.y, ImGui::GetFontSize()));
        ImGui::Dummy(size);
      }
      break;
    }
    case ControlKind::GroupBox: {
      float half = w.glue.FontPixels() / 2;
      ImU32 line = ImGui::GetColorU32(ImGuiCol_Border);
      draw->AddRect(ImVec2(screen.x, screen.y + half), ImVec2(screen.x + size.x, screen.y + size.y), line);
      if (!label.empty()) {
        ImVec2 ts = ImGui::CalcTextSize(label.c_str());
        ImVec2 at(screen.x + 6, screen.y);
        draw->AddRectFilled(ImVec2(at.x - 2, at.y), ImVec2(at.x + ts.x + 2, at.y + ts.y),
                            ImGui::GetColorU32(ImGuiCol_WindowBg));
        draw->AddText(at, ImGui::GetColorU32(c.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled), label.c_str());
      }
      break;
    }
    case ControlKind::Edit: {
      if (c.text != c.shownCp932) {
        c.editUtf8 = label;
        c.shownCp932 = c.text;
      }
      ImGui::SetNextItemWidth(size.x);
      float frameH = ImGui::GetFrameHeight();
      if (size.y > frameH) ImGui::SetCursorPosY(pos.y + std::floor((size.y - frameH) / 2));
      std::string before = c.editUtf8;
      ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
      if (c.style & kCtlReadOnly) flags |= ImGuiInputTextFlags_ReadOnly;
      std::string text = c.editUtf8;
      if (ImGui::InputText("##e", &text, flags, EditCallback, &c) && text != before) {
        c.editUtf8 = text;
        std::string cp932 = Utf8ToCp932(text);
        c.shownCp932 = cp932;
        w.actions.push_back(Act(DialogAction::Text, c.id, 0, cp932));
      }
      break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      bool def = c.kind == ControlKind::DefaultButton;
      if (def) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.2f, 0.4f, 0.8f, 1));
      }
      if (ImGui::Button((label + "##b").c_str(), size)) w.actions.push_back(Act(DialogAction::Click, c.id));
      if (def) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
      }
      break;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      const ImGuiStyle& style = ImGui::GetStyle();
      const float frameH = ImGui::GetFrameHeight();
      const float dy = size.y > frameH ? std::floor((size.y - frameH) / 2) : 0;
      ImGui::SetCursorPos(ImVec2(pos.x, pos.y + dy));
      bool pressed;
      if (c.kind == ControlKind::CheckBox) {
        bool checked = c.checked;
        pressed = ImGui::Checkbox("##c", &checked);
      } else {
        pressed = ImGui::RadioButton("##r", c.checked);
      }
      // The caption as a label of its own (see the statics), clicked as part of the button.
      const float textX = frameH + style.ItemInnerSpacing.x;
      const float room = RoomRight(w, c) - c.x * w.ux - textX;
      if (!label.empty() && room >= 1) {
        ImGui::SetCursorPos(ImVec2(pos.x + textX, pos.y + dy));
        if (ImGui::InvisibleButton("##t", ImVec2(room, frameH))) pressed = true;
        DrawLabel(draw, ImVec2(screen.x + textX, screen.y + dy + style.FramePadding.y), label, room,
                  ImGui::GetFontSize());
      }
      if (pressed) w.actions.push_back(Act(DialogAction::Click, c.id));
      break;
    }
    case ControlKind::ListBox: {
      if (ImGui::BeginListBox("##l", size)) {
        bool scrollToSel = c.selection != c.shownSelection || c.rows.size() != c.shownRows;
        c.shownSelection = c.selection;
        c.shownRows = c.rows.size();
        // Only the rows in view are converted and drawn: an event list holds a thousand.
        float line = ImGui::GetTextLineHeightWithSpacing();
        if (scrollToSel && c.selection >= 0) {
          // A selection made from code is scrolled into view, as the system's lists do.
          float top = c.selection * line, view = ImGui::GetWindowHeight();
          if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
          if (top + line > ImGui::GetScrollY() + view) ImGui::SetScrollY(top + line - view);
        }
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(c.rows.size()), line);
        while (clipper.Step()) {
          for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            std::string row = Cp932ToUtf8(c.rows[static_cast<size_t>(i)]);
            ImGui::PushID(i);
            if (ImGui::Selectable(row.empty() ? " " : row.c_str(), c.selection == i,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
              bool twice = ImGui::IsMouseDoubleClicked(0);
              w.actions.push_back(Act(twice ? DialogAction::DoubleClick : DialogAction::Select, c.id, i));
            }
            ImGui::PopID();
          }
        }
        ImGui::EndListBox();
      }
      break;
    }
    case ControlKind::ComboBox: {
      ImGui::SetNextItemWidth(size.x);
      std::string preview =
          c.selection >= 0 && c.selection < static_cast<int>(c.rows.size()) ? Cp932ToUtf8(c.rows[c.selection]) : "";
      if (ImGui::BeginCombo("##k", preview.c_str())) {
        for (int i = 0; i < static_cast<int>(c.rows.size()); ++i) {
          ImGui::PushID(i);
          std::string row = Cp932ToUtf8(c.rows[static_cast<size_t>(i)]);
          if (ImGui::Selectable(row.empty() ? " " : row.c_str(), c.selection == i))
            w.actions.push_back(Act(DialogAction::Select, c.id, i));
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      break;
    }
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

void DrawDialog(DialogWindow& w, bool input) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
  if (w.glue.Hosted()) {
    // Inside the program's window: a frame of its own with the caption, in the middle.
    const DialogTemplate& t = w.dialog->Template();
    float titleH = ImGui::GetFrameHeight();
    ImVec2 size(std::round(t.width * w.ux), std::round(t.height * w.uy) + titleH);
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, std::floor((io.DisplaySize.x - size.x) / 2)),
                                   std::max(0.0f, std::floor((io.DisplaySize.y - size.y) / 2))));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::Begin((Cp932ToUtf8(w.dialog->Caption()) + "###dialog").c_str(), nullptr, flags);
    ImGui::PopStyleVar();
  } else {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##dialog", nullptr, flags | ImGuiWindowFlags_NoDecoration);
  }
  w.origin = ImGui::GetCursorStartPos();
  ImGui::BeginDisabled(!input);
  auto& controls = w.dialog->Controls();
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i].visible) DrawControl(w, controls[i], static_cast<int>(i));
  ImGui::EndDisabled();
  ImGui::End();
  if (!input) w.actions.clear();
}

void ApplyActions(DialogWindow& w) {
  std::vector<DialogAction> actions;
  actions.swap(w.actions);
  for (const auto& a : actions) {
    if (w.dialog->Ended()) break;
    switch (a.kind) {
      case DialogAction::Text: w.dialog->UserSetText(a.id, a.text); break;
      case DialogAction::Click: w.dialog->UserClick(a.id); break;
      case DialogAction::Select: w.dialog->UserSelect(a.id, a.index); break;
      case DialogAction::DoubleClick: w.dialog->UserDoubleClick(a.id, a.index); break;
      case DialogAction::Enter: w.dialog->UserEnter(); break;
      case DialogAction::Cancel: w.dialog->UserCancel(); break;
    }
  }
}

bool IsDialogWindow(uint32_t id) {
  for (auto* w : g_windows)
    if (w->glue.WindowId() == id) return true;
  return false;
}

void Dispatch(DialogWindow& top, const SDL_Event& e, std::vector<DialogAction>& keys) {
  if (e.type == SDL_QUIT) {
    keys.push_back(Act(DialogAction::Cancel));
    return;
  }
  bool isInput = false;
  uint32_t id = EventWindowId(e, isInput);
  // A key or button held down when the dialog opened goes up for the program, after the
  // dialog: the program saw it go down and must see it come up. Ups of presses made while the
  // dialog runs (in it, or in a window under it) are the dialog's.
  bool up = e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP;
  if (up) {
    int code = e.type == SDL_KEYUP ? static_cast<int>(e.key.keysym.scancode) : 1000 + e.button.button;
    auto it = std::find(top.pressed.begin(), top.pressed.end(), code);
    if (it == top.pressed.end()) {
      if (top.deferred.size() < 4096) {
        SDL_Event owned = e;
        if (top.ownerId) {
          if (e.type == SDL_KEYUP)
            owned.key.windowID = top.ownerId;
          else
            owned.button.windowID = top.ownerId;
        }
        top.deferred.push_back(owned);
      }
      return;
    }
    top.pressed.erase(it);
  } else if (e.type == SDL_KEYDOWN && !e.key.repeat) {
    top.pressed.push_back(static_cast<int>(e.key.keysym.scancode));
  } else if (e.type == SDL_MOUSEBUTTONDOWN) {
    top.pressed.push_back(1000 + e.button.button);
  }
  bool mine = id == top.glue.WindowId() || (isInput && id == 0);
  if (mine) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      keys.push_back(Act(DialogAction::Cancel));
      return;
    }
    // Esc is the dialog's: an edit given it would throw away what was typed into it.
    bool escape = (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    if (!escape) top.glue.HandleEvent(e);
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      SDL_Scancode sc = e.key.keysym.scancode;
      if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) keys.push_back(Act(DialogAction::Enter));
      if (sc == SDL_SCANCODE_ESCAPE) keys.push_back(Act(DialogAction::Cancel));
    }
    return;
  }
  // Windows under the dialog are disabled: their input and their close box do nothing.
  if (isInput) return;
  if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_CLOSE || IsDialogWindow(id))) return;
  if (top.deferred.size() < 4096) top.deferred.push_back(e);
}

}  // namespace

float DialogUnitX(const DialogTemplate& tmpl) { return FontPixels(tmpl) / 2 / 4; }
float DialogUnitY(const DialogTemplate& tmpl) { return FontPixels(tmpl) / 8; }

DialogWindow* OpenDialogWindow(Dialog& dialog) {
  auto* w = new DialogWindow();
  w->dialog = &dialog;
  const DialogTemplate& t = dialog.Template();
  w->ux = DialogUnitX(t);
  w->uy = DialogUnitY(t);
  int width = std::max(1, static_cast<int>(std::round(t.width * w->ux)));
  int height = std::max(1, static_cast<int>(std::round(t.height * w->uy)));
  // A program window that draws with OpenGL on this thread hosts the dialog, so it shows over a
  // full-screen picture too; without one (the server) the dialog has a window of its own.
  SDL_Window* focus = SDL_GetKeyboardFocus();
  w->ownerId = focus ? SDL_GetWindowID(focus) : 0;
  SDL_Window* host = SDL_GL_GetCurrentWindow();
  SDL_GLContext hostGl = SDL_GL_GetCurrentContext();
  for (auto* other : g_windows)
    if (!other->glue.Hosted() && other->glue.Sdl() == host) host = nullptr;
  if (host && hostGl) w->ownerId = SDL_GetWindowID(host);
  bool ok = host && hostGl ? w->glue.Attach(host, hostGl, t.fontFace, FontPixels(t))
                           : w->glue.Create(Cp932ToUtf8(dialog.Caption()), width, height, t.fontFace, FontPixels(t));
  if (!ok) {
    delete w;
    return nullptr;
  }
  g_windows.push_back(w);
  return w;
}

void RunDialogWindow(DialogWindow* w, Dialog& dialog) {
  while (!dialog.Ended()) {
    std::vector<DialogAction> keys;
    SDL_Event e;
    bool got = SDL_WaitEventTimeout(&e, 15) != 0;
    while (got) {
      Dispatch(*w, e, keys);
      got = SDL_PollEvent(&e) != 0;
    }
    if (CloseSignalRaised()) keys.push_back(Act(DialogAction::Cancel));
    dialog.DeliverPosted();
    if (dialog.Ended()) break;
    dialog.Send(kDlgIdle, 0, 0);
    if (dialog.Ended()) break;
    // Outer dialogs keep their look while this one runs. Dialogs hosted in one program window
    // are drawn over each other into it, the outermost over the program's picture.
    bool hostedDrawn = false;
    for (auto* other : g_windows) {
      if (other == w) continue;
      other->glue.BeginFrame(false);
      DrawDialog(*other, false);
      bool sameHost = other->glue.Hosted() && w->glue.Hosted() && other->glue.Sdl() == w->glue.Sdl();
      other->glue.Render(!(sameHost && hostedDrawn));
      if (sameHost)
        hostedDrawn = true;
      else
        other->glue.Present();
    }
    w->glue.BeginFrame(true);
    DrawDialog(*w, true);
    w->glue.Render(!hostedDrawn);
    DialogFrameHook hook;
    {
      std::lock_guard<std::mutex> lock(g_hookMutex);
      hook = g_frameHook;
    }
    if (hook) hook(dialog, w->frame);
    w->glue.Present();
    ++w->frame;
    // Enter and Esc act on what the frame's widgets made of the keys typed before them.
    for (auto& k : keys) w->actions.push_back(std::move(k));
    ApplyActions(*w);
  }
}

void CloseDialogWindow(DialogWindow* w) {
  if (!w) return;
  g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
  std::vector<SDL_Event> deferred;
  deferred.swap(w->deferred);
  const bool ownWindow = !w->glue.Hosted();
  w->glue.Destroy();
  // A window of its own took the keyboard; it goes back to the window that had it, or to the
  // dialog below, so that Return and Esc act there again (X gives it to nobody).
  SDL_Window* back = ownWindow ? SDL_GetWindowFromID(w->ownerId) : nullptr;
  if (ownWindow && !back && !g_windows.empty()) back = g_windows.back()->glue.Sdl();
  if (back) {
    SDL_RaiseWindow(back);
    SDL_SetWindowInputFocus(back);
  }
  for (auto& e : deferred) SDL_PushEvent(&e);
  delete w;
}

void DialogIgnoreSdlSignals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

void SetDialogFrameHook(DialogFrameHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_frameHook = std::move(hook);
}

bool ReadDialogPixels(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (g_windows.empty()) return false;
  return g_windows.back()->glue.ReadPixels(rgba, width, height);
}

namespace {

uint32_t InnermostWindowId() { return g_windows.empty() ? 0 : g_windows.back()->glue.WindowId(); }

}  // namespace

void PushDialogClick(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = InnermostWindowId();
  e.motion.x = static_cast<int>(x);
  e.motion.y = static_cast<int>(y);
  SDL_PushEvent(&e);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event b{};
    b.type = type;
    b.button.windowID = InnermostWindowId();
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = static_cast<int>(x);
    b.button.y = static_cast<int>(y);
    SDL_PushEvent(&b);
  }
}

std::string KeyboardFocusCaption() {
  SDL_Window* focus = SDL_GetKeyboardFocus();
  return focus ? SDL_GetWindowTitle(focus) : "";
}

void PushDialogText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = InnermostWindowId();
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  SDL_PushEvent(&e);
}

void PushDialogKey(DialogKey key) {
  SDL_Scancode sc = key == DialogKey::Enter    ? SDL_SCANCODE_RETURN
                    : key == DialogKey::Escape ? SDL_SCANCODE_ESCAPE
                                               : SDL_SCANCODE_BACKSPACE;
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = InnermostWindowId();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
}

int DialogMessageBox(const char* text, const char* caption, unsigned flags) {
  std::string body = text ? text : "";
  int lines = 1;
  size_t longest = 0, current = 0;
  for (char ch : body) {
    if (ch == '\n') {
      ++lines;
      longest = std::max(longest, current);
      current = 0;
    } else {
      ++current;
    }
  }
  longest = std::max(longest, current);
  bool yesNo = (flags & 0xF) == kMbYesNo;
  unsigned icon = flags & 0xF0;
  const char* mark = icon == kMbIconError         ? "×"
                     : icon == kMbIconWarning     ? "！"
                     : icon == kMbIconQuestion    ? "？"
                     : icon == kMbIconInformation ? "ｉ"
                                                  : "";
  int textW = std::clamp(static_cast<int>(longest) * 4 + 8, 80, 420);
  int textH = lines * 10 + 4;
  int width = textW + 40;
  int height = textH + 44;
  DialogTemplate t{caption ? caption : "", "ＭＳ Ｐゴシック", 9, width, height, {}};
  if (*mark) t.controls.push_back({-1, ControlKind::Static, 8, 12, 12, 12, mark, 0});
  t.controls.push_back({-1, ControlKind::Static, 28, 12, textW, textH, body.c_str(), 0});
  int by = height - 22;
  if (yesNo) {
    t.controls.push_back({kIdYes, ControlKind::DefaultButton, width / 2 - 54, by, 50, 14, "はい", 0});
    t.controls.push_back({kIdNo, ControlKind::Button, width / 2 + 4, by, 50, 14, "いいえ", 0});
  } else {
    t.controls.push_back({kIdOk, ControlKind::DefaultButton, width / 2 - 25, by, 50, 14, "OK", 0});
  }
  intptr_t r = RunDialog(t, [yesNo](Dialog& d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
    if (msg != kDlgCommand) return 0;
    int id = CommandId(wp);
    if (id == kIdOk || id == kIdYes || id == kIdNo) d.End(id);
    // The close box of a question is its safe answer.
    if (id == kIdDialogCancel) d.End(yesNo ? kIdNo : kIdOk);
    return 1;
  });
  if (r < 0) return -1;
  return static_cast<int>(r);
}

}  // namespace platform
