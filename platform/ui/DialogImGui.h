#pragma once
// The real dialog backend: each dialog in a window of its own, drawn with Dear ImGui. While a
// dialog runs, the windows under it (the program window, outer dialogs) get no input.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

namespace platform {

struct DialogWindow;

DialogWindow* OpenDialogWindow(Dialog& dialog);  // null when no window can be made
void RunDialogWindow(DialogWindow* window, Dialog& dialog);
void CloseDialogWindow(DialogWindow* window);
// Keeps SDL from turning SIGINT and SIGTERM into its quit event; CatchCloseSignals handles them.
void DialogIgnoreSdlSignals();

// Pixels of a dialog's window in dialog units: the font's average width / 4 and height / 8.
float DialogUnitX(const DialogTemplate& tmpl);
float DialogUnitY(const DialogTemplate& tmpl);

// Tests and screenshots: called after each frame is drawn and before it is shown. frame counts
// from 0 for each dialog.
using DialogFrameHook = std::function<void(Dialog& dialog, int frame)>;
void SetDialogFrameHook(DialogFrameHook hook);
// The innermost dialog window's back buffer as RGBA rows, top row first (from the frame hook).
bool ReadDialogPixels(std::vector<uint8_t>& rgba, int& width, int& height);

// Input as a user gives it, pushed as events to the innermost dialog window (pixels).
void PushDialogClick(float x, float y);
void PushDialogText(const char* utf8);
enum class DialogKey { Enter, Escape, Backspace };
void PushDialogKey(DialogKey key);
// The caption (UTF-8) of the window the keyboard goes to, empty when none has it.
std::string KeyboardFocusCaption();

// Message box drawn by the dialog layer; the result as ShowMessageBox's.
int DialogMessageBox(const char* text, const char* caption, unsigned flags);

}  // namespace platform
