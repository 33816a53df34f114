// Keyboard and mouse control of the view.
#pragma once

class cEngine;

void onKey(cEngine* e, int code);
void onDrag(cEngine* e);
void setDrawMode(cEngine* e, bool triangles);
