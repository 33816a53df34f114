// Keyboard and mouse control of the view.
#pragma once

class cEngine;

void onKey(cEngine* e, int code);
void onDrag(cEngine* e);
// One forward (or back) step per notch of a wheel turn of `delta` (120 per notch,
// positive away from the user).
void onWheel(cEngine* e, int delta);
constexpr int kMaxWheelNotches = 100;
// Keeps the camera (the negated translation) out of object bounds: a move into
// a mesh box is undone per axis, so the camera slides along faces. 1 when a
// correction was made.
int cameraCollide(cEngine* e, float newTranslation[3], const float oldTranslation[3]);
void setDrawMode(cEngine* e, bool triangles);
