// Record sizes of the binary model file. The reader's size checks and the
// writer's output both come from these, so the two cannot disagree.
#pragma once
#include <cstddef>
#include <cstdint>

namespace gfx_layout {

constexpr char kBanner[] = "IX86 QuorvalEngine <****wenka****>";
constexpr uint8_t kVersion = 2;
constexpr size_t kHeaderBytes = 1 + sizeof kBanner - 1 + 1 + 1;  // length, banner, version, reserved

// Values per record.
constexpr size_t kFloatsPerVertex = 3;        // a position, and a normal from version 2 on
constexpr size_t kFloatsPerTexCoord = 2;
constexpr size_t kIndicesPerFace = 3;         // 16-bit
constexpr size_t kNormalFloatsPerFace = 3;    // one face normal, from version 2 on
constexpr size_t kLightmapValuesPerFace = 12; // four 32-bit values per corner
constexpr size_t kColourFloats = 12;          // ambient, diffuse, specular RGBA

// Bytes per record.
constexpr size_t vertexBytes(bool normals) { return kFloatsPerVertex * 4 * (normals ? 2 : 1); }
constexpr size_t kTexCoordBytes = kFloatsPerTexCoord * 4;
constexpr size_t faceBytes(bool normals) { return kIndicesPerFace * 2 + (normals ? kNormalFloatsPerFace * 4 : 0); }
constexpr size_t kLightmapFaceBytes = kLightmapValuesPerFace * 4;
// What a mesh and a part take before their arrays: mesh index, name length,
// vertex, texture coordinate and part counts; name length, face count,
// light-map flag and colours.
constexpr size_t kMeshFixedBytes = 4 + 1 + 4 + 4 + 4;
constexpr size_t kPartFixedBytes = 1 + 4 + 4 + kColourFloats * 4;

static_assert(kHeaderBytes == 37, "banner length byte, 34 characters, version, reserved");
static_assert(faceBytes(true) == 18 && faceBytes(false) == 6, "3 indices, then 3 face-normal floats");

}  // namespace gfx_layout
