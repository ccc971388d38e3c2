#pragma once
// The sound effects, the looping themes and the radio voices of the sample content.
#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

// "se:N" (effect slot N), "music:NAME" (title, briefing, mission), "voice:SEED:SECONDS".
bool GenerateSound(const std::vector<std::string>& args, std::vector<uint8_t>& out, std::string& error);

}  // namespace databuilder
