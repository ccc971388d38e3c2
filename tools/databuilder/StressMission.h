#pragma once
// Missions for the scale benchmark only: a field of placed units of the sample kinds fighting,
// at several sizes. Not part of the package; the run folder's bench\ folder holds them.
#include <string>

namespace databuilder {

// The sizes written: stressNNNN.vke with its placement and script.
constexpr int kStressSizes[] = {250, 1000, 2000};

// Writes the three missions into RUN_DIR/bench; false with the reason in error.
bool WriteStressMissions(const std::string& runDir, std::string& error);

}  // namespace databuilder
