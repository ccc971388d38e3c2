#pragma once
// The viewer's own state: what the keys and the mouse change and the frame draws from, and the
// camera and text helpers that depend on it alone.
#include <cstdint>

#include "platform/math/Math.h"

struct ViewerState {
  int32_t grid = 1;         // grid lines and crosshairs instead of the background
  int32_t hitDisplay = 1;   // the hit point text under the mouse
  int32_t environment = 1;  // the environment-mapped twin drawn over the model
  float zoom = 1.0f;        // multiplies the camera's field of view
  char modelName[256] = "default";
  float mouseX = 320, mouseY = 240;  // on the 640 x 480 virtual screen
  int32_t copies = 0;                // n: the grid of copies is (2n + 1) x (2n + 1)
  int32_t topView = 0, bottomView = 0;
  int32_t quit = 0;
  int32_t dialogInitialising = 0;  // the Transform dialog is filling its fields
};

extern ViewerState g_ViewerState;

constexpr int32_t kViewerMaxCopies = 4;
constexpr float kViewerDegree = 0.017453289f;

// The camera the viewer sets, and the yaw (radians) it gives the model.
struct ViewerCamera {
  platform::Vector3 eye, direction, up;
  float fov;
  float yaw;
};

// Top view while Shift is held, bottom view while Ctrl alone is, else the orbit the mouse
// position chooses.
ViewerCamera ComputeViewerCamera(const ViewerState& state);

// The client area of the 960 x 720 window mapped onto the virtual screen.
void SetViewerMouse(ViewerState& state, int32_t clientX, int32_t clientY);

// The number of copies drawn: (2n + 1) squared.
inline int32_t ViewerCopyCount(const ViewerState& state) { return (2 * state.copies + 1) * (2 * state.copies + 1); }

// The model name as shown: the part after the last '/' or '\' of a CP932 path, stepping over
// double-byte characters whose trail byte is 0x5C. Returns a pointer into the path.
const char* ViewerNameOfPath(const char* path);
