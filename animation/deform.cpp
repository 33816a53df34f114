#include "animation/deform.h"

#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

cDeform::cDeform(cEngine* owner) : engine(owner) {
    if (owner) nextUpdate = int32_t(owner->tickNow + 10);
}

// The colour of the first part of the first mesh leads; every part follows it.
static void fade(cObject* o, const float step[4]) {
    if (o->meshes.empty() || o->meshes[0].parts.empty()) return;
    float* c = o->meshes[0].parts[0].diffuse;
    for (int k = 0; k < 4; ++k) c[k] += step[k];
    const float r = c[0], g = c[1], b = c[2], a = c[3];
    o->setDiffuse(r, g, b);
    o->setOpacity(a);
}

void cDeform::update() {
    if (!active) return;
    cObject* o = tableAt(engine->objects, object);
    // The object went away: the deform stops rather than acting on whatever
    // is loaded into the slot later.
    if (!o) {
        active = 0;
        return;
    }
    if (!o->active) return;
    if (int32_t(engine->tickNow - uint32_t(nextUpdate)) < 0) return;
    nextUpdate = int32_t(engine->tickNow + uint32_t(int32_t(interval)));

    if (scaleOn) {
        // Multiplied into the vertices at every tick, so the effect compounds.
        for (float& f : scale)
            if (f != 0.0f) f += scaleStep;
        o->scaleObject(scale[0], scale[1], scale[2]);
    }
    if (blendOn) fade(o, colorStep);
    if (spinOn || moveOn) {
        // Stored z is negated, as the object commands keep it.
        for (int k = 0; k < 3 && spinOn; ++k) o->rotation[k] += k == 2 ? -spinStep[k] : spinStep[k];
        for (int k = 0; k < 3 && moveOn; ++k) o->position[k] += k == 2 ? -moveStep[k] : moveStep[k];
        updatePlacement(o);
        o->moved = 1;
    }
}

int createDeform(cEngine* e) { return tableInsert(e->deforms, e->deformCount, new cDeform(e)); }

int destroyDeform(cEngine* e, int slot) {
    if (cDeform* d = tableAt(e->deforms, slot)) d->active = 0;
    return tableDelete(e->deforms, e->deformCount, slot);
}

int deformCommand(cDeform* d, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        d->active = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "object")) {
        d->object = int16_t(truncArg(a.p1));
        d->interval = int16_t(truncArg(a.p2));
    } else if (hasKeyword(n, "speed")) {
        d->interval = int16_t(truncArg(a.p1));
    } else if (hasKeyword(n, "spin")) {
        d->spinStep[0] = a.p1, d->spinStep[1] = a.p2, d->spinStep[2] = a.p3;
        d->spinOn = 1;
    } else if (hasKeyword(n, "position")) {
        d->moveStep[0] = a.p1, d->moveStep[1] = a.p2, d->moveStep[2] = a.p3;
        d->moveOn = 1;
    } else if (hasKeyword(n, "blend")) {
        d->colorStep[0] = a.p1, d->colorStep[1] = a.p2, d->colorStep[2] = a.p3, d->colorStep[3] = a.p4;
        d->blendOn = 1;
    } else if (hasKeyword(n, "scale")) {
        d->scale[0] = a.p1, d->scale[1] = a.p2, d->scale[2] = a.p3;
        d->scaleStep = a.p4;
        d->scaleOn = 1;
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
