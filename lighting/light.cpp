/*
 * Holds the state of the GL lights on the CPU side and mirrors it to GL while a context exists.
 * Setters store the value first and then send it, so a light made without a window still keeps its
 * colours and position. GL transforms a light position by the modelview matrix at the moment of
 * the call, so updateLightPositions has to run each frame once the camera transform is loaded.
 * Text commands reach the same setters through lightCommand.
 */
#include "lighting/light.h"

#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "scene/object.h"

// Lights are also created by tools that run without a window: GL calls are
// made only while a context exists.
static bool hasGl(const cEngine* e) { return e && e->glContext; }

// The colour argument is one of the light's own four-float arrays; alpha is fixed at 1.
static void storeColour(cLight* l, float* colour, GLenum which, float r, float g, float b) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = 1.0f;
    if (hasGl(l->engine)) glLightfv(l->glLight, which, colour);
}

void cLight::setActive(bool on) {
    active = on ? 1 : 0;
    if (hasGl(engine)) {
        if (on)
            glEnable(glLight);
        else
            glDisable(glLight);
    }
    markViewChanged(engine);
}

void cLight::setDiffuse(float r, float g, float b) { storeColour(this, diffuse, GL_DIFFUSE, r, g, b); }
void cLight::setAmbient(float r, float g, float b) { storeColour(this, ambient, GL_AMBIENT, r, g, b); }
void cLight::setSpecular(float r, float g, float b) { storeColour(this, specular, GL_SPECULAR, r, g, b); }

// A free light is mirrored in z: (1, 2, 5) is stored as (1, 2, -5), while a light with a target
// keeps z = 5. The fourth component 1 makes it a point light at that place; 0 would make it
// directional.
void cLight::setPosition(float x, float y, float z) {
    // A light whose object slot is empty stands where a free light would.
    if (!lightTarget(this)) z = -z;
    // Compared after the sign change, against the value as stored. A light following an object
    // that stands still is set again each frame without marking the view changed.
    bool changed = x != position[0] || y != position[1] || z != position[2];
    position[0] = glPosition[0] = x;
    position[1] = glPosition[1] = y;
    position[2] = glPosition[2] = z;
    glPosition[3] = 1.0f;
    if (hasGl(engine)) glLightfv(glLight, GL_POSITION, glPosition);
    if (changed) markViewChanged(engine);
}

cObject* lightTarget(const cLight* l) {
    if (l->object == -1) return nullptr;
    return tableAt(l->engine->objects, l->object);
}

// Free lights, and lights whose object is hidden or gone, get their stored
// world position again so they stay put while the camera moves.
void updateLightPositions(cEngine* e) {
    for (int i = 0; i < e->lightCount && i < kLightSlots; ++i) {
        cLight* l = e->lights[i];
        if (!l) continue;
        cObject* o = lightTarget(l);
        // The target exists here, so setPosition leaves z alone. The other branch sends glPosition
        // directly, because going through setPosition would flip the z of a free light again on
        // each frame.
        if (o && o->active && o->visible)
            l->setPosition(o->position[0], o->position[1], o->position[2]);
        else if (hasGl(e))
            glLightfv(l->glLight, GL_POSITION, l->glPosition);
    }
}

int createLight(cEngine* e) {
    int slot = tableFreeSlot(e->lights);
    if (slot < 0) return -1;
    // The GL light number comes from the slot, so slot 2 drives GL_LIGHT0 + 2. This relies on
    // tableInsert filling the same slot that tableFreeSlot has just reported.
    cLight* l = new cLight(e, GL_LIGHT0 + uint32_t(slot));
    tableInsert(e->lights, e->lightCount, l);
    if (hasGl(e)) {
        glLightfv(l->glLight, GL_AMBIENT, l->ambient);
        glLightfv(l->glLight, GL_DIFFUSE, l->diffuse);
        glLightfv(l->glLight, GL_SPECULAR, l->specular);
        glLightfv(l->glLight, GL_POSITION, l->glPosition);
        // The spot settings live only in GL: a new light must not inherit the
        // ones its slot's previous light left behind.
        const float down[3] = {0, 0, -1};
        glLightf(l->glLight, GL_SPOT_EXPONENT, 0.0f);
        glLightf(l->glLight, GL_SPOT_CUTOFF, 180.0f);
        glLightf(l->glLight, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(l->glLight, GL_LINEAR_ATTENUATION, 0.0f);
        glLightf(l->glLight, GL_QUADRATIC_ATTENUATION, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();  // GL's own default direction, in eye space
        glLightfv(l->glLight, GL_SPOT_DIRECTION, down);
        glPopMatrix();
        glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
        // Matches the initial active = 0; the light stays dark until setActive turns it on.
        glDisable(l->glLight);
    }
    return slot;
}

int destroyLight(cEngine* e, int slot) {
    // GL is switched off before the table entry goes, since afterwards nothing would lead to this
    // GL light.
    if (cLight* l = tableAt(e->lights, slot)) {
        l->active = 0;
        if (hasGl(e)) glDisable(l->glLight);
    }
    return tableDelete(e->lights, e->lightCount, slot);
}

int lightCommand(cLight* l, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        l->setActive(a.p1 != 0.0f);
    } else if (hasKeyword(n, "diffuse")) {
        l->setDiffuse(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "ambient")) {
        l->setAmbient(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "specular")) {
        l->setSpecular(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "position")) {
        l->setPosition(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "object")) {
        // Only the link changes here; the position follows at the next updateLightPositions. With
        // -1 the light becomes free and keeps the position stored last.
        l->object = truncArg(a.p1);
    } else if (hasKeyword(n, "exponent")) {
        // The spot and attenuation settings have no field in cLight, so without a context these
        // commands are recognised but leave no trace.
        if (hasGl(l->engine)) glLightf(l->glLight, GL_SPOT_EXPONENT, a.p1);
    } else if (hasKeyword(n, "cutoff")) {
        if (hasGl(l->engine)) glLightf(l->glLight, GL_SPOT_CUTOFF, a.p1);
    } else if (hasKeyword(n, "attenuation")) {
        if (hasGl(l->engine)) glLightf(l->glLight, GL_CONSTANT_ATTENUATION, a.p1);
    } else if (hasKeyword(n, "direction")) {
        const float dir[3] = {a.p1, a.p2, a.p3};
        // GL transforms the direction by the modelview matrix current now and keeps the result in
        // eye space.
        if (hasGl(l->engine)) glLightfv(l->glLight, GL_SPOT_DIRECTION, dir);
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
