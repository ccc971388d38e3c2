#pragma once
// The unit models of the sample package and the pictures that go with them.
#include <string>

#include "tools/databuilder/Model.h"
#include "tools/databuilder/Picture.h"

namespace databuilder {

// Unit shapes by name ("fighter", "attacker", "bandit", "bomber", "vtol", "tank", "truck",
// "ship", "aagun", "flak", "samsite", "office", "hangar", "radar", "hq", "aam", "agm", "bomb",
// "shell", "sam", "flakshell", "marker", "gear"); false for an unknown name.
bool UnitModel(const std::string& shape, Model& out);
// The unit's paint, laid out in the regions its model's texture coordinates point at.
Picture UnitTexture(const std::string& shape, int size);
// The unit's own mesh and paint for the briefing and the sortie screens, seen from the front right.
Picture UnitPicture(const std::string& shape, int w, int h);
// Top view outline for the HUD damage picture.
Picture UnitTopView(const std::string& shape, int size);

}  // namespace databuilder
