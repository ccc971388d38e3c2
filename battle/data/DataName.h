#pragma once
// Checks and helpers for the file names that package, mission, placement and replay files give.
#include <cstddef>

// True for a name the game may open or write: empty (no file) or relative to the game folder
// without a ".." component. Any other name is refused with a log line.
bool AcceptDataName(const char* name);

// The length of the folder part of a Windows-style name: up to and including its last '\',
// '/' or ':', stepping over double-byte characters (whose trail byte may be a backslash).
size_t FolderPartLength(const char* name);
