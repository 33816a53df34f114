#include "animation/framer.h"

void cFramer::update() {}
void cFramer::drawPath() {}
