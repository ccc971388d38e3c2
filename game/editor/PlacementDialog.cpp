/*
 * Builds two modal dialogs and moves their values between the edit controls and two global
 * records, which keep the last values for the next opening. The placement dialog fills its
 * controls from g_PlacementDialogRecord on init, then writes radio, unit and state choices into it
 * as they happen and the remaining boxes only on OK. Unit and state rows are matched by their
 * text, and a shared busy flag in g_Editor makes the handler ignore commands while it fills
 * controls itself. The parameter dialog is simpler: its record changes only on OK.
 */
#include "game/editor/PlacementDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/data/PackageDefs.h"
#include "game/editor/Editor.h"

using platform::ControlKind;
using platform::Dialog;

// Values follow the field order of the struct, so the dialog first opens on unit 1 with everything
// else at 0.
PlacementDialogRecord g_PlacementDialogRecord = {0, 0, 1, 0, 0, 0, 0, {0, 0, 0, 0}};
ParameterDialogValues g_ParameterDialogValues = {100, 1.0f, 0, 0.0f};

// Stops at the first character that is not a digit, which lets the state rows double as numbers:
// "102:増援" gives 102, while "---" takes one minus sign, finds no digit and gives 0.
int32_t LeadingInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Capping inside the loop keeps a long run of digits from overflowing 64 bits. The cap is
    // 2147483648, one above INT32_MAX, so that the most negative value stays reachable:
    // "-9999999999" ends as -2147483648, whereas the positive form is cut to 2147483647 below.
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// Built once on the first call and then shared. Labels carry id -1 because the handler never
// addresses them; each control that is read or written has its own id. Both lists are sorted, so a
// row number says nothing about the order of adding or the index in the unit table.
const platform::DialogTemplate& PlacementDialogTemplate() {
  static const platform::DialogTemplate t{
      "敵設置エディタ",
      "ＭＳ Ｐゴシック",
      9,
      223,
      175,
      {
          {1, ControlKind::DefaultButton, 166, 7, 50, 14, "OK", 0},
          {2, ControlKind::Button, 166, 24, 50, 14, "ｷｬﾝｾﾙ", 0},
          {-1, ControlKind::Static, 7, 7, 18, 8, "Group", 0},
          {kIdcGroup, ControlKind::Edit, 7, 17, 40, 14, "", 0},
          {-1, ControlKind::Static, 94, 7, 15, 8, "機体", 0},
          {kIdcUnitList, ControlKind::ListBox, 52, 18, 96, 150, "", platform::kCtlSorted},
          {-1, ControlKind::GroupBox, 7, 34, 43, 103, "Static", 0},
          {kIdcNop, ControlKind::RadioButton, 10, 43, 29, 10, "NOP", platform::kCtlGroup},
          {kIdcTarget, ControlKind::RadioButton, 10, 56, 35, 10, "Target", 0},
          {kIdcObject, ControlKind::RadioButton, 10, 69, 35, 10, "Object", 0},
          {kIdcFriend, ControlKind::RadioButton, 10, 82, 34, 10, "Friend", 0},
          {kIdcGuard, ControlKind::RadioButton, 10, 95, 33, 10, "Guard", 0},
          {kIdcNoCount, ControlKind::RadioButton, 10, 108, 35, 10, "NoCount", 0},
          {-1, ControlKind::Static, 155, 42, 28, 8, "初期状態", 0},
          {kIdcData0, ControlKind::Edit, 190, 40, 26, 13, "", 0},
          {kIdcStateList, ControlKind::ListBox, 155, 53, 61, 61, "", platform::kCtlSorted},
          {-1, ControlKind::Static, 156, 117, 20, 8, "LEVEL", 0},
          {kIdcLevel, ControlKind::Edit, 155, 127, 23, 13, "", 0},
          {-1, ControlKind::Static, 182, 117, 34, 8, "拡張データ", 0},
          {kIdcData1, ControlKind::Edit, 191, 127, 25, 13, "", 0},
          {kIdcData2, ControlKind::Edit, 191, 141, 25, 13, "", 0},
          {kIdcData3, ControlKind::Edit, 191, 155, 25, 13, "", 0},
          {-1, ControlKind::Static, 159, 145, 15, 8, "高度", 0},
          {kIdcHeight, ControlKind::Edit, 155, 155, 23, 13, "", 0},
          {-1, ControlKind::Static, 7, 145, 16, 8, "Label", 0},
          {kIdcLabel, ControlKind::Edit, 7, 155, 32, 13, "", 0},
      }};
  return t;
}

