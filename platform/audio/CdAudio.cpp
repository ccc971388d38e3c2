/*
 * Stubs for a machine without CD audio: opening yields id 0, the bool calls return false, outputs
 * stay unwritten.
 */
#include "platform/audio/CdAudio.h"

namespace platform {

uint32_t CdAudioOpen() { return 0; }
void CdAudioClose(uint32_t) {}
bool CdAudioSetTrackTimeFormat(uint32_t) { return false; }
bool CdAudioTrackLength(uint32_t, int32_t, int32_t*, int32_t*, int32_t*) { return false; }
bool CdAudioPlayTrack(uint32_t, int32_t) { return false; }
void CdAudioStop(uint32_t) {}

}  // namespace platform
