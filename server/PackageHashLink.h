#pragma once
// The package hash as the game computes it, from the reader the game and the server share.
#include <cstdint>

uint32_t HashPackageFileShared(const char* path);
