/*
 * Builds a cube-map texture from six images. The loader picks an unused texture record, sets the
 * filter state for the uploads, then loads, turns and uploads one face at a time. The record is
 * filled in only after the sixth face, so a failure partway has just the GL name to delete and the
 * filter mode to put back.
 */
#include "assets/cube_map.h"

#include <cstdio>
#include <utility>

#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/platform.h"

// Swaps pixels in place from both ends towards the middle, byte by byte within a pixel so that the
// channel order stays. With width 5, pixels 0 and 4 and pixels 1 and 3 change places and pixel 2
// stays.
void mirrorRows(uint8_t* pixels, int width, int height, int channels) {
    if (!pixels || (channels != 1 && channels != 3 && channels != 4)) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * width * channels;
        for (int l = 0, r = width - 1; l < r; ++l, --r)
            for (int c = 0; c < channels; ++c) std::swap(row[l * channels + c], row[r * channels + c]);
    }
}

void flipRows(uint8_t* pixels, int width, int height, int channels) {
    if (!pixels || channels <= 0) return;
    size_t stride = size_t(width) * channels;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride, pixels + bottom * stride);
}

// An unexpected channel count keeps the format of the face before it, or GL_RGB on the first face.
static int pixelFormat(int channels, int previous) {
    if (channels == 1) return GL_LUMINANCE;
    if (channels == 3) return GL_RGB;
    if (channels == 4) return GL_RGBA;
    return previous;
}

int loadCubeMap(cEngine* e, const char* name, bool makeDefault) {
    if (!e || !e->glContext || !name) return 0;
    platform::makeCurrent(e->deviceContext, e->glContext);
    if (!e->envMaps || !hasExtension("GL_ARB_texture_cube_map")) return 0;
    if (!staysInDataFolder(name)) return 0;
    // Record 0 reads as "no cube map" to the objects and the engine.
    int index = -1;
    for (int i = 1; i < kTextureSlots && index < 0; ++i)
        if (!e->textures[i].loaded) index = i;
    if (index < 0) return 0;

    TextureRecord& t = e->textures[index];
    int savedMode = e->filterMode;
    e->filterMode = 1;
    e->anisotropic = 0;
    e->trilinear = 0;
    GLuint name_ = 0;
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name_);

    // The order must follow GL's consecutive face targets, because the upload adds i to
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X: i = 2 sends "_top" to +Y.
    static const char* const suffixes[6] = {"_right", "_left", "_top", "_bottom", "_back", "_front"};
    int format = GL_RGB;
    int width = 0, height = 0, channels = 0;
    for (int i = 0; i < 6; ++i) {
        char path[kPathSize];
        int n = snprintf(path, sizeof path, "%s%s%s", e->dataDir, name, suffixes[i]);
        Image image;
        // snprintf returns the length it needed, so n at or above the buffer size means a cut
        // path, which counts as a missing face.
        if (n < 0 || n >= int(sizeof path) || !loadImage(e, path, &image)) {
            glDeleteTextures(1, &name_);
            setFilterMode(e, savedMode);
            return 0;
        }
        bool side = i == 0 || i == 1 || i == 4 || i == 5;
        if (side)
            mirrorRows(image.pixels.data(), image.width, image.height, image.channels);
        else
            flipRows(image.pixels.data(), image.width, image.height, image.channels);
        format = pixelFormat(image.channels, format);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        // uploadTexture gets the size by pointer, so it works on these copies and not on the
        // image's fields. The record later takes whatever they hold after the last face.
        width = image.width;
        height = image.height;
        channels = image.channels;
        uploadTexture(e, image.pixels.data(), channels, format, &width, &height,
                      GL_TEXTURE_CUBE_MAP_POSITIVE_X + i);
    }

    t.glName = name_;
    t.width = int16_t(width);
    t.height = int16_t(height);
    t.channels = uint8_t(channels);
    t.loaded = 1;
    snprintf(t.name, sizeof t.name, "CUBEMAP%d", index);
    setFilterMode(e, savedMode);
    if (makeDefault) e->cubeMapTexture = index;
    return index;
}
