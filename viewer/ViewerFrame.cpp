/*
 * Computes where the model's copies stand and which ray the mouse casts, and writes the viewer's
 * texts from the state it is given. ViewerDrawPanelTexts sets its own font; the other text methods
 * draw in the current one, so the caller has to choose it first.
 */
#include "viewer/ViewerFrame.h"

#include <cstdio>

#include "engine/graphics/Graphics.h"
#include "viewer/ViewerLayout.h"

namespace {

void DrawNumber(int32_t x, int32_t y, const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  g_Graphics.DrawText(x, y, text);
}

void DrawInt(int32_t x, int32_t y, int32_t value) {
  // Room for the longest value, "-2147483648", and its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  g_Graphics.DrawText(x, y, text);
}

const char* EnvironmentText(const ViewerState& s) { return s.environment ? "あり" : "なし"; }

}  // namespace

// Fills a square of 2 * copies + 1 positions a side, one scaled diameter apart: 1 copy with radius
// 2 and scale 1 gives x and y of -4, 0 and 4, nine in all; 0 copies gives the origin alone.
std::vector<platform::Vector3> ViewerCopyPositions(int32_t copies, float radius, float scaleX, float scaleY) {
  std::vector<platform::Vector3> out;
  for (int32_t a = -copies; a <= copies; ++a)
    for (int32_t b = -copies; b <= copies; ++b)
      out.push_back({2 * radius * scaleX * static_cast<float>(b), 2 * radius * scaleY * static_cast<float>(a), 0});
  return out;
}

void ViewerMouseRay(const ViewerState& s, platform::Vector3* start, platform::Vector3* end) {
  platform::Matrix viewProjection, inverse;
  g_Graphics.GetViewProjection(&viewProjection);
  platform::MatrixInverse(&inverse, nullptr, &viewProjection);
  // Pixels become the range -1 to 1, with y turned over because rows count downwards: (320, 240)
  // gives about (0, 0). Depth 0 is the near plane, 1 the far one.
  platform::Vector3 nearPoint{s.mouseX * 0.0031249023f - 1, 1 - s.mouseY * 0.004166493f, 0};
  platform::Vector3 farPoint{nearPoint.x, nearPoint.y, 1};
  // The transform divides by w, which the inverse of a perspective projection needs.
  platform::Vec3TransformCoord(start, &nearPoint, &inverse);
  platform::Vec3TransformCoord(end, &farPoint, &inverse);
}

void ViewerDrawHitText(const ViewerState& s, const platform::Vector3& local) {
  char text[128];
  std::snprintf(text, sizeof text, "Hit(%4.2f , %4.2f , %4.2f)", local.x, local.y, local.z);
  g_Graphics.DrawText(static_cast<int32_t>(s.mouseX), static_cast<int32_t>(s.mouseY), text);
}

void ViewerDrawPanelTexts(const ViewerState& s, int32_t faces, float scaleX) {
  g_Graphics.SetFont(kViewerFontFace, kViewerFontSize, kViewerTextColour);
  g_Graphics.DrawText(kTextNameX, kTextNameY, s.modelName);
  DrawInt(kTextFacesX, kTextFacesY, faces);
  DrawInt(kTextFpsX, kTextFpsY, g_Graphics.GetFps());
  DrawNumber(kTextScaleX, kTextScaleY, "%5.2f", scaleX);
  DrawInt(kTextCopiesX, kTextCopiesY, ViewerCopyCount(s));
  g_Graphics.DrawText(kTextEnvironmentX, kTextEnvironmentY, EnvironmentText(s));
}

void ViewerDrawButtonText(const ViewerState& s, int32_t panel) {
  // Same places as in ViewerDrawPanelTexts, so that the hover text lands on the plain one.
  switch (panel) {
    case kPanelLoadButton: g_Graphics.DrawText(kTextNameX, kTextNameY, s.modelName); break;
    case kPanelCopiesButton: DrawInt(kTextCopiesX, kTextCopiesY, ViewerCopyCount(s)); break;
    case kPanelEnvironmentButton: g_Graphics.DrawText(kTextEnvironmentX, kTextEnvironmentY, EnvironmentText(s)); break;
    default: break;
  }
}
