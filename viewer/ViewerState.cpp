/*
 * Derives the camera from the mouse position, zoom and view flags, and holds the pixel and path
 * helpers.
 */
#include "viewer/ViewerState.h"

#include <cmath>

#include "platform/system/Encoding.h"

ViewerState g_ViewerState;

ViewerCamera ComputeViewerCamera(const ViewerState& state) {
  ViewerCamera c{};
  c.fov = std::atan2(0.5f, 1.0f) * 2 * state.zoom;
  if (state.topView) {
    c.eye = {0, 15, 0};
    c.direction = {0, -1, 0};
    c.up = {0, 0, 1};
    c.yaw = 0;
  } else if (state.bottomView) {
    c.eye = {0, -15, 0};
    c.direction = {0, 1, 0};
    c.up = {0, 0, 1};
    c.yaw = 0;
  } else {
    // Whole virtual pixels: the offsets are truncated before they become degrees.
    float p = static_cast<float>(static_cast<int32_t>(state.mouseY - 240)) * kViewerDegree;
    // p = 0 puts the eye at (0, 0, -15). The direction is -2/3 of the eye vector for every p, so
    // the camera faces the origin from 15 units away.
    float s = std::sin(p), co = std::cos(p);
    c.eye = {0, 15 * s, -15 * co};
    c.direction = {0, -10 * s, 10 * co};
    c.up = {0, co, s};
    c.yaw = static_cast<float>(static_cast<int32_t>(320 - state.mouseX)) * kViewerDegree;
  }
  return c;
}

void SetViewerMouse(ViewerState& state, int32_t clientX, int32_t clientY) {
  state.mouseX = static_cast<float>(clientX) * 2 / 3;
  state.mouseY = static_cast<float>(clientY) * 2 / 3;
}

const char* ViewerNameOfPath(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    // Without the p[1] test, a lead byte ending the string would carry the loop past the
    // terminator.
    if (platform::IsSjisLead(static_cast<uint8_t>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}
