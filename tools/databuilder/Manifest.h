#pragma once
// The manifest beside the builder: one line per archive entry or run-folder file.
//
//   WHERE  ID  NAME  FORMAT  SIZE  GENERATOR  USE...
//
// WHERE is "game" (vke3.dpd), "viewer" (data.dpd), "file" (a file of the run folder) or "both"
// (an entry of vke3.dpd and a file of the same name, for names the package gives). ID is the
// entry id, or "-" for entries found by name only (the builder numbers them from 20000 on, in
// manifest order). NAME is the entry name or the run-folder path with '\' separators, in UTF-8
// (stored as CP932). FORMAT is bmp, jpg, x, wav, dat or txt; SIZE is WIDTHxHEIGHT for pictures
// and "-" otherwise. USE says who reads it. Lines beginning with '#' and blank lines are skipped.
#include <cstdint>
#include <string>
#include <vector>

namespace databuilder {

struct EntrySpec {
  std::string where;
  int id = 0;        // 0 for a file of the run folder
  std::string name;  // CP932
  std::string format;
  int width = 0, height = 0;
  std::string generator;
  std::string use;
  int line = 0;
};

constexpr int kFirstNamedId = 20000;

bool ParseManifest(const std::string& text, std::vector<EntrySpec>& out, std::string& error);
bool LoadManifest(const std::string& hostPath, std::vector<EntrySpec>& out, std::string& error);

bool InGameArchive(const EntrySpec& e);
bool InViewerArchive(const EntrySpec& e);
bool InRunFolder(const EntrySpec& e);
// The host path below the run folder for a run-folder name ('\' becomes '/', CP932 to UTF-8).
std::string RunFolderPath(const EntrySpec& e);

}  // namespace databuilder
