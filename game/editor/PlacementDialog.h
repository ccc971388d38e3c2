#pragma once
// The editor's dialogs: the placement dialog in which the user chooses the unit to place or
// change, and the parameter dialog of four values that no control opens.
#include <cstdint>

#include "platform/ui/Dialog.h"

// What the placement dialog and the editor exchange; kept between uses.
struct PlacementDialogRecord {
  int32_t group;
  int32_t reserved;
  int32_t unitId;
  int32_t label;
  int32_t level;
  int32_t flag;
  int32_t height;
  int32_t data[4];
};
static_assert(sizeof(PlacementDialogRecord) == 44);

extern PlacementDialogRecord g_PlacementDialogRecord;

// Control ids of the placement dialog.
enum : int {
  kIdcHeight = 1015,
  kIdcLevel = 1018,
  kIdcGroup = 1020,
  kIdcTarget = 1022,
  kIdcObject = 1023,
  kIdcFriend = 1024,
  kIdcNop = 1025,
  kIdcData1 = 1027,
  kIdcData2 = 1028,
  kIdcData3 = 1029,
  kIdcData0 = 1030,
  kIdcUnitList = 1035,
  kIdcLabel = 1036,
  kIdcGuard = 1038,
  kIdcNoCount = 1054,
  kIdcStateList = 1057,
};

const platform::DialogTemplate& PlacementDialogTemplate();
intptr_t PlacementDlgProc(platform::Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t lparam);
void FillInitialStateList(platform::Dialog& dlg, int32_t unitId, int32_t state);
// Runs the placement dialog modally: 1 OK, 0 cancel or close, -1 when it cannot be shown.
intptr_t RunPlacementDialog();

// The parameter dialog and its four values.
struct ParameterDialogValues {
  int32_t id;
  float scale;
  int32_t offsetHeight;
  float offsetSpin;
};
extern ParameterDialogValues g_ParameterDialogValues;
const platform::DialogTemplate& ParameterDialogTemplate();
intptr_t ParameterDlgProc(platform::Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t lparam);

// A text read as a decimal integer the way the dialogs read it: blanks, a sign and the digits up
// to the first other character; no digits read 0; clamped to 32 bits.
int32_t LeadingInt(const char* text);
