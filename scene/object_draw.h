#pragma once

class cObject;

enum DrawPass { DrawNormal = 0, DrawSecondPass = 1 };

int drawObject(cObject* o, int pass);
// Annotation 1 (boxes), 2 (vertex labels) or 3 (face labels) of the overlay pass.
void drawAnnotation(cObject* o, int mode);
