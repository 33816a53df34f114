// The texture table: 255 records addressed by 16-bit index, shared by name.
#pragma once
#include <cstdint>

class cEngine;

constexpr int kTextureSlots = 255;

struct TextureRecord {
    uint32_t glName = 0;   // GL texture object; 0 = none
    char name[255] = {};   // name given by the caller, or "BUF%d"
    uint8_t channels = 0;  // bytes per pixel of the stored image: 1, 3 or 4
    uint8_t loaded = 0;    // record in use
    int16_t height = 0;
    int16_t width = 0;
};

int findTexture(cEngine* e, const char* name);
// Record index, or 0 when the image was not found or no record is free.
int loadTexture(cEngine* e, const char* name, int wrap);
void deleteTexture(cEngine* e, int index);
void clearTextures(cEngine* e);
void swapTextureNames(cEngine* e, int a, int b);
void setFilterMode(cEngine* e, int mode);
