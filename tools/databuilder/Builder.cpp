/*
 * Turns a manifest into a run folder of loose files and two archives. Build makes the bytes of all
 * entries on several threads, then walks them in manifest order, adding each to an archive list,
 * the run folder or both. With a staging folder it also keeps copies of the archived entries and a
 * record of hashes, which lets the next build tell its own files from ones changed since. The
 * archives are written last, and RunBuilder maps the outcome to an exit code.
 */
#include "tools/databuilder/Builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <thread>

#include "platform/system/Encoding.h"
#include "platform/system/File.h"
#include "tools/databuilder/Art.h"
#include "tools/dpdtool/DpdPack.h"

namespace databuilder {
namespace {

// Makes missing parents first, from the top down. An empty path counts as present, and the parent
// != hostPath test ends the recursion at a root. The second IsDirectory accepts a folder that
// something else made in the meantime.
bool MakeFolders(const std::string& hostPath) {
  if (hostPath.empty() || platform::IsDirectory(hostPath)) return true;
  std::string parent = platform::DirName(hostPath);
  if (!parent.empty() && parent != hostPath && !MakeFolders(parent)) return false;
  return platform::MakeDirectory(hostPath) || platform::IsDirectory(hostPath);
}

// Writes only when the bytes differ, so an unchanged run folder keeps its files untouched.
bool WriteIfChanged(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> old;
  if (platform::ReadFileBytes(hostPath, old) && old == bytes) return true;
  return MakeFolders(platform::DirName(hostPath)) && platform::WriteFileReplacing(hostPath, bytes.data(), bytes.size());
}

std::string Join(const std::string& dir, const std::string& rel) { return dir.empty() ? rel : dir + "/" + rel; }

// 64-bit FNV-1a, with the product wrapping at 64 bits. The results are stored between builds, so
// changing the function would make files the builder wrote look changed by the player.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// What the builder last wrote into the run folder, by path: a file that differs from it was
// made or changed there since (a placement saved by the editor), and is the player's.
using WrittenFiles = std::map<std::string, uint64_t>;

// Empty without a staging folder: no record is then read or saved, and Build overwrites run folder
// files that differ.
std::string WrittenRecordPath(const BuildOptions& o) {
  return o.stageDir.empty() ? "" : Join(o.stageDir, "run-folder-files.txt");
}

bool LoadWritten(const std::string& path, WrittenFiles& out) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !platform::ReadFileBytes(path, bytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t space = line.find(' ');
    // The hash is exactly 16 digits, so a line whose first space is elsewhere is skipped. Later
    // spaces belong to the path.
    if (space != 16) continue;
    out[line.substr(space + 1)] = std::strtoull(line.substr(0, space).c_str(), nullptr, 16);
  }
  return true;
}

bool SaveWritten(const std::string& path, const WrittenFiles& files) {
  std::string text;
  char hash[32];
  for (const auto& [rel, h] : files) {
    // Zero padding keeps the hash at the 16 digits LoadWritten expects.
    std::snprintf(hash, sizeof hash, "%016llx ", static_cast<unsigned long long>(h));
    text += hash + rel + "\n";
  }
  return MakeFolders(platform::DirName(path)) && platform::WriteFileReplacing(path, text.data(), text.size());
}

}  // namespace

int ArchiveKind(const EntrySpec& e) { return e.format == "wav" || e.format == "jpg" ? 1 : 2; }

bool MakeEntry(const EntrySpec& e, const std::string& dataDir, std::vector<uint8_t>& out, std::string& error) {
  // Matches only at the start of the name; "copy:a/b.wav" with the data folder "assets" reads
  // "assets/a/b.wav".
  if (e.generator.rfind("copy:", 0) == 0) {
    std::string path = Join(dataDir, e.generator.substr(5));
    if (!platform::ReadFileBytes(path, out)) {
      error = "line " + std::to_string(e.line) + ": cannot read " + path;
      return false;
    }
    return true;
  }
  return GenerateEntry(e, out, error);
}

