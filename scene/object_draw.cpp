#include "scene/object_draw.h"

#include "scene/object.h"

int drawObject(cObject* o, int pass) {
    (void)o;
    (void)pass;
    return 0;
}

void drawAnnotation(cObject* o, int mode) {
    (void)o;
    (void)mode;
}

void cObject::updateVisibility() {}
