#include "animation/deform.h"

void cDeform::update() {}
