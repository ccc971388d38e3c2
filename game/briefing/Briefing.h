#pragma once
// The briefing screen: the mission's caption, a camera flight over the field along the
// briefing arrows while the messages, voice and music play, ground markers and screen tags for
// the groups of the chosen difficulty, then a viewer that steps through those units. It always
// leaves for the sortie screen.
#include <cstdint>

#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/MsgWindow.h"
#include "game/frame/PartFrame.h"
#include "platform/math/Math.h"

constexpr int kBriefingMarkers = 128;
constexpr int kBriefingTrail = 128;

class CBriefing {
 public:
  CBriefing();
  ~CBriefing();
  CBriefing(const CBriefing&) = delete;
  CBriefing& operator=(const CBriefing&) = delete;

  // The part's frame routine: 4 to stay, 5 for the sortie screen.
  int32_t Frame();
  void Reset();
  void Load();
  void Restart();
  int32_t ShowMessage(const char* text);
  void Unload();

  // The frame shape's hooks.
  int32_t IsEntering() const { return state == 0 && frameCount == 0; }
  void Enter() {}
  int32_t Step(const PartButtons& buttons);
  void UpdateBackground();
  void AfterStep();
  void Draw();
  void Leave() { Unload(); }

  int32_t frameCount = 0;
  int32_t state = 0;
  // The frame shape's name for the counter.
  int32_t& frameCounter = frameCount;
  CTexture fadeTexture;
  CMsgWindow* unitInfoWindow = nullptr;
  CMsgWindow* messageWindow = nullptr;
  CObject3D* attachedPictures[kBriefingMarkers + 1] = {};
  int32_t currentMarker = 0;
  platform::Vector3 lookPoint{};
  platform::Vector3 lookTarget{};
  platform::Vector3 lookVelocity{};
  platform::Vector3 eyePos{};
  platform::Vector3 eyeGoal{};
  platform::Vector3 eyeVelocity{};
  platform::Vector3 viewDir{0, -1, 0};
  float orbitRadius = 180;
  CTexture pictureTextures[1024];
  CObject3D pictureSprites[kBriefingMarkers];
  CTexture markerTexture;
  CObject3D markerSprites[kBriefingMarkers];
  CObject3D buildingObjects[kBriefingMarkers];
  int32_t markerCount = 0;
  CTexture hudTexture;
  CObject3D focusMarker;
  CTexture tagTexture;
  CTexture nameTextures[1024];
  CObject3D tagFrames[kBriefingMarkers];
  CObject3D namePlates[kBriefingMarkers];
  CObject3D tagBackings[kBriefingMarkers];
  CObject3D targetMarks[kBriefingMarkers];
  CTexture arrowTexture;
  CObject3D trailSprites[kBriefingTrail];
  CTexture plateTexture;
  CObject3D plateSprites[8];
  CTexture labelTextures[2];
  CObject3D labelSprites[8];
  int32_t plateDown[8] = {};

  // Per drawn frame: the fade value and the result of the steps.
  int32_t fade = 0;
  int32_t result = 4;
  // A state chosen by a step; it takes effect after the step with frameCount 0.
  int32_t nextState = -1;
  // The placement entry (group x 16 + slot) of each marker.
  int32_t markerEntries[kBriefingMarkers] = {};

 private:
  void StepPlayback(const PartButtons& b);
  void StepViewer(const PartButtons& b);
  void StartMusic();
  void ShowMarkerName();
  void CloseWindow(CMsgWindow*& window);
  int32_t FirstStartMarker() const;
};

extern CBriefing g_Briefing;

// The five sliding plates the briefing and sortie screens share: laid out from
// "briefing_plate.bmp", and moved 10 a step down into view or back up.
void LayOutPlates(CTexture& texture, CObject3D* plates);
void SlidePlates(CObject3D* plates, const int32_t* down);

// Difficulty of the game record taken into the briefing rows 0..2.
int32_t BriefingDifficulty();
