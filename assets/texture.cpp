#include "assets/texture.h"

#include <GL/gl.h>

#include "core/engine.h"

void deleteTexture(cEngine* e, int index) {
    if (!e || index < 0 || index >= kTextureSlots) return;
    TextureRecord& t = e->textures[index];
    if (t.glName != 0 && e->glContext) glDeleteTextures(1, &t.glName);
    t = TextureRecord();
}

void clearTextures(cEngine* e) {
    for (int i = 0; i < kTextureSlots; ++i) deleteTexture(e, i);
}

int findTexture(cEngine* e, const char* name) {
    (void)e, (void)name;
    return -1;
}

int loadTexture(cEngine* e, const char* name, int wrap) {
    (void)e, (void)name, (void)wrap;
    return 0;
}

void swapTextureNames(cEngine* e, int a, int b) { (void)e, (void)a, (void)b; }

void setFilterMode(cEngine* e, int mode) { (void)e, (void)mode; }
