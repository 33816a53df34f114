// Box rigid bodies attached to scene objects.
#pragma once

class cObject;

void addBody(cObject* o, float scale, int mass);
// Copies the body's transform into a dynamic object.
void syncFromBody(cObject* o);
