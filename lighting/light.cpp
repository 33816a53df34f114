#include "lighting/light.h"

#include "core/engine.h"

void updateLightPositions(cEngine* e) { (void)e; }
