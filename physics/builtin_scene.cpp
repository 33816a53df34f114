/*
 * Fills the engine with a demonstration scene: camera and control settings first, then one light,
 * three static planes, up to 256 dynamic boxes and finally gravity. Planes and boxes take the same
 * path: create the object, place and turn it, give it colour and texture, then attach a rigid
 * body. The body comes after placing because addBody copies position and rotation into its start
 * transform. Colours and box placements come from one shared rand() sequence, so adding or
 * reordering draws changes what follows. With no physics world the objects are still set up, just
 * without bodies.
 */
#include "physics/builtin_scene.h"

#include <btBulletDynamicsCommon.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "assets/texture.h"
#include "core/camera.h"
#include "core/command_args.h"
#include "core/engine.h"
#include "lighting/light.h"
#include "physics/body.h"
#include "scene/object.h"

// One call of the C library generator, as a float.
static float r() { return float(rand()); }

static void setColour(float dst[4], float r, float g, float b, float a) {
    dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
}

// Diffuse (RGBA, transparency flags untouched), ambient, specular and the
// three shininess values of every part of every mesh.
static void setMaterial(cObject* o, const float diffuse[4], float ambient, float specular, float shininess) {
    for (Mesh& m : o->meshes)
        for (MeshPart& p : m.parts) {
            setColour(p.diffuse, diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
            setColour(p.ambient, ambient, ambient, ambient, 1.0f);
            setColour(p.specular, specular, specular, specular, 1.0f);
            p.shininess[0] = p.shininess[1] = p.shininess[2] = shininess;
        }
}

static void setBaseTexture(cObject* o, int texture) {
    for (Mesh& m : o->meshes)
        for (MeshPart& p : m.parts) p.baseTexture = int16_t(texture);
}

static void place(cObject* o, float px, float py, float pz) {
    o->position[0] = px, o->position[1] = py, o->position[2] = pz;
    updatePlacement(o);
    o->moved = 1;
}

static void turn(cObject* o, float rx, float ry, float rz) {
    o->rotation[0] = rx, o->rotation[1] = ry, o->rotation[2] = rz;
    updatePlacement(o);
    o->moved = 1;
}

// Sends one setting through lightCommand. The slot travels twice, as the light pointer and as
// a.value, and is used as an index unchecked, so the caller must have a live slot; buildLight
// checks that first.
static int lightSet(cEngine* e, int slot, const char* name, float p1, float p2 = 0, float p3 = 0) {
    CommandArgs a;
    a.name = name;
    a.value = float(slot);
    a.p1 = p1, a.p2 = p2, a.p3 = p3;
    int result = 0;
    return lightCommand(e->lights[slot], a, &result);
}

static void buildLight(cEngine* e) {
    int slot = createLight(e);
    if (slot < 0 || !e->lights[slot]) return;
    lightSet(e, slot, "diffuse", 1, 1, 1);
    lightSet(e, slot, "ambient", 0.5f, 0.5f, 0.5f);
    lightSet(e, slot, "specular", 0.2f, 0.2f, 0.2f);
    // A shininess of 1.0 for the light is not a GL light parameter (GL only
    // knows material shininess), so nothing is handed to GL for it.
    lightSet(e, slot, "position", -4000, 0, -8000);
    lightSet(e, slot, "active", 1);
}

static void buildPlanes(cEngine* e) {
    // Both tables share the index k: row 1 stands at x -1000, y 1000, turned -90 degrees about z.
    static const float positions[3][3] = {{0, 0, -0.0f}, {-1000, 1000, -0.0f}, {0, 1000, -1000}};
    static const float rotations[3][3] = {{0, 0, -0.0f}, {0, 0, -90}, {90, 0, -0.0f}};
    for (int k = 0; k < 3; ++k) {
        int slot = createObject(e, "floor");
        cObject* o = slot >= 0 ? e->objects[slot] : nullptr;
        if (!o) continue;
        place(o, positions[k][0], positions[k][1], positions[k][2]);
        turn(o, rotations[k][0], rotations[k][1], rotations[k][2]);
        // The draws go into locals first to fix their order; the last one drawn becomes red. fmod
        // keeps each channel from 0 to just under 1.1: a draw of 7 gives about 0.4.
        float r1 = r(), r2 = r(), r3 = r();
        const float diffuse[4] = {std::fmod(r3, 1.1f), std::fmod(r2, 1.1f), std::fmod(r1, 1.1f), 1.0f};
        setMaterial(o, diffuse, 0.5f, 1.0f, 1.0f);
        setBaseTexture(o, loadTexture(e, "Plain", GL_REPEAT));
        o->active = 1;
        o->unlit = 0;
        // Mass 0 makes the plane static, so gravity never moves it.
        addBody(o, 1.0f, 0);
        if (o->body) o->body->setRestitution(1.0f);
    }
}

static void buildBoxes(cEngine* e) {
    for (int n = 0; n < 256; ++n) {
        int slot = createObject(e, "cube");
        cObject* o = slot >= 0 ? e->objects[slot] : nullptr;
        if (!o) continue;
        setBaseTexture(o, loadTexture(e, "Plain", GL_REPEAT));
        // addBody below gets scale 1, so the 0.6 reaches the collision box only as far as
        // scaleObject changes localBox.
        o->scaleObject(0.6f, 0.6f, 0.6f);
        float r1 = r(), r2 = r(), r3 = r();
        // x runs from -500 to just under 600 and y from 1 to just under 3300. z is mirrored: a
        // draw of 2300 leaves 100, minus 500 is -400, negated 400.
        place(o, std::fmod(r3, 1100.0f) - 500.0f, std::fmod(r2, 3298.9f) + 1.0f, -(std::fmod(r1, 1100.0f) - 500.0f));
        float r4 = r(), r5 = r(), r6 = r();
        turn(o, std::fmod(r6, 198.0f) - 90.0f, std::fmod(r5, 198.0f) - 90.0f, -(std::fmod(r4, 198.0f) - 90.0f));
        float r7 = r(), r8 = r(), r9 = r();
        const float diffuse[4] = {std::fmod(r9, 1.1f), std::fmod(r8, 1.1f), std::fmod(r7, 1.1f), 1.0f};
        setMaterial(o, diffuse, 0.5f, 0.1f, 0.0f);
        o->active = 1;
        o->unlit = 0;
        addBody(o, 1.0f, 1);
        // Without a physics world addBody leaves body null; the box stays in the scene but has
        // nothing to tune.
        if (!o->body) continue;
        o->body->setRestitution(1.0f);
        o->body->setDamping(0.0f, 0.0f);
    }
}

void buildBuiltinScene(cEngine* e) {
    e->moveStep = 30.0f;
    e->turnStep = 1.0f;
    e->keyboardControl = 1;
    setPerspective(e, e->nearPlane, e->farPlane, 45.0f);

    e->camTranslation[0] = -0.0f, e->camTranslation[1] = -2000.0f, e->camTranslation[2] = -2000.0f;
    markViewChanged(e);
    e->camRotation[0] = 40.0f, e->camRotation[1] = 0.0f, e->camRotation[2] = 0.0f;
    markViewChanged(e);
    e->focus = -2;

    setClearColor(e, 0.0f, 0.3f, 0.5f, 1.0f);
    buildLight(e);
    buildPlanes(e);
    buildBoxes(e);
    // Bullet hands a new gravity to the active bodies already in the world, so setting it after
    // the boxes were added still reaches them.
    if (e->world) e->world->setGravity(btVector3(0, -1000, 0));
}
