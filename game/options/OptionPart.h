#pragma once
// The options screen (part code 3): pages that edit the settings record, a help window that
// explains the highlighted entry, and the settings file written when the screen is left.
#include <cstdint>

#include "engine/graphics/Object3D.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/MsgWindow.h"
#include "game/frame/PartFrame.h"

class COptionPart {
 public:
  // What the chooser window sets when a row is decided.
  enum Chooser : int32_t { kChooseNone, kChooseFrameRate, kChooseShowRate, kChoosePadType, kChooseDeadZone };

  int32_t Frame();
  void Reset();
  void Start();
  void End();

  // The frame shape's hooks.
  void Enter();
  int32_t Step(const PartButtons& buttons);
  void UpdateBackground();
  void Draw();
  void Leave() { End(); }

  // The right stick as the page shows it, after clamping, swapping and inverting.
  void ReadRightStick(float* horizontal, float* vertical) const;
  // The key list's text for a pad (every row appended).
  static void BuildKeyList(char* out, size_t cap, int32_t pad);
  static void BuildVolumeText(char* out, size_t cap);

  int32_t frameCounter = 0;
  int32_t leaving = 0;
  int32_t leaveCounter = 0;
  int32_t done = 0;
  CTexture fade;
  CObject3D fadeSprite;
  CMsgWindow* mainMenu = nullptr;
  CMsgWindow* subMenu = nullptr;
  CMsgWindow* chooser = nullptr;
  CMsgWindow* stickPage = nullptr;
  CMsgWindow* stickView = nullptr;
  CMsgWindow* volumePage = nullptr;
  CMsgWindow* keyList = nullptr;
  CMsgWindow* help = nullptr;  // also the current-settings window of the technical information
  CMsgWindow* techModes = nullptr;
  CMsgWindow* techDevice = nullptr;
  CTexture viewTextures[4];
  CObject3D viewSprites[4];
  CObject3D* viewList[4] = {};  // the bars and the dot, null-terminated, drawn inside the view window
  uint8_t keyMapCopy[32] = {};

  int32_t subMenuRow = -1;  // the main row whose sub-menu is open
  int32_t chooserKind = kChooseNone;
  int32_t techOpen = 0;
  int32_t padRows[17] = {};  // device index of each pad list row (row 0: none)
  float axes[6] = {};        // axes 100 to 105, times 0.001

 private:
  void ShowHelp(const char* text);
  void OpenTechnicalInformation();
  void CloseWindow(CMsgWindow*& window);
  void FocusMain();
  void Sound(int32_t slot);
  void StepKeyList(const PartButtons& b);
  void StepStickPage(const PartButtons& b);
  void StepChooser();
  void StepVolume(const PartButtons& b);
  void StepSubMenu();
  void StepMainMenu();
  CMsgWindow* OpenSub(float x, float y, int32_t width, const char* items, int32_t cursor);
  void OpenChooser(int32_t kind, float dx, float dy, int32_t width, const char* items, int32_t cursor);
  void RebuildStickPage();
};

extern COptionPart g_OptionPart;
int32_t OptionPartFrame();
