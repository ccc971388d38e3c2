#pragma once
// The parts of the viewer's frame that need only the graphics object: where the copies go,
// the ray under the mouse, and the panel texts.
#include <cstdint>
#include <vector>

#include "platform/math/Math.h"
#include "viewer/ViewerState.h"

constexpr const char* kViewerFontFace = "ＭＳ 明朝";
constexpr int32_t kViewerFontSize = 14;
constexpr uint32_t kViewerTextColour = 0xFF0060FF;
constexpr uint32_t kViewerHoverColour = 0xFFFF0000;

// The (2n + 1) x (2n + 1) copies one diameter apart, rows (y) outside, columns (x) inside.
std::vector<platform::Vector3> ViewerCopyPositions(int32_t copies, float radius, float scaleX, float scaleY);

// The near and far ends in world space of the ray under the mouse, through the camera's
// view-projection matrix.
void ViewerMouseRay(const ViewerState& state, platform::Vector3* start, platform::Vector3* end);

// "Hit(x , y , z)" at the mouse, in the font as it stands.
void ViewerDrawHitText(const ViewerState& state, const platform::Vector3& local);
// The panel texts in the normal colour: name, faces, frame rate, scale, copies, environment.
void ViewerDrawPanelTexts(const ViewerState& state, int32_t faces, float scaleX);
// The text of a button (a panel of ViewerLayout.h) again, in the font as it stands.
void ViewerDrawButtonText(const ViewerState& state, int32_t panel);
