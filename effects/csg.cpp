#include "effects/csg.h"

#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "scene/object.h"
#include "scene/object_draw.h"

cCSG::~cCSG() {
    // The operands are drawn by the object pass again once their pair is gone.
    active = 0;
    if (!engine) return;
    if (cObject* a = tableAt(engine->objects, objectA)) a->csgMark = 0;
    if (cObject* b = tableAt(engine->objects, objectB)) b->csgMark = 0;
}

static cObject* occupied(const cEngine* e, int slot) {
    return slot >= 0 && slot < e->objectCount ? e->objects[slot] : nullptr;
}

bool cCSG::activate() {
    cObject* a = occupied(engine, objectA);
    cObject* b = occupied(engine, objectB);
    if (!a || !b) return false;
    a->csgMark = 1;
    b->csgMark = 1;
    active = 1;
    return true;
}

// Draws X where the parity of Y's faces in front of X's visible surface
// passes `test`: odd means inside Y.
static void countingPass(cObject* x, cObject* y, int frontFace, GLenum test) {
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    x->depthWrite = 1;
    x->frontFace = frontFace;
    drawObject(x, DrawNormal);

    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    y->frontFace = kGlCcw;
    y->depthWrite = 0;
    drawObject(y, DrawNormal);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    y->frontFace = kGlCw;
    drawObject(y, DrawNormal);

    // Only the lowest bit of the count decides; the final draw has no depth
    // test, and its passing fragments count down again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(test, 0, 1);
    glDisable(GL_DEPTH_TEST);
    x->depthWrite = 1;
    y->depthWrite = 1;
    x->frontFace = frontFace;
    drawObject(x, DrawNormal);
    glDisable(GL_STENCIL_TEST);
}

struct Borrowed {
    int32_t frontFace;
    uint8_t depthWrite, frustumTest;
};

static Borrowed borrow(cObject* o) {
    Borrowed b = {o->frontFace, o->depthWrite, o->frustumTest};
    o->frustumTest = 0;
    // Without the frustum test the object counts as in view, also when it
    // has not moved since an earlier frame marked it out of view.
    o->updateVisibility();
    return b;
}

static void giveBack(cObject* o, const Borrowed& b) {
    o->frontFace = b.frontFace;
    o->depthWrite = b.depthWrite;
    o->frustumTest = b.frustumTest;
}

void cCSG::draw() {
    if (!active) return;
    cObject* a = tableAt(engine->objects, objectA);
    cObject* b = tableAt(engine->objects, objectB);
    if (!a || !b) return;  // an operand was deleted: nothing to cut

    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glCullFace(GL_BACK);
    Borrowed keptA = borrow(a);
    Borrowed keptB = borrow(b);
    b->active = 1;

    // B's surface inside A: its outside for the intersection, its inside
    // (the walls of the cavity) for the difference.
    countingPass(b, a, opmode ? kGlCcw : kGlCw, GL_NOTEQUAL);
    // A's back faces (A is clockwise now) set the depth wherever A covers.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    drawObject(a, DrawNormal);
    glDepthFunc(GL_LESS);
    // A's surface inside B (intersection) or outside it (difference).
    countingPass(a, b, kGlCcw, opmode ? GL_NOTEQUAL : GL_EQUAL);

    giveBack(a, keptA);
    giveBack(b, keptB);
    b->active = 0;
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glCullFace(GL_BACK);
}

int createCsg(cEngine* e, int objectA, int objectB) {
    return tableInsert(e->csgs, e->csgCount, new cCSG(e, int16_t(objectA), objectB));
}

int destroyCsg(cEngine* e, int slot) { return tableDelete(e->csgs, e->csgCount, slot); }

int csgCommand(cCSG* c, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        if (c->engine->stencilEffects) c->activate();
    } else if (hasKeyword(n, "settings")) {
        // The objects marked before stay marked until "active" succeeds again.
        c->active = 0;
        c->objectA = int16_t(truncArg(a.p1));
        c->objectB = truncArg(a.p2);
        c->opmode = a.p3 != 0.0f;
    } else if (hasKeyword(n, "opmode")) {
        c->opmode = a.p1 != 0.0f;
    } else if (hasKeyword(n, "object1")) {
        c->objectA = truncArg(a.p1);
    } else if (hasKeyword(n, "object2")) {
        c->objectB = truncArg(a.p1);
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
