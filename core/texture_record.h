// One record of the texture table the engine record holds; the texture
// functions live with the assets.
#pragma once
#include <cstdint>

constexpr int kTextureSlots = 255;

struct TextureRecord {
    uint32_t glName = 0;   // GL texture object; 0 = none
    char name[255] = {};   // name given by the caller, or "BUF%d"
    uint8_t channels = 0;  // bytes per pixel of the stored image: 1, 3 or 4
    uint8_t loaded = 0;    // record in use
    uint8_t clearRim = 0;  // the loaded image's alpha is about 0 all along its border (a soft sprite)
    int16_t height = 0;
    int16_t width = 0;
};
