#pragma once
// Where the viewer's sprites come from on the sheet "back.bmp" and where they sit on the
// 640 x 480 virtual screen.
#include <cstdint>

struct ViewerRect {
  int32_t left, top, right, bottom;
};

struct ViewerSpriteLayout {
  ViewerRect rect;
  float x, y;      // position
  int32_t hasBox;  // buttons: a collision box from the origin to (boxW, boxH, 1)
  float boxW, boxH;
};

constexpr int32_t kViewerLineSprites = 8;
constexpr int32_t kViewerPanelSprites = 8;

// Panel sprites in use.
enum ViewerPanel : int32_t {
  kPanelInfo = 0,
  kPanelLoadButton = 1,
  kPanelCount = 2,
  kPanelCopiesButton = 3,
  kPanelEnvironmentButton = 4,
  kPanelsUsed = 5,
};

extern const ViewerSpriteLayout kViewerPanels[kPanelsUsed];
constexpr ViewerRect kViewerLineRect{0, 142, 120, 146};
constexpr ViewerRect kViewerBackgroundRect{480, 0, 512, 32};

// Line sprite i is 10 times its rect's length and thinner in pairs; odd ones stand upright.
inline float ViewerLineThickness(int32_t i) { return 1.0f / static_cast<float>(i / 2 + 1); }
inline bool ViewerLineIsVertical(int32_t i) { return (i & 1) != 0; }

// Texts of the panels (virtual pixels).
constexpr int32_t kTextNameX = 54, kTextNameY = 9;
constexpr int32_t kTextFacesX = 56, kTextFacesY = 26;
constexpr int32_t kTextFpsX = 124, kTextFpsY = 26;
constexpr int32_t kTextScaleX = 210, kTextScaleY = 26;
constexpr int32_t kTextCopiesX = 610, kTextCopiesY = 444;
constexpr int32_t kTextEnvironmentX = 600, kTextEnvironmentY = 460;
