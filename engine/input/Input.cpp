/*
 * Keeps the table of input slots and sends a call either to one slot or, for a negative index, to
 * the slots of a group. Init starts the backend and lets its enumeration fill the slots through
 * AddDevice. After that UpdateAll moves the button states forward, and the queries read what the
 * last update or poll left. LearnKey is the exception, since it reads the device at once. Group
 * results are merged by OR for buttons and by a clamped sum for axes.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cstring>

#include "engine/log/LogSystem.h"
#include "platform/system/MessageBox.h"

CInput g_Input;

namespace {

bool IsSlot(int32_t device) { return device >= 0 && device < kInputDevices; }

}  // namespace

CInput::~CInput() { Release(); }

int32_t CInput::Init(void* instance, void* window) {
  Release();
  instance_ = instance;
  window_ = window;
  platform::InputBackend* backend = platform::GetInputBackend();
  if (!backend->Init()) {
    platform::ShowMessageBox("DirectInput5の初期化に失敗しました。", "VantorikEditor3",
                             platform::kMbOk | platform::kMbIconError);
    return 1;
  }
  // Stored only after a successful start, because Release shuts down whatever backend is stored
  // here.
  backend_ = backend;
  g_Log.Printf(999, "\n--------- 入力デバイスを列挙します --------\n");
  auto add = [this](const platform::InputDeviceRecord& r) { return AddDevice(r) != 0; };
  backend_->Enumerate(platform::InputEnumeration::kKeyboards, add);
  // A force-feedback pad may be reported again by the next pass; AddDevice recognises its GUID and
  // keeps the first slot.
  backend_->Enumerate(platform::InputEnumeration::kForceFeedbackJoysticks, add);
  backend_->Enumerate(platform::InputEnumeration::kJoysticks, add);
  g_Log.Printf(999, "--------- 入力デバイスの列挙終了 --------\n");
  return 0;
}

// Looks for the GUID in all slots before taking the first empty one, so a device gets one slot
// however often it is reported. The result is 1 even if Setup fails: that slot stays empty and
// enumeration goes on.
int32_t CInput::AddDevice(const platform::InputDeviceRecord& record) {
  uint32_t guid[4];
  for (CInputDevice& d : devices_) {
    if (!d.HasDevice()) continue;
    d.GetGuid(guid);
    if (std::memcmp(guid, record.instanceGuid, sizeof guid) == 0) return 1;
  }
  for (CInputDevice& d : devices_) {
    if (d.HasDevice()) continue;
    d.Setup(record, backend_, window_);
    return 1;
  }
  return 0;
}

void CInput::Release() {
  devices_[0].Release();
  if (backend_) backend_->Shutdown();
  backend_ = nullptr;
  for (CInputDevice& d : devices_) d.Release();
}

// Tests type bits, so an empty slot, whose type is 0, belongs to neither the keyboards nor the
// pads. Other negative values match all slots.
bool CInput::InGroup(int slot, int32_t group) const {
  uint32_t type = static_cast<uint32_t>(devices_[slot].GetType());
  if (group == kInputKeyboards) return (type & 3) != 0;
  if (group == kInputPads) return (type & 4) != 0;
  return true;
}

void CInput::ClearState(int32_t device) {
  if (device < 0) {
    for (CInputDevice& d : devices_) d.ClearState();
  } else if (IsSlot(device)) {
    devices_[device].ClearState();
  }
}

int32_t CInput::GetType(int32_t device) const {
  return IsSlot(device) ? static_cast<int32_t>(devices_[device].GetType()) : 0;
}

const char* CInput::GetName(int32_t device) const { return IsSlot(device) ? devices_[device].GetName() : ""; }

int32_t CInput::SetEnabled(int32_t device, int32_t flag) {
  if (IsSlot(device)) return devices_[device].SetEnabled(flag);
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) devices_[n].SetEnabled(flag);
  return 0;
}

int32_t CInput::GetKey(int32_t device, int32_t button) const {
  return IsSlot(device) ? devices_[device].GetKey(button) : kKeyNone;
}

// A single slot returns the button's former key; a group call returns 0.
int32_t CInput::SetKey(int32_t device, int32_t button, int32_t raw) {
  if (IsSlot(device)) return devices_[device].SetKey(button, raw);
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) devices_[n].SetKey(button, raw);
  return 0;
}

int32_t CInput::IsDown(int32_t device, int32_t button) const {
  if (IsSlot(device)) return devices_[device].IsDown(button);
  int32_t v = 0;
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) v |= devices_[n].IsDown(button);
  return v;
}

int32_t CInput::IsPressed(int32_t device, int32_t button) const {
  if (IsSlot(device)) return devices_[device].IsPressed(button);
  int32_t v = 0;
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) v |= devices_[n].IsPressed(button);
  return v;
}

int32_t CInput::IsRepeat(int32_t device, int32_t button) const {
  if (IsSlot(device)) return devices_[device].IsRepeat(button);
  int32_t v = 0;
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) v |= devices_[n].IsRepeat(button);
  return v;
}

void CInput::ReadButtons(int32_t device, int32_t count, int32_t* held, int32_t* pressed, int32_t* repeat) const {
  if (count <= 0) return;
  // Cleared first because OrButtons only adds bits. An index past the last slot therefore reads as
  // all zeros.
  for (int32_t* out : {held, pressed, repeat})
    if (out) std::memset(out, 0, sizeof(int32_t) * static_cast<size_t>(count));
  if (IsSlot(device)) {
    devices_[device].OrButtons(count, held, pressed, repeat);
  } else if (device < 0) {
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) devices_[n].OrButtons(count, held, pressed, repeat);
  }
}

void CInput::LearnKey(int32_t device, int32_t button) {
  if (!IsSlot(device) || button < 0 || button >= kInputButtons) return;
  CInputDevice& d = devices_[device];
  InputPollRecord now;
  if (d.Poll(now) != 0) return;
  int32_t raw = -1;
  // Searches from the top, so with several keys down the highest raw index wins.
  for (int i = 255; i >= 0 && raw < 0; --i)
    if (now.raw[i] & 0x80) raw = i;
  if (raw < 0) return;
  int32_t holder = -1;
  // The last match counts: on a newly set up pad raw 0 is mapped by both button 0 and button 8,
  // and DeriveButtons uses the map only from 8 up.
  for (int v = 0; v < 32; ++v)
    if (d.GetKey(v) == raw) holder = v;
  int32_t old = d.SetKey(button, raw);
  // Swaps the two: if 10 had raw 5 and 11 had raw 6, learning 6 for 10 leaves 11 with 5.
  if (holder >= 0 && holder != button) d.SetKey(holder, old);
}

int32_t CInput::SetDeadZone(int32_t device, int32_t axis, int32_t value) {
  if (IsSlot(device)) return devices_[device].SetDeadZone(axis, value);
  if (device < 0)
    for (CInputDevice& d : devices_) d.SetDeadZone(axis, value);
  return 0;
}

int32_t CInput::GetAxis(int32_t device, int32_t axis) const {
  if (IsSlot(device)) return devices_[device].GetAxis(axis);
  int32_t sum = 0;
  if (device < 0)
    for (int n = 0; n < kInputDevices; ++n)
      if (InGroup(n, device)) sum += devices_[n].GetAxis(axis);
  // A keyboard at 1000 and a pad at 500 sum to 1500 and give 1000.
  return std::clamp(sum, -1000, 1000);
}

int32_t CInput::PlayEffect(int32_t device, int32_t effect, const int32_t* direction, int32_t magnitude,
                           int32_t frames) {
  if (!IsSlot(device)) return -1;
  return devices_[device].PlayEffect(effect, direction, magnitude, frames);
}

void CInput::UpdateAll(int32_t skipPoll) {
  for (CInputDevice& d : devices_) d.Update(skipPoll);
}

void CInput::PollAll() {
  for (CInputDevice& d : devices_) d.PollState();
}

CInputDevice* CInput::GetDevice(int32_t device) { return IsSlot(device) ? &devices_[device] : nullptr; }
