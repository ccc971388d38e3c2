#pragma once
// CD-audio playback by track. This machine class has no CD drive, so the device never opens:
// every call reports failure and callers take their failure paths.
#include <cstdint>

namespace platform {

// A device id, or 0 when there is no CD-audio device.
uint32_t CdAudioOpen();
void CdAudioClose(uint32_t device);
// Switches positions to tracks, minutes, seconds and frames.
bool CdAudioSetTrackTimeFormat(uint32_t device);
// Length of a track as minutes, seconds and frames.
bool CdAudioTrackLength(uint32_t device, int32_t track, int32_t* minutes, int32_t* seconds, int32_t* frames);
// Plays from the start of the track to its end.
bool CdAudioPlayTrack(uint32_t device, int32_t track);
void CdAudioStop(uint32_t device);

}  // namespace platform
