// Arbitrary bytes as window texts (scripts, mission files and the network fill them): the title
// and text copies, the line count, the reveal and the menu rows, with the cursor moved about.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ui/MsgWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t type = data[0] & 3, visible = data[1] & 15, frames = data[2];
  std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t split = bytes.find('\0');
  std::string title = split == std::string::npos ? std::string() : bytes.substr(0, split);
  std::string text = split == std::string::npos ? bytes : bytes.substr(split + 1);

  static CMsgWindow w;
  w.Reset();
  w.SetType(type);
  w.SetText(title.c_str(), text.c_str());
  if (visible) w.SetVisibleRows(visible);
  w.SetFocus(1);
  int32_t pressed[32] = {}, repeat[32] = {};
  char out[kMsgTextSize + 2];
  for (int32_t f = 0; f < frames; ++f) {
    repeat[f & 1] = (f % 3) != 0;
    w.Update(pressed, repeat);
    w.ComposeText(out, sizeof out, w.GetText(nullptr, nullptr));
  }
  w.SetCursor(static_cast<int32_t>(text.size() % 64));
  w.ComposeText(out, sizeof out, w.GetText(nullptr, nullptr));
  w.ReplaceText(text.c_str(), title.c_str());
  w.ComposeText(out, sizeof out, w.GetText(nullptr, nullptr));
  return 0;
}