namespace {

const int kFlagButtons[6] = {kIdcNop, kIdcTarget, kIdcObject, kIdcFriend, kIdcGuard, kIdcNoCount};

// Checks one button and clears the other five, so the group shows a single choice. An id outside
// kFlagButtons would clear all six.
void CheckFlag(Dialog& dlg, int id) {
  for (int b : kFlagButtons) dlg.CheckItem(b, b == id);
}

std::string Text(const Dialog& dlg, int id) { return dlg.ItemText(id); }
int32_t ReadInt(const Dialog& dlg, int id) { return LeadingInt(Text(dlg, id).c_str()); }

// Decides which units the list offers: named ones without the weapon or unlisted attribute. The
// index is not checked here, so callers must stay within kUnitDefinitionCount. Filling the list
// and looking a name up must both use this test, or a hidden unit sharing a name could be picked.
bool Listed(int32_t i) {
  const UnitDefinition& d = g_UnitDefinitions[i];
  return d.name[0] && !(d.attributeBits & (kUnitAttrWeapon | kUnitAttrUnlisted));
}

void SetInt(Dialog& dlg, int id, int32_t v) {
  // The longest value, -2147483648, needs 12 bytes with its terminator.
  char s[16];
  std::snprintf(s, sizeof s, "%d", v);
  dlg.SetItemText(id, s);
}

}  // namespace

// Rebuilds the state rows for the unit's kind and selects the one whose number equals state. An id
// outside the table leaves just the "---" row. Callers set dialogBusy around this so that changes
// to the list are not handled as user choices.
void FillInitialStateList(Dialog& dlg, int32_t unitId, int32_t state) {
  dlg.ListReset(kIdcStateList);
  dlg.ListAdd(kIdcStateList, "---:右上BOXで指定");
  if (unitId >= 0 && unitId < kUnitDefinitionCount) {
    const UnitDefinition& d = g_UnitDefinitions[unitId];
    // Type 14 is tested before the attributes, so such a unit gets its own two rows even if it
    // also has the ground or aircraft bit.
    if (d.typeCode == 14) {
      dlg.ListAdd(kIdcStateList, "000:航行（標準）");
      dlg.ListAdd(kIdcStateList, "001:静止");
    } else if (d.attributeBits & kUnitAttrGround) {
      dlg.ListAdd(kIdcStateList, "000:静止（標準）");
      if (d.typeCode == 15 || d.typeCode == 19) dlg.ListAdd(kIdcStateList, "100:走行");
    } else if (d.attributeBits & kUnitAttrAircraft) {
      dlg.ListAdd(kIdcStateList, "000:警戒（標準）");
      dlg.ListAdd(kIdcStateList, "100:離陸");
      dlg.ListAdd(kIdcStateList, "102:増援");
    }
  }
  int selected = -1;
  for (int row = 0; row < dlg.ListCount(kIdcStateList); ++row) {
    std::string text = dlg.ListText(kIdcStateList, row);
    if (text.empty()) break;
    // The last matching row wins. This matters for state 0, because "---" also reads as 0: a "000"
    // row placed after it takes the selection. A state without a row, such as 5, falls back to row
    // 0.
    if (LeadingInt(text.substr(0, 3).c_str()) == state) selected = row;
  }
  dlg.ListSetSel(kIdcStateList, selected >= 0 ? selected : 0);
}

