#pragma once
// The sample field: one terrain function over the 10 x 20 tile positions that the tile
// textures, the map objects of "map.dat" and the skies are drawn from.
#include <cstdint>
#include <vector>

#include "tools/databuilder/Model.h"
#include "tools/databuilder/Picture.h"

namespace databuilder {

enum class Ground { Sea, Shallows, Beach, Grass, Field, Forest, Rock, Snow };

// World x grows east, z north; tile (tx, tz) covers x tx*1000..+1000 and z -tz*1000-1000..-tz*1000.
float FieldHeight(float x, float z);
Ground GroundAt(float x, float z);

Picture TileTexture(int tileIndex, int size);  // tile index tx + 10 tz
Picture FlatGround(int size);
Model QuarterMesh(int quarter);

// Map object kinds (the archive holds mesh 100 + kind and textures 400 + kind, 600 + kind).
struct MapObject {
  int kind;
  Vec3 position, scale, rotation;
};
Model KindMesh(int kind);
Picture KindTexture(int kind, bool night);
std::vector<MapObject> FieldObjects();
std::vector<uint8_t> EncodeMapFile(const std::vector<MapObject>& objects);

// Sky dome picture for environment index n (centre = zenith, rim = horizon, top-left = below
// the horizon) and its field-information picture (first pixel = the haze colour).
Picture SkyPicture(int index, int size);
Picture FieldInfoPicture(int index);

}  // namespace databuilder
