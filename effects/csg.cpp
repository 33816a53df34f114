#include "effects/csg.h"

#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

cCSG::~cCSG() {
    // The operands are drawn by the object pass again once their pair is gone.
    if (!engine) return;
    if (cObject* a = tableAt(engine->objects, objectA)) a->csgMark = 0;
    if (cObject* b = tableAt(engine->objects, objectB)) b->csgMark = 0;
}

void cCSG::draw() {}
