#include "effects/shadow.h"

#include "core/engine.h"

void drawShadows(cEngine* e) { (void)e; }
