/*
 * Gets an answer to a message box from the first channel that can give one: the hook, the scripted
 * dialogs, the dialog layer, SDL's own box, and at last a line on stderr with a default answer.
 * The first three receive the text in CP932, while SDL and stderr get it as UTF-8. The hook is
 * shared between threads and guarded by g_hookMutex.
 */
#include "platform/system/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/system/Encoding.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/DialogImGui.h"

namespace platform {
namespace {

std::mutex g_hookMutex;
MessageBoxHook g_hook;

bool HasDisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // A driver other than these two rules a display out even when DISPLAY is set.
  if (driver && std::string(driver) != "x11" && std::string(driver) != "wayland") return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

int ShowMessageBox(const char* text, const char* caption, unsigned flags) {
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    // The hook runs with the mutex held, so it must not show a box or change the hook itself, and
    // boxes from other threads wait for it.
    if (g_hook) return g_hook(text ? text : "", caption ? caption : "", flags);
  }
  if (GetDialogBackend() == DialogBackend::Scripted) return ScriptedMessageBox(text, caption, flags);
  bool yesNo = (flags & 0xF) == kMbYesNo;
  // The dialog layer draws Japanese text; SDL's own box is the fallback when it cannot open.
  if (HasDisplay()) {
    int answer = DialogMessageBox(text, caption, flags);
    if (answer > 0) return answer;
  }
  std::string utext = Cp932ToUtf8(text ? text : "");
  std::string ucaption = Cp932ToUtf8(caption ? caption : "");
  if (HasDisplay()) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yesNo) {
      // The button numbers are the kId results, so the pressed one can be returned as it is.
      // Escape answers No.
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdYes, "Yes"};
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdNo, "No"};
    } else {
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdOk,
                          "OK"};
    }
    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    // The icon field is compared as a whole: kMbIconWarning (0x30) contains the bit of
    // kMbIconError (0x10), so a test of single bits would confuse them.
    unsigned icon = flags & 0xF0;
    if (icon == kMbIconError) kind = SDL_MESSAGEBOX_ERROR;
    if (icon == kMbIconWarning) kind = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{kind, nullptr, ucaption.c_str(), utext.c_str(), count, buttons, nullptr};
    int pressed = -1;
    // A box closed without a button leaves pressed negative and falls through to the default
    // answer.
    if (SDL_ShowMessageBox(&data, &pressed) == 0 && pressed >= 0) return pressed;
  }
  std::fprintf(stderr, "[%s] %s\n", ucaption.c_str(), utext.c_str());
  // With nobody to answer, a question takes its safe answer.
  return yesNo ? kIdNo : kIdOk;
}

}  // namespace platform
