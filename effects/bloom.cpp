#include "effects/bloom.h"

void cBloom::beginFrame() {}
void cBloom::endFrame() {}
void cBloom::captureFrame() {}
void cBloom::afterSwap() {}
