// A dynamic object follows its rigid body: drawing copies the body's
// transform into the object's placement.
#pragma once

class cObject;

// Copies the body's transform into a dynamic object.
void syncFromBody(cObject* o);
// Euler angles in degrees (x, y, z, applied z, y, x) of a unit quaternion.
void quaternionToDegrees(float qx, float qy, float qz, float qw, float out[3]);
