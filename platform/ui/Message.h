#pragma once
// The message pump: posted messages and SDL events, taken with peek (optionally removing),
// translated (key downs of printable keys also give a character message) and dispatched to
// the window procedure.
#include <cstdint>

#include "platform/ui/Window.h"

union SDL_Event;

namespace platform {

struct Msg {
  Window* window = nullptr;  // null for the quit message
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
};

// True when a message for the window (any window when null; the quit message always
// matches) is waiting; with remove it is taken off the queue.
bool PeekMessage(Msg* msg, Window* filter, bool remove);
void TranslateMessage(const Msg* msg);
intptr_t DispatchMessage(const Msg* msg);

void PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t SendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int32_t exitCode);

// Sees every SDL event before it becomes a message (the ImGui glue feeds its own state from
// them); a hook that returns true consumes the event. Null removes it.
using RawEventHook = bool (*)(const SDL_Event* event, void* user);
void SetRawEventHook(RawEventHook hook, void* user);

// Turns one SDL event into messages on the queue (tests feed events through it).
void QueueSdlEvent(const SDL_Event* event);

// Drops every queued message of the window (used when it is destroyed).
void DropMessagesFor(Window* window);

}  // namespace platform
