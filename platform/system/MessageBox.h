#pragma once
// Message boxes: an SDL box where a display exists, else the text on stderr. Texts are CP932.
#include <functional>

namespace platform {

// Buttons and icons, with the values the system's callers pass.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;

// Results.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

int ShowMessageBox(const char* text, const char* caption, unsigned flags);

// Tests put a hook in place that sees every box and answers it; null removes it.
using MessageBoxHook = std::function<int(const char* text, const char* caption, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
