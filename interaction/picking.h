#pragma once

class cEngine;

// Slot of the object at the centre of the view, or -1.
int pickCentre(cEngine* e);
