#pragma once
// The match rules the server hands to every player: the package hash of the chosen package
// file and the keys of a mission main file that clients need.
#include <cstdint>
#include <string>

#include "engine/session/SessionProtocol.h"

void PackageHashReset();
// XORs the hash of the package file and of every file it includes into the accumulator.
void PackageHashFile(const char* path);
uint32_t PackageHashValue();

// 0 for an empty path (nothing changed) and after reading; -1 when the file cannot be opened
// or lies outside the server's folder (the cleared fields stay cleared).
int ReadMissionMainFile(const char* path, SessionSettings* rules);

// A path in the callers' form as the operator reads it: with the host's separators.
std::string DisplayPath(const std::string& callerPath);

// The server's folder as a full path in the callers' form, with a trailing '\': the folder of
// the program's executable. Tests put another in its place.
const std::string& ServerFolder();
void SetServerFolder(const std::string& callerPath);
