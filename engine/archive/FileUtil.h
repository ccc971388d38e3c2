#pragma once
// Whole-file reads and the 32-bit file CRC from which the package hash is built.
#include <cstddef>
#include <cstdint>

// Reads the file into a new zero-filled block with one NUL byte after the data (not counted),
// so text parsers can stop at it. Returns the byte count and stores the block in *out; 0 on
// failure or for an empty file, with *out left unset. The caller frees the block with
// FreeWholeFile.
int32_t ReadWholeFile(void** out, const char* path);
void FreeWholeFile(void* block);

// The remainder of the file's bits divided by x^32 + 0x04C11DB7, first byte's top bit highest,
// with no reflection and no final XOR. 0 when the file cannot be opened.
uint32_t ComputeFileCrc(const char* path);
// The same over bytes in memory.
uint32_t ComputeCrc(const void* data, size_t size, uint32_t r = 0);
