#include "physics/body.h"

#include "scene/object.h"

void addBody(cObject* o, float scale, int mass) { (void)o, (void)scale, (void)mass; }

void syncFromBody(cObject* o) { (void)o; }
