#pragma once
// The matrix the Transform dialog bakes into the mesh.
#include "platform/math/Math.h"

// Rotation (degrees about x, y, z) first, then the move, then the scale, so the move is
// scaled too.
platform::Matrix BuildViewerTransform(const platform::Vector3& scale, const platform::Vector3& move,
                                      const platform::Vector3& rotationDegrees);

// A number as the dialog reads its fields: leading blanks skipped, as far as the text forms
// a decimal number, 0 when it forms none.
float ParseViewerNumber(const char* text);
