#include "scene/object.h"

#include "core/engine.h"
#include "core/table.h"

cObject::cObject(cEngine* owner) : primitive(owner ? owner->drawMode : 4), engine(owner) {}

cObject::~cObject() { releaseObject(); }

int cObject::loadModel(const char* modelName) {
    (void)modelName;
    return 0;
}

void cObject::releaseObject() {
    meshes.clear();
    meshCount = 0;
}

void cObject::buildBoxes() {}
void cObject::buildNormals() {}
void cObject::buildTangents() {}
void cObject::scaleObject(float sx, float sy, float sz) { (void)sx, (void)sy, (void)sz; }

int createObject(cEngine* e, const char* name) {
    int slot = tableInsert(e->objects, e->objectCount, new cObject(e));
    if (slot >= 0) e->objects[slot]->loadModel(name);
    return slot;
}

int deleteObject(cEngine* e, int slot) {
    if (cObject* o = tableAt(e->objects, slot)) o->active = 0;
    return tableDelete(e->objects, e->objectCount, slot);
}
