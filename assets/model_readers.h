// Model file readers. Each fills an object's meshes from one file and returns
// 1, or 0 when the file is not a valid model of its format (the object is then
// left without meshes so the next format can be tried).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ModelData;

// Memory bound of every reader: this many bytes per byte of the file, plus a constant.
constexpr uint64_t kModelMemoryPerFileByte = 16;
constexpr uint64_t kModelMemoryBase = uint64_t(16) << 20;

int loadGfxModel(ModelData* o, const char* path);
int load3dsModel(ModelData* o, const char* path);
int loadObjModel(ModelData* o, const char* path);
// Writes the object's meshes as a binary model file; 1 on success.
int writeGfxModel(const ModelData* o, const char* path);

// Base texture name of every part as the file gives it, [mesh][part]; empty
// when the part has none. Kept apart from the texture table so the names
// survive when an image is missing or no GL context exists.
using TextureNames = std::vector<std::vector<std::string>>;

// The OBJ reader with its material libraries and textures looked for beside
// the file and read only inside `root` (null: the file's own folder); names
// (may be null) gets each part's base texture name.
int loadObjModel(ModelData* o, const char* path, const char* root, TextureNames* names);

// The same readers on bytes already in memory. `names` may be null. The
// binary model reader rewrites an old-version file at `path` (skipped when
// path is null): the new file replaces the old one only after it reads back.
// A reader takes at most kModelMemoryPerFileByte times the file's size plus
// kModelMemoryBase bytes (the file's own bytes included) and refuses a file
// that would need more.
int readGfxModel(ModelData* o, const uint8_t* data, size_t size, const char* path, TextureNames* names);
int read3dsModel(ModelData* o, const uint8_t* data, size_t size, TextureNames* names);
int readObjModel(ModelData* o, const char* text, size_t size);

// Writes like writeGfxModel; a part whose base texture is not in the texture
// table takes its name from `names` (may be null).
int writeGfxModel(const ModelData* o, const char* path, const TextureNames* names);
// The bytes writeGfxModel writes.
std::vector<uint8_t> encodeGfxModel(const ModelData* o, const TextureNames* names);

// Loads by the file's extension ("gfx", "3ds", "obj" or one Assimp reads, any
// letter case); another extension tries the three own readers in that order.
// Files an Assimp-read model names are looked for beside it. 1 loaded. An old
// binary model file is rewritten in the current version only when
// `upgradeOld` is set (the engine's own loading always upgrades).
int loadModelFile(ModelData* o, const char* path, TextureNames* names, bool upgradeOld = false);

// Whole file into memory; false when it cannot be opened or read. Only
// regular files of at most kMaxModelFileBytes (core/data_folder.h) are read,
// opened without blocking; with a root, only one whose resolved path lies
// inside it. The engine's loads pass its data folder.
bool readWholeFile(const char* path, std::vector<uint8_t>& out);
bool readWholeFile(const char* path, const char* root, std::vector<uint8_t>& out);


// All files of one model read through Assimp (a .gltf with its buffers and
// images) together stay within this many bytes.
constexpr uint64_t kModelMaxInputBytes = uint64_t(256) << 20;

// The formats read through Assimp (glTF, FBX, Collada, PLY, STL and the rest
// it knows), in the order loadModel tries them after "gfx", "3ds" and "obj";
// lower case, without the dot.
const std::vector<std::string>& assimpExtensions();
// Reads a model through Assimp. Every file it names (buffers, images) is read
// inside `root` (null: the model's own folder) within the memory bound; node
// transforms are flattened into the meshes, meshes beyond 16-bit indices are
// cut into several, missing normals are computed. Base colours and base
// colour textures become each part's material; with a GL context the
// textures are loaded by name relative to `root`. 1 loaded; 0 with a message.
int loadAssimpModel(ModelData* o, const char* path, const char* root, TextureNames* names);
// The same on bytes in memory, read as a file of that extension; it reaches
// no other file (external buffers and images are missing).
int readAssimpModel(ModelData* o, const uint8_t* data, size_t size, const char* extension, TextureNames* names);
