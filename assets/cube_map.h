// Cube-map textures from six image files, for the shared and per-object
// environment cube maps. The loader mirrors the four side faces left to right
// and turns the top and bottom upside down, so a set whose images are the
// sky's faces stored upside down matches that sky.
#pragma once
#include <cstdint>

class cEngine;

// A cube map from "<name>_right", "_left", "_top", "_bottom", "_back" and
// "_front" in the data folder (+x, -x, +y, -y, +z, -z) in a free texture
// record, named "CUBEMAP<index>"; the record index, or 0 (envMaps off, no
// cube-map support, table full, a face missing). With makeDefault it becomes
// the engine's shared cube map. The filter mode is restored either way.
int loadCubeMap(cEngine* e, const char* name, bool makeDefault);

// Mirrors an image left to right (1, 3 or 4 bytes per pixel; other sizes stay).
void mirrorRows(uint8_t* pixels, int width, int height, int channels);
// Turns an image upside down (any pixel size).
void flipRows(uint8_t* pixels, int width, int height, int channels);
