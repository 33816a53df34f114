// The geometry overlays of the overlay pass: mesh boxes with their numbers,
// vertex labels and face labels.
#pragma once

class cObject;

// Annotation 1 (boxes), 2 (vertex labels) or 3 (face labels).
void drawAnnotation(cObject* o, int mode);