bool Build(const BuildOptions& o, std::ostream& log, std::string& error) {
  std::vector<EntrySpec> specs;
  if (!LoadManifest(o.manifest, specs, error)) return false;
  // Entries do not depend on each other, so they are made on several threads; the results
  // are used in manifest order, so the output does not depend on the thread count.
  std::vector<std::vector<uint8_t>> made(specs.size());
  std::vector<std::string> errors(specs.size());
  // Not vector<bool>, which packs several flags into one word: threads setting neighbouring flags
  // would then race.
  std::vector<char> ok(specs.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic counter gives each index to one thread, which writes only that index's slots, so
    // no lock is needed.
    for (size_t i = next++; i < specs.size(); i = next++) ok[i] = MakeEntry(specs[i], o.dataDir, made[i], errors[i]);
  };
  // hardware_concurrency may return 0, which the clamp raises to 1. The calling thread works too,
  // so 8 threads means 7 in the pool.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  std::vector<dpdpack::Entry> game, viewer;
  std::set<std::string> files;
  // Without a record of an earlier build (a fresh or an old run folder) every file is laid out
  // as made.
  const std::string writtenPath = WrittenRecordPath(o);
  WrittenFiles written;
  const bool haveRecord = LoadWritten(writtenPath, written);
  for (size_t i = 0; i < specs.size(); ++i) {
    const EntrySpec& e = specs[i];
    if (!ok[i]) {
      error = errors[i];
      return false;
    }
    std::vector<uint8_t> bytes = std::move(made[i]);
    if (InGameArchive(e) || InViewerArchive(e)) {
      dpdpack::Entry entry;
      entry.id = e.id;
      entry.kind = ArchiveKind(e);
      entry.name = e.name;
      entry.data = bytes;
      (InGameArchive(e) ? game : viewer).push_back(entry);
      if (!o.stageDir.empty() &&
          !WriteIfChanged(Join(o.stageDir, (InGameArchive(e) ? "vke3/" : "data/") + RunFolderPath(e)), bytes)) {
        error = "cannot write the staging copy of line " + std::to_string(e.line);
        return false;
      }
    }
    if (InRunFolder(e)) {
      std::string rel = RunFolderPath(e);
      if (!files.insert(rel).second) {
        error = "line " + std::to_string(e.line) + ": " + rel + " is named twice";
        return false;
      }
      const std::string host = Join(o.runDir, rel);
      std::vector<uint8_t> old;
      // Suppose the last build wrote A and this one makes B. If the disk still holds A, its hash
      // matches the record and B replaces it; if it holds C, it is kept. Skipping the rest of the
      // loop leaves the old hash in the record, so C stays protected next time. A deleted file
      // cannot be read and is written again.
      if (haveRecord && platform::ReadFileBytes(host, old) && old != bytes) {
        auto it = written.find(rel);
        if (it == written.end() || it->second != Fnv1a(old)) {
          log << "kept " << rel << ": changed in the run folder since the build wrote it\n";
          continue;
        }
      }
      if (!WriteIfChanged(host, bytes)) {
        error = "cannot write " + host;
        return false;
      }
      written[rel] = Fnv1a(bytes);
    }
  }
  if (!writtenPath.empty() && !SaveWritten(writtenPath, written)) {
    error = "cannot write " + writtenPath;
    return false;
  }
  if (!MakeFolders(o.runDir)) {
    error = "cannot make " + o.runDir;
    return false;
  }
  // The replay folder starts empty; the battle's result screen writes into it.
  if (!MakeFolders(Join(o.runDir, "replay")) || !MakeFolders(Join(o.runDir, "edit"))) {
    error = "cannot make the replay and edit folders";
    return false;
  }
  std::string packError;
  if (!dpdpack::WriteArchive(Join(o.runDir, "vke3.dpd"), game, packError) ||
      !dpdpack::WriteArchive(Join(o.runDir, "data.dpd"), viewer, packError)) {
    error = packError;
    return false;
  }
  log << "vke3.dpd: " << game.size() << " entries; data.dpd: " << viewer.size() << " entries; " << files.size()
      << " files\n";
  return true;
}

int RunBuilder(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc < 4 || argc > 5) {
    err << "usage: databuilder MANIFEST DATA_DIR RUN_DIR [STAGE_DIR]\n";
    return 2;
  }
  // Filled by position, so the arguments must follow the field order of BuildOptions.
  BuildOptions o{argv[1], argv[2], argv[3], argc == 5 ? argv[4] : ""};
  std::string error;
  if (!Build(o, out, error)) {
    err << "databuilder: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace databuilder
