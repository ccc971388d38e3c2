#pragma once
// The run folder the build lays out, and copies of it for tests. The build's run folder is also
// the player's: the settings, the save file, the replays and the placements the editor saves
// there are theirs (and the programs write their logs beside them), so a test reads a folder
// laid out as the build made it, never what the player left.
#include <string>

namespace vketest {

// The run folder: $VKE_RUN_DIR when set, else the build's "run".
std::string BuildRunDir();

// The build's own record of the sample replay it laid out: "vk_rep_NNN" (no extension) in the
// folder that holds the .rep and .txt the build laid out under that number.
struct SampleReplay {
  std::string number;    // "000" unless the player had that number first
  std::string rep, txt;  // host paths of the laid-out recording and its comment file
};
SampleReplay BuiltSampleReplay();

// Lays out in the existing folder `into` the run folder as the build made it: its folders as
// folders, the text files it copies from the project's data/ copied from there, every other file
// it made linked; the replay folder holds the sample replay alone (or nothing); no settings, save
// file or logs. What a test writes there stays there.
void LayOutRunFolder(const std::string& into, bool sampleReplay = true);

}  // namespace vketest
