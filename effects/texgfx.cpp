#include "effects/texgfx.h"

void cTexgfx::update() {}
void cTexgfx::renderFlat() {}
void cTexgfx::renderCube() {}
