#pragma once
// The enemy-placement editor of a user mission: the field from above or at a slant, every
// placed unit with a marker and a label, placing, changing and deleting units with the mouse
// and the placement dialog, and saving the table back to the mission's placement file.
#include <cstdint>

#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "platform/math/Math.h"

class CMission;

class CEditor {
 public:
  CEditor();
  ~CEditor();
  CEditor(const CEditor&) = delete;
  CEditor& operator=(const CEditor&) = delete;

  // The part's frame routine: 7 to stay, 2 for the title. One pass per drawn frame.
  int32_t Frame();
  void Reset();
  void Start();
  void End();
  platform::Vector3* PickTerrain(platform::Vector3* out, int32_t x, int32_t y);
  void Draw(const platform::Vector3& picked);
  // Every record's model, posed on one temporary object in turn, within 1000 of the camera.
  void DrawRecordModels(const platform::Matrix& view, float fov);
  void DrawLabels(const char* face, const platform::Vector3& picked);

  int32_t frameCount = 0;
  int32_t mode = 0;
  int32_t viewMode = 0;
  CTexture uiTextures[4];
  CObject3D buttons[32];
  platform::Vector3 dragAnchor{};
  platform::Vector3 dragPoint{};
  CTexture markerTexture;
  platform::Vector3 viewPoint{0, 480, 0};
  float yaw = 0;
  float dragYaw = 0;
  int32_t editFlag = 0;
  CMission* mission = nullptr;
  int32_t dialogBusy = 0;

  // The field origin of the mission's placement file.
  int32_t originX = 0, originZ = 0;

 private:
  void Save(int32_t andReturn, int32_t* result);
  void PlaceOrChange(const platform::Vector3& picked);
  void SetFogForView();
};

struct EditorMouse {
  int32_t x, y;
};

extern CEditor g_Editor;
extern EditorMouse g_LastMouse;

// "Dir" of the status text: the view's direction in whole degrees, 0..359.
int32_t EditorDirection(float yaw);
