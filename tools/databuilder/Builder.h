#pragma once
// The sample-data builder: makes every manifest entry, packs the two archives and lays out
// the run folder the programs start in.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/databuilder/Manifest.h"

namespace databuilder {

struct BuildOptions {
  std::string manifest;  // host path of the manifest
  std::string dataDir;   // the text sources (data/)
  std::string runDir;    // the run folder to lay out
  std::string stageDir;  // when not empty, every archive entry is also written here as a file
};

// The bytes of one entry: generated, or copied from the text sources ("copy:PATH").
bool MakeEntry(const EntrySpec& e, const std::string& dataDir, std::vector<uint8_t>& out, std::string& error);
// Stored entries (kind 1) for data the archive cannot shrink or that is read in pieces.
int ArchiveKind(const EntrySpec& e);

bool Build(const BuildOptions& options, std::ostream& log, std::string& error);

// "databuilder MANIFEST DATA_DIR RUN_DIR [STAGE_DIR]"; the exit code.
int RunBuilder(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace databuilder
