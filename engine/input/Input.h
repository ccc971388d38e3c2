#pragma once
// The input manager: up to 16 keyboards and game pads, updated once per frame and asked for
// one device or a group: -2 the keyboards, -3 the pads, any other negative index all of them.
// Groups let the keyboard and a pad work at the same time.
#include <cstdint>

#include "engine/input/InputDevice.h"

constexpr int kInputDevices = 16;
constexpr int32_t kInputAll = -1;
constexpr int32_t kInputKeyboards = -2;
constexpr int32_t kInputPads = -3;

class CInput {
 public:
  CInput() = default;
  ~CInput();
  CInput(const CInput&) = delete;
  CInput& operator=(const CInput&) = delete;

  // 0; 1 when the input service cannot be started.
  int32_t Init(void* instance, void* window);
  // Enumeration callback: 1 go on, 0 stop (every slot used).
  int32_t AddDevice(const platform::InputDeviceRecord& record);
  // Releases the devices and the input service (program exit).
  void Release();

  void ClearState(int32_t device);
  int32_t GetType(int32_t device) const;
  const char* GetName(int32_t device) const;
  int32_t SetEnabled(int32_t device, int32_t flag);
  int32_t GetKey(int32_t device, int32_t button) const;
  int32_t SetKey(int32_t device, int32_t button, int32_t raw);
  // Device or group, virtual button 0..31: 128 or 0, ORed over a group.
  int32_t IsDown(int32_t device, int32_t button) const;
  int32_t IsPressed(int32_t device, int32_t button) const;
  int32_t IsRepeat(int32_t device, int32_t button) const;
  // Buttons 0..count-1 of a device or group in one pass, each as IsDown, IsPressed and IsRepeat
  // give it; a null output is skipped.
  void ReadButtons(int32_t device, int32_t count, int32_t* held, int32_t* pressed, int32_t* repeat) const;
  // Gives button the raw key or pad button held now; the button that had it takes the old one.
  void LearnKey(int32_t device, int32_t button);
  int32_t SetDeadZone(int32_t device, int32_t axis, int32_t value);
  // Axis id 100..105; a group sums its devices, clamped to -1000..1000.
  int32_t GetAxis(int32_t device, int32_t axis) const;
  int32_t PlayEffect(int32_t device, int32_t effect, const int32_t* direction, int32_t magnitude, int32_t frames);
  void UpdateAll(int32_t skipPoll);
  // Reads every device again without deriving its buttons, so that the next update without a
  // poll sees what is held now (the headless harness changes keys between logic steps).
  void PollAll();

  // Null outside 0..15.
  CInputDevice* GetDevice(int32_t device);

 private:
  bool InGroup(int slot, int32_t group) const;

  void* instance_ = nullptr;
  void* window_ = nullptr;
  platform::InputBackend* backend_ = nullptr;
  CInputDevice devices_[kInputDevices];
};

extern CInput g_Input;
