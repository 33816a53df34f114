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
