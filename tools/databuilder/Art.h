#pragma once
// The pictures, meshes and sounds of the sample content, each made by one named generator.
// A generator name may carry arguments after ':' ("window:4", "tile:23", "se:12").
#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

struct EntrySpec;

// Makes the bytes of one manifest entry; false with a message for an unknown generator or a
// size the generator cannot draw.
bool GenerateEntry(const EntrySpec& spec, std::vector<uint8_t>& out, std::string& error);

}  // namespace databuilder
