#pragma once
// Input devices as the engine sees them: enumeration records, keyboards as a 256-byte table by
// DIK scan code, joysticks with absolute axes of -1000..1000, and force-feedback effects. The
// real backend runs on SDL; tests put a scripted backend in its place.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Device type words: the low byte says what the device is.
constexpr uint32_t kInputTypeKeyboard = 3;
constexpr uint32_t kInputTypeJoystick = 4;

constexpr int kInputNameSize = 260;

// What an enumeration reports about one attached device. The instance id tells two devices of
// the same product apart; the product id is the same for both.
struct InputDeviceRecord {
  uint32_t instanceGuid[4];
  uint32_t productGuid[4];
  uint32_t type;
  char instanceName[kInputNameSize];  // CP932
  char productName[kInputNameSize];   // CP932
};

enum class InputEnumeration { kKeyboards, kForceFeedbackJoysticks, kJoysticks };

enum class InputResult { kOk, kInputLost, kFailed };

struct JoystickState {
  int32_t x, y, z, rx, ry, rz;  // -1000..1000
  int32_t slider[2];            // -1000..1000
  int32_t pov[4];               // hundredths of a degree clockwise from up; -1 centred or none
  uint8_t buttons[32];          // top bit set while down
};

enum class EffectKind { kPeriodic = 0, kConstant = 1 };

struct EffectParameters {
  EffectKind kind;
  int32_t axes;          // 1 or 2
  int32_t direction[2];  // Cartesian, x and y
  int32_t magnitude;     // -10000..10000
  uint32_t durationUs;
  uint32_t periodUs;  // periodic only
  uint32_t gain;      // 0..10000
};

class InputEffect {
 public:
  virtual ~InputEffect() = default;
  virtual bool SetParameters(const EffectParameters& parameters) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool IsPlaying() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Chooses keyboard or joystick reading; false when the device cannot be read that way.
  virtual bool SetFormat(uint32_t type) = 0;
  virtual bool Acquire() = 0;
  virtual void Unacquire() = 0;
  virtual InputResult ReadKeyboard(uint8_t keys[256]) = 0;
  virtual InputResult ReadJoystick(JoystickState& state) = 0;
  // Force feedback: the actuator axes (0 without force feedback), the device's name for an
  // effect kind (null when it has none), the auto-centre spring, and new effects.
  virtual int32_t ForceFeedbackAxes() = 0;
  virtual const char* EffectName(EffectKind kind) = 0;
  virtual bool SetAutocenter(bool on) = 0;
  virtual std::unique_ptr<InputEffect> CreateEffect(const EffectParameters& parameters) = 0;
};

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;
  // Calls report for each attached device of the kind until it returns false. Devices
  // attached since the last enumeration are included.
  virtual void Enumerate(InputEnumeration kind, const std::function<bool(const InputDeviceRecord&)>& report) = 0;
  // Null when no attached device has the instance id.
  virtual std::unique_ptr<InputDevice> Open(const uint32_t instanceGuid[4]) = 0;
};

// The backend the input manager uses: SDL unless a test put another in place (null restores SDL).
InputBackend* GetInputBackend();
void SetInputBackend(InputBackend* backend);

}  // namespace platform
