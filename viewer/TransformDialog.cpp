#include "viewer/TransformDialog.h"

#include "viewer/TransformMatrix.h"
#include "viewer/ViewerState.h"

using platform::ControlKind;

namespace {

platform::DialogTemplate MakeTemplate() {
  platform::DialogTemplate t;
  t.caption = "Transform";
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 9;
  t.width = 193;
  t.height = 93;
  t.controls = {
      {platform::kIdDialogOk, ControlKind::DefaultButton, 88, 72, 41, 14, "OK", 0},
      {platform::kIdDialogCancel, ControlKind::Button, 137, 72, 42, 14, "ｷｬﾝｾﾙ", 0},
      // Our dialog font is wider than the one the layout was made for: the labels get room for
      // their text on one line and the fields move right by as much.
      {-1, ControlKind::Static, 10, 10, 76, 8, "Scale(x,y,z)", 0},
      {-1, ControlKind::Static, 11, 29, 76, 8, "Move(x,y,z)", 0},
      {-1, ControlKind::Static, 11, 49, 76, 8, "Rotato(Rx, Ry, Rz)", 0},
  };
  const int rows[3] = {7, 27, 46};
  const int columns[3] = {91, 123, 155};
  for (int i = 0; i < kTransformFields; ++i)
    t.controls.push_back({kIdTransformFirst + i, ControlKind::Edit, columns[i % 3], rows[i / 3], 31, 14, "", 0});
  return t;
}

}  // namespace

const platform::DialogTemplate kTransformDialog = MakeTemplate();

intptr_t TransformDlgProc(platform::Dialog& dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  ViewerState& s = g_ViewerState;
  switch (message) {
    case platform::kDlgInit:
      // Filling the edits notifies changes; the flag keeps them from being taken as commands.
      s.dialogInitialising = 1;
      for (int i = 0; i < kTransformFields; ++i) dialog.SetItemText(kIdTransformFirst + i, i < 3 ? "1.0000" : "0.0000");
      s.dialogInitialising = 0;
      return 1;
    case platform::kDlgCommand: {
      if (s.dialogInitialising) return 0;
      int id = platform::CommandId(wParam);
      if (id == platform::kIdDialogOk) {
        dialog.End(1);
        float v[kTransformFields];
        for (int i = 0; i < kTransformFields; ++i) {
          char text[256];
          dialog.GetItemText(kIdTransformFirst + i, text, sizeof text);
          v[i] = ParseViewerNumber(text);
        }
        if (auto* out = static_cast<platform::Matrix*>(dialog.UserData()))
          *out = BuildViewerTransform({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]});
      } else if (id == platform::kIdDialogCancel) {
        dialog.End(0);
      }
      return 0;
    }
    case platform::kDlgDestroy:
      dialog.End(0);  // no effect once OK or cancel ended it
      return 0;
    default: return 0;
  }
}

intptr_t RunTransformDialog(platform::Matrix* matrix) {
  platform::Matrix result;
  intptr_t r = platform::RunDialog(
      kTransformDialog,
      [&result](platform::Dialog& d, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == platform::kDlgInit) d.SetUserData(&result);
        return TransformDlgProc(d, message, wParam, lParam);
      },
      0);
  if (r == 1 && matrix) *matrix = result;
  return r;
}
