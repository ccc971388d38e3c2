#include "engine/map/Map.h"

// Drawing goes through the graphics device; until the map's records draw, there is nothing to
// send it.
void CMap::Draw() {}
