#pragma once
// The frame routines of the parts that exist, registered with the frame step before the loop.

void RegisterGameParts();
