#pragma once
// The modal "Transform" dialog (template 130): a scale, a move and a rotation to bake into
// the loaded meshes.
#include <cstdint>

#include "platform/math/Math.h"
#include "platform/ui/Dialog.h"

// Edits 1000 to 1002 scale, 1003 to 1005 move, 1006 to 1008 rotation in degrees.
constexpr int kIdTransformFirst = 1000;
constexpr int kTransformFields = 9;

extern const platform::DialogTemplate kTransformDialog;

// The dialog's user data is the matrix that OK fills.
intptr_t TransformDlgProc(platform::Dialog& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Runs the dialog modally: 1 with the matrix when OK was pressed; 0 when it was cancelled or
// closed, -1 when it could not be shown (the matrix is then untouched).
intptr_t RunTransformDialog(platform::Matrix* matrix);
