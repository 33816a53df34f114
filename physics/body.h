// Box rigid bodies attached to scene objects.
#pragma once

class cObject;

// Gives the object a box body sized from its localBox (times scale); mass 0
// makes it static. Does nothing when the engine has no physics world.
void addBody(cObject* o, float scale, int mass);
// Copies the body's transform into a dynamic object.
void syncFromBody(cObject* o);
// (The body and shape are removed and freed by the object's own release.)
// Euler angles in degrees (x, y, z, applied z, y, x) of a unit quaternion.
void quaternionToDegrees(float qx, float qy, float qz, float qw, float out[3]);