intptr_t PlacementDlgProc(Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t) {
  PlacementDialogRecord& r = g_PlacementDialogRecord;
  switch (message) {
    case platform::kDlgInit: {
      // Commands arriving while the controls are being filled would otherwise write half-filled
      // boxes back into the record.
      g_Editor.dialogBusy = 1;
      int flagButton = kIdcNop;
      // The lowest-listed tests lose: a flag of 3 shows Object, since bit 1 is tested before bit
      // 2. Showing it does not alter r.flag, which keeps its bits until a radio button is used.
      if (r.flag & 1)
        flagButton = kIdcObject;
      else if (r.flag & 2)
        flagButton = kIdcTarget;
      else if (r.flag & 4)
        flagButton = kIdcFriend;
      else if (r.flag & 16)
        flagButton = kIdcGuard;
      else if (r.flag & 32)
        flagButton = kIdcNoCount;
      CheckFlag(dlg, flagButton);
      for (int32_t i = 0; i < kUnitDefinitionCount; ++i)
        if (Listed(i)) dlg.ListAdd(kIdcUnitList, g_UnitDefinitions[i].name);
      // The range check protects the table lookup. A unit that is not listed matches no row, so
      // nothing is selected for it here.
      if (r.unitId >= 0 && r.unitId < kUnitDefinitionCount) {
        for (int row = 0; row < dlg.ListCount(kIdcUnitList); ++row)
          if (dlg.ListText(kIdcUnitList, row) == g_UnitDefinitions[r.unitId].name) dlg.ListSetSel(kIdcUnitList, row);
      }
      SetInt(dlg, kIdcLabel, r.label);
      SetInt(dlg, kIdcLevel, r.level);
      SetInt(dlg, kIdcGroup, r.group);
      SetInt(dlg, kIdcHeight, r.height);
      SetInt(dlg, kIdcData0, r.data[0]);
      SetInt(dlg, kIdcData1, r.data[1]);
      SetInt(dlg, kIdcData2, r.data[2]);
      SetInt(dlg, kIdcData3, r.data[3]);
      FillInitialStateList(dlg, r.unitId, r.data[0]);
      g_Editor.dialogBusy = 0;
      return 1;
    }
    case platform::kDlgCommand: {
      if (g_Editor.dialogBusy) return 0;
      const int id = platform::CommandId(wparam);
      const uint32_t code = platform::CommandCode(wparam);
      switch (id) {
        case 1: {
          // Without a selection the record keeps its unit.
          const int sel = dlg.ListSel(kIdcUnitList);
          if (sel >= 0) {
            const std::string name = dlg.ListText(kIdcUnitList, sel);
            // The row's name is turned back into a table index. If several listed units share the
            // name, the highest index is kept.
            for (int32_t i = 0; i < kUnitDefinitionCount; ++i)
              if (Listed(i) && name == g_UnitDefinitions[i].name) r.unitId = i;
          }
          // The flag is absent here because the radio cases have already stored it.
          r.label = ReadInt(dlg, kIdcLabel);
          r.level = ReadInt(dlg, kIdcLevel);
          r.group = ReadInt(dlg, kIdcGroup);
          r.height = ReadInt(dlg, kIdcHeight);
          r.data[0] = ReadInt(dlg, kIdcData0);
          r.data[1] = ReadInt(dlg, kIdcData1);
          r.data[2] = ReadInt(dlg, kIdcData2);
          r.data[3] = ReadInt(dlg, kIdcData3);
          dlg.End(1);
          return 1;
        }
        case 2:
          dlg.End(0);
          return 1;
        // Each radio button replaces the whole flag with a single bit, or 0 for NOP, at once and
        // without waiting for OK.
        case kIdcTarget: r.flag = 2; return 1;
        case kIdcObject: r.flag = 1; return 1;
        case kIdcFriend: r.flag = 4; return 1;
        case kIdcNop: r.flag = 0; return 1;
        case kIdcGuard: r.flag = 16; return 1;
        case kIdcNoCount: r.flag = 32; return 1;
        case kIdcData0:
          // Kept current while typing, because picking a unit passes data[0] on to select the
          // matching state row.
          r.data[0] = ReadInt(dlg, kIdcData0);
          return 1;
        case kIdcUnitList: {
          if (code != platform::kNotifySelChange) return 1;
          const int sel = dlg.ListSel(kIdcUnitList);
          if (sel < 0) return 1;
          const std::string name = dlg.ListText(kIdcUnitList, sel);
          for (int32_t i = 0; i < kUnitDefinitionCount; ++i) {
            if (!Listed(i) || name != g_UnitDefinitions[i].name) continue;
            // State numbers depend on the kind of unit: 100 is 走行 for types 15 and 19 but 離陸 for
            // aircraft. A different unit therefore starts with all four data values at 0, while
            // choosing the same unit again keeps them.
            if (i != r.unitId) {
              for (int32_t& d : r.data) d = 0;
              for (int e : {kIdcData0, kIdcData1, kIdcData2, kIdcData3}) dlg.SetItemText(e, "0");
            }
            r.unitId = i;
          }
          g_Editor.dialogBusy = 1;
          FillInitialStateList(dlg, r.unitId, r.data[0]);
          g_Editor.dialogBusy = 0;
          return 1;
        }
        case kIdcStateList: {
          if (code != platform::kNotifySelChange) return 1;
          const std::string text = dlg.ListText(kIdcStateList, dlg.ListSel(kIdcStateList));
          // The "---" row starts with a minus sign and is passed over, leaving the number in the
          // box as it was.
          if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
            g_Editor.dialogBusy = 1;
            // The whole row goes into the box, not just its number. OK still reads it correctly,
            // since "100:離陸" stops at the colon and gives 100.
            dlg.SetItemText(kIdcData0, text);
            g_Editor.dialogBusy = 0;
            r.data[0] = LeadingInt(text.c_str());
          }
          return 1;
        }
        default:
          return 0;
      }
    }
    case platform::kDlgDestroy:
      dlg.End(0);
      return 0;
    default:
      return 0;
  }
}

