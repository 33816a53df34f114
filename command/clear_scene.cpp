#include "command/clear_scene.h"

#include "animation/deform.h"
#include "animation/fluid.h"
#include "animation/framer.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "assets/texture.h"
#include "command/script.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/csg.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "effects/shadow.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "lighting/light.h"
#include "lighting/radio.h"
#include "scene/object.h"

template <class T>
static void freeSingle(T*& slot) {
    delete slot;
    slot = nullptr;
}

template <class T, int N>
static void freeSlot(T* (&table)[N], int i) {
    delete table[i];
    table[i] = nullptr;
}

int clearScene(cEngine* e) {
    freeSingle(e->radio);
    freeSingle(e->skybox);
    freeSingle(e->blur);
    freeSingle(e->glow);
    freeSingle(e->bloom);
    releaseRunner(e);  // waits for the end of a drain that cleared the scene

    for (int i = 0; i < kTableSize; ++i) {
        freeSlot(e->texgfxs, i);
        freeSlot(e->flares, i);
        freeSlot(e->particles, i);
        freeSlot(e->deforms, i);
        freeSlot(e->waters, i);
        freeSlot(e->fluids, i);
        freeSlot(e->shadows, i);
        freeSlot(e->csgs, i);
        freeSlot(e->objects, i);
        freeSlot(e->framers, i);
    }
    for (int i = 0; i < kLightSlots; ++i) {
        if (e->lights[i] && e->glContext) glDisable(e->lights[i]->glLight);
        freeSlot(e->lights, i);
    }

    e->objectCount = e->shadowCount = e->csgCount = e->lightCount = e->flareCount = 0;
    e->waterCount = e->fluidCount = e->texgfxCount = e->particleCount = 0;
    e->deformCount = e->framerCount = 0;
    // The font is not scene content: it is loaded once with the window and
    // nothing loads it again, so freeing it here left the statistics and the
    // annotation labels blank for the rest of the run. releaseAll frees it.
    if (e->cubeMapTexture != 0) deleteTexture(e, e->cubeMapTexture);
    e->cubeMapTexture = 0;
    return 1;
}
