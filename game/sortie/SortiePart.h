#pragma once
// The sortie screen: the hangar in which the player chooses the aircraft and its weapons,
// shown as an orbited model with its gear and pylons, with the lists, eight performance bars
// and a help line. The choice goes into the battle's start parameters at once and into the
// game record when the screen is left.
#include <cstdint>

#include "engine/graphics/Mesh.h"
#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/MsgWindow.h"
#include "game/frame/PartFrame.h"
#include "platform/math/Math.h"

constexpr int kSortieListCap = 4096;

class CSortiePart {
 public:
  CSortiePart();
  ~CSortiePart();
  CSortiePart(const CSortiePart&) = delete;
  CSortiePart& operator=(const CSortiePart&) = delete;

  // The part's frame routine: 5 to stay, 4 briefing, 6 battle, 2 title.
  int32_t Frame();
  void Reset();
  void Start();
  void End();
  void ShowUnit(int32_t a);
  void LoadPylonWeapon(int32_t k, int32_t w);
  void SetUnitInfo(int32_t a);

  // Offer rules.
  int32_t IsAircraftOffered(int32_t i) const;
  int32_t IsWeaponOffered(int32_t k, int32_t w) const;
  // The offered aircraft (row -1) or the weapons offered for pylon row k, ascending; the count.
  int32_t ListOffered(int32_t row, int32_t* out, int32_t cap) const;
  // The texts of the screen.
  void BuildLoadoutText(char* out, int32_t cap) const;
  void BuildPylonText(char* out, int32_t cap) const;

  // The frame shape's hooks.
  int32_t IsEntering() const { return state == 0 && frameCount == 0; }
  void Enter() {}
  int32_t Step(const PartButtons& buttons);
  void UpdateBackground();
  void Draw();
  void AfterDraw();
  void Leave() { End(); }

  int32_t frameCount = 0;
  int32_t& frameCounter = frameCount;
  int32_t state = 0;
  CTexture fadeTexture;
  CMsgWindow* menuWindow = nullptr;
  CMsgWindow* unitWindow = nullptr;
  CMsgWindow* weaponListMenu = nullptr;
  CMsgWindow* subMenu = nullptr;
  CMsgWindow* helpWindow = nullptr;
  CMsgWindow* loadoutWindow = nullptr;
  platform::Vector3 cameraPos{};
  CTexture unitTextures[1024];
  CObject3D unitSprites[1024];
  CObject3D* attachedSprites[1024] = {};
  CTexture tileTexture;
  CObject3D tileSprite;
  CTexture specBarTexture;
  CObject3D specBarSprites[16];
  CTexture unitTexture, envTexture;
  CMesh unitMesh, unitEnvMesh;
  CObject3D unitObject;
  CMesh gearMesh;
  CObject3D gearObjects[4];
  CTexture weaponTextures[4];
  CMesh weaponMeshes[4];
  CObject3D pylonObjects[8];
  CTexture plateTexture;
  CObject3D plateSprites[8];
  CTexture labelTextures[2];
  CObject3D labelSprites[8];
  int32_t plateDown[8] = {};
  int32_t spinCount = 0;
  uint8_t owned[1024] = {};
  int32_t barTarget[8] = {};
  int32_t barValue[8] = {};

  // Per drawn frame: the fade value and the result.
  int32_t fade = 0;
  int32_t result = 5;
  // A state chosen during the steps; it takes effect after the draw.
  int32_t nextState = -1;
  // Which list the sub menu holds: 1 the aircraft list, 2 the pylon menu.
  int32_t subMenuKind = 0;

 private:
  void OpenHelp(int32_t width, const char* text, int32_t fontHeight, int32_t lineGap, int32_t xMargin,
                int32_t yMargin);
  void RefreshLoadout();
  void CloseWindow(CMsgWindow*& window);
  void StepMenus(const PartButtons& b);
  int32_t WeaponAtRow(int32_t k, int32_t row) const;
  int32_t AircraftAtRow(int32_t row) const;
};

extern CSortiePart g_SortiePart;
