// Box rigid bodies attached to scene objects.
#pragma once
#include "scene/body_sync.h"

class cObject;

// Gives the object a box body sized from its localBox (times scale); mass 0
// makes it static. Does nothing when the engine has no physics world.
void addBody(cObject* o, float scale, int mass);
// (The body and shape are removed and freed by the object's own release.)
