#include "effects/blur.h"

void cBlur::beginFrame() {}
void cBlur::endFrame() {}
