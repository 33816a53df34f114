// The texture table: 255 records addressed by 16-bit index, shared by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/texture_record.h"

class cEngine;

// A decoded image: rows bottom-up, tightly packed, 1 (luminance), 3 (RGB) or
// 4 (RGBA) bytes per pixel.
struct Image {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int channels = 0;
};

int findTexture(cEngine* e, const char* name);
// Record index, or 0 when the image was not found or no record is free.
// Names that are absolute or climb out of the data folder are refused (0).
int loadTexture(cEngine* e, const char* name, int wrap);
void deleteTexture(cEngine* e, int index);
void clearTextures(cEngine* e);
void swapTextureNames(cEngine* e, int a, int b);
void setFilterMode(cEngine* e, int mode);

// Largest of 64 ... 4096 not above n; 64 below that.
int floorPowerOfTwo(int n);
// Rounds size up to 64 ... 4096; false (size unchanged) above 4096, false
// (size = the GL maximum) when GL cannot hold the rounded size.
bool fitRenderSize(int* size);

// Decodes the image at path (or path.jpg, path.png; a file whose name differs
// only in letter case is found when no exact one exists), converts it to 1, 3
// or 4 bytes per pixel and scales it to power-of-two sides within the
// engine's size cap. False when no file decodes. e may be null (no cap).
// The file is read through the data folder's bounded reader and decoded as
// decodeImage says, with the driver's texture limit.
bool loadImage(cEngine* e, const char* path, Image* out);

// Decodes an image file's bytes: PNG, JPEG, TGA, BMP or DDS only (told by
// the content; by `name` only when the content has no signature). Sides above
// maxSide and files too short for the pixels their header promises are
// refused before decoding; the decoder's complaints go to the debug output.
// Then as loadImage: 1, 3 or 4 bytes per pixel, power-of-two sides within
// sizeCap (0: none).
bool decodeImage(const uint8_t* bytes, size_t size, const char* name, int maxSide, int sizeCap, Image* out);

// GL_MAX_TEXTURE_SIZE of the engine's context (current), or 16384 without one.
int maxTextureSide(const cEngine* e);

// Uploads pixels to the bound texture (target GL_TEXTURE_2D or a cube face)
// with the engine's filter mode, compression and size cap; width and height
// become the uploaded size. Null pixels: nothing happens.
void uploadTexture(cEngine* e, const uint8_t* pixels, int channels, int format, int* width, int* height,
                   int target);

// An RGB texture from pixels, named "BUF%d"; 0 when no record is free.
int createBufferTexture(cEngine* e, const uint8_t* rgb, int width, int height, int wrap);
// (Re)makes record index as a square RGB render texture (2D or cube) of the
// window's power-of-two size. False for a bad index or when no scratch memory.
bool recreateRenderTexture(cEngine* e, int index, bool cube);
// Loads name as two consecutive records: half the height map and half its
// inverse. Index of the first, or 0.
int loadEmbossTexture(cEngine* e, const char* name);

// Decodes an image file held in memory (a texture embedded in a model) the way
// loadImage decodes a file. False when it does not decode or its header claims
// sides beyond any texture.
bool decodeImageBytes(cEngine* e, const uint8_t* bytes, size_t size, Image* out);
// Uploads a decoded image as a record named `name`; an already loaded name
// answers its record. 0 when no record is free or the image is malformed.
int loadTextureFromImage(cEngine* e, const char* name, const Image& image, int wrap);
