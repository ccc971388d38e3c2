#pragma once
// The mesh service for files that also see the graphics device: both define the vertex format
// bits under the same names, so the mesh service's copies are renamed while it is included.
#define kFvfXyz kMeshFvfXyz
#define kFvfNormal kMeshFvfNormal
#define kFvfDiffuse kMeshFvfDiffuse
#define kFvfTex1 kMeshFvfTex1
#define kFvfMeshVertex kMeshFvfMeshVertex
#define kFvfPositionTex kMeshFvfPositionTex
#include "platform/mesh/Mesh.h"
#include "platform/mesh/ProgressiveMesh.h"
#include "platform/mesh/XFileReader.h"
#include "platform/mesh/XFileWriter.h"
#undef kFvfXyz
#undef kFvfNormal
#undef kFvfDiffuse
#undef kFvfTex1
#undef kFvfMeshVertex
#undef kFvfPositionTex
