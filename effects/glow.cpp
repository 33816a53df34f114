#include "effects/glow.h"

void cGlow::beginFrame() {}
void cGlow::endFrame() {}
