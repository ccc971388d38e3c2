#pragma once
// One keyboard or game pad turned into the game's uniform input: six axes of -1000..1000 and
// 64 virtual buttons (0..3 from the stick, 4..7 from the hat, 8..31 through the key map) with
// held, pressed, released and hold-count states, and, on force-feedback pads, a periodic and a
// constant-force effect.
#include <cstdint>
#include <memory>

#include "platform/input/InputBackend.h"

constexpr int kInputButtons = 64;
constexpr int kInputAxes = 6;
constexpr int32_t kAxisFirst = 100;
constexpr uint8_t kKeyNone = 255;

// What one read of a device gives.
struct InputPollRecord {
  int32_t axes[kInputAxes];
  int32_t pointOfView;  // hundredths of a degree; -1 centred or none
  uint8_t raw[256];     // keyboard: by scan code; pad: buttons 0..31; 128 = down
};

class CInputDevice {
 public:
  CInputDevice();
  ~CInputDevice();
  CInputDevice(const CInputDevice&) = delete;
  CInputDevice& operator=(const CInputDevice&) = delete;

  int32_t Setup(const platform::InputDeviceRecord& record, platform::InputBackend* backend, void* window);
  int32_t Release();
  int32_t CreateEffect(int32_t number, int32_t kind);
  int32_t PlayEffect(int32_t number, const int32_t* direction, int32_t magnitude, int32_t frames);

  uint32_t GetType() const { return record_.type; }
  const char* GetName() const { return record_.productName; }
  void GetGuid(uint32_t out[4]) const;
  bool HasDevice() const { return device_ != nullptr; }

  int32_t GetKey(int32_t button) const;
  int32_t SetKey(int32_t button, int32_t raw);
  int32_t SetDeadZone(int32_t axis, int32_t value);
  int32_t GetDeadZone(int32_t axis) const;
  int32_t SetEnabled(int32_t flag);

  int32_t Poll(InputPollRecord& out);
  int32_t IsDown(int32_t button) const;
  int32_t IsPressed(int32_t button) const;
  int32_t IsReleased(int32_t button) const;
  int32_t GetHoldCount(int32_t button) const;
  int32_t IsRepeat(int32_t button) const;
  // ORs buttons 0..count-1 into each output given, as IsDown, IsPressed and IsRepeat give them.
  void OrButtons(int32_t count, int32_t* held, int32_t* pressed, int32_t* repeat) const;
  int32_t GetAxis(int32_t id) const;
  void ClearState();
  void Update(int32_t skipPoll);
  // Polls into the state the next update derives its buttons from.
  void PollState();

  // The frames left on an effect's timer (0 when not running or out of range).
  int32_t GetEffectTimer(int32_t number) const;

 private:
  void DeriveButtons(uint8_t held[kInputButtons]) const;
  void ReleaseEffects();

  InputPollRecord state_;
  uint8_t keyMap_[kInputButtons];
  uint8_t held_[kInputButtons];
  uint8_t pressed_[kInputButtons];
  uint8_t holdCount_[kInputButtons];
  uint8_t released_[kInputButtons];
  platform::InputDeviceRecord record_;
  int32_t enabled_ = 0;
  int32_t effectsCreated_ = 0;
  void* window_ = nullptr;
  std::unique_ptr<platform::InputEffect> effects_[2];
  platform::EffectParameters effectParameters_[2];
  int32_t effectTimers_[2] = {0, 0};
  std::unique_ptr<platform::InputDevice> device_;
  int32_t deadZones_[kInputAxes];
  // A lost device is logged once until a read works again.
  bool lost_ = false;
  // An empty slot whose last update left nothing held, read or counting: its updates change
  // nothing until a device is set up in it.
  bool quiet_ = false;
};
