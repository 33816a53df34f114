#include "animation/water.h"

void cWater::update() {}
