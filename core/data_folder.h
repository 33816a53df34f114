// Asset names from commands and model files are resolved inside the data
// folder as dataDir + name + "." + extension.
//
// Every file read from the data folder goes through readDataFile (or the
// platform layer's bounded readers with the data folder as root): only
// regular files, only ones whose resolved path stays inside the data folder,
// and never more than the bound of their sort, checked before reading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class cEngine;

// Size bounds per sort of file. No real asset comes near them; a file over
// its bound is refused unread.
constexpr size_t kMaxModelFileBytes = size_t(256) << 20;   // gfx, 3ds, obj
constexpr size_t kMaxImageFileBytes = size_t(128) << 20;   // textures, sky and cube faces
constexpr size_t kMaxProgramFileBytes = size_t(256) << 10; // vp, fp, vert, frag
constexpr size_t kMaxFontFileBytes = size_t(1) << 20;      // font.fnt

// False for a null or empty name, an absolute name, or one with a ".."
// component (either separator): such names could reach files outside the
// data folder.
bool staysInDataFolder(const char* name);

// dataDir + name + "." + extension into out; false when the name leaves the
// data folder or the path does not fit.
bool dataPath(const cEngine* e, const char* name, const char* extension, char* out, size_t size);

// The folder reads are confined to: the engine's data folder, or null (no
// confinement) without an engine.
const char* dataRoot(const cEngine* e);

// Reads a whole file of at most maxBytes that lies inside the data folder;
// a platform::FileResult code. Refusals other than "missing" are reported in
// the debug output with the reason.
int readDataFile(const cEngine* e, const char* path, size_t maxBytes, std::vector<uint8_t>* out);
