#pragma once
// A unit's mesh drawn into a picture: the same faces and texture coordinates the game loads from
// the mesh file, painted with the unit's own texture, seen from one fixed direction.
#include "tools/databuilder/Model.h"
#include "tools/databuilder/Picture.h"

namespace databuilder {

struct ModelView {
  float yawDegrees = 30;    // from the unit's right side (+x) towards its nose (+z)
  float pitchDegrees = 20;  // above the unit
  int margin = 8;           // pixels kept clear at each edge
  float brightness = 1;     // scales the lit colour
};

// Fits the whole mesh into a w x h picture, orthographically, with a z-buffer and flat faces lit
// from above the viewer's shoulder. Pixels the mesh does not cover stay black.
Picture DrawModel(const Model& model, const Picture& texture, int w, int h, const ModelView& view = {});

}  // namespace databuilder
