#pragma once
// Names in the system's data are Windows-style: CP932 bytes, '\' separators, any letter case.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The host path (UTF-8, '/' separators) of a data name. Separators are mapped stepping over
// double-byte characters (a trail byte 0x5C is not a separator); where a component does not
// exist with that exact spelling, an existing entry that differs only in letter case is used.
// A component that matches nothing is kept as written, so new files can be created.
std::string MapPath(std::string_view name);

// True for a name from outside input that stays inside the game folder: not empty, not
// absolute (no leading separator, no drive letter) and without a ".." component.
bool IsConfinedName(std::string_view name);

// Case-insensitive wildcard match of one name against a pattern of '*' and '?'.
bool WildcardMatch(std::string_view pattern, std::string_view name);

struct FoundFile {
  std::string name;  // CP932, the file's name without its folder
  bool isDirectory = false;
};

// The entries of the pattern's folder whose names match its last component, in byte order of
// their names ("*.vkp", "replay\\vk_rep_*.rep"). "." and ".." are never listed.
std::vector<FoundFile> FindFiles(std::string_view pattern);

}  // namespace platform