// The record must hold the wanted starting values before this call, as init copies them into the
// controls; the result is the value the handler passed to End.
intptr_t RunPlacementDialog() { return platform::RunDialog(PlacementDialogTemplate(), PlacementDlgProc); }

const platform::DialogTemplate& ParameterDialogTemplate() {
  static const platform::DialogTemplate t{"[指定]のパラメータ設定",
                                          "ＭＳ Ｐゴシック",
                                          9,
                                          155,
                                          95,
                                          {
                                              {1, ControlKind::DefaultButton, 98, 7, 50, 14, "OK", 0},
                                              {2, ControlKind::Button, 98, 23, 50, 14, "ｷｬﾝｾﾙ", 0},
                                              {-1, ControlKind::Static, 7, 9, 30, 8, "ID:", 0},
                                              {1011, ControlKind::Edit, 40, 7, 50, 13, "", 0},
                                              {-1, ControlKind::Static, 7, 27, 30, 8, "倍率", 0},
                                              {1012, ControlKind::Edit, 40, 25, 50, 13, "", 0},
                                              {-1, ControlKind::Static, 7, 45, 60, 8, "オフセット高さ", 0},
                                              {1015, ControlKind::Edit, 70, 43, 50, 13, "", 0},
                                              {-1, ControlKind::Static, 7, 63, 70, 8, "オフセットスピン角", 0},
                                              {1016, ControlKind::Edit, 80, 61, 50, 13, "", 0},
                                          }};
  return t;
}

// Nothing is stored while the user types, so cancelling leaves all four values untouched.
intptr_t ParameterDlgProc(Dialog& dlg, uint32_t message, uintptr_t wparam, intptr_t) {
  ParameterDialogValues& v = g_ParameterDialogValues;
  switch (message) {
    case platform::kDlgInit: {
      char s[64];
      std::snprintf(s, sizeof s, "%d", v.id);
      dlg.SetItemText(1011, s);
      // Six decimals are shown, so 1.0 appears as "1.000000" and finer digits are lost once OK
      // reads the text back. Even the largest float takes under 50 characters, which fits the
      // buffer.
      std::snprintf(s, sizeof s, "%f", v.scale);
      dlg.SetItemText(1012, s);
      std::snprintf(s, sizeof s, "%d", v.offsetHeight);
      dlg.SetItemText(1015, s);
      std::snprintf(s, sizeof s, "%f", v.offsetSpin);
      dlg.SetItemText(1016, s);
      return 1;
    }
    case platform::kDlgCommand:
      switch (platform::CommandId(wparam)) {
        case 1:
          v.id = LeadingInt(dlg.ItemText(1011).c_str());
          // Text that does not start with a number gives 0 here, just as LeadingInt does for the
          // integer boxes.
          v.scale = std::strtof(dlg.ItemText(1012).c_str(), nullptr);
          v.offsetHeight = LeadingInt(dlg.ItemText(1015).c_str());
          v.offsetSpin = std::strtof(dlg.ItemText(1016).c_str(), nullptr);
          dlg.End(1);
          return 1;
        case 2:
          dlg.End(0);
          return 1;
        default:
          return 0;
      }
    case platform::kDlgDestroy:
      dlg.End(0);
      return 0;
    default:
      return 0;
  }
}
