#include "animation/fluid.h"

void cFluide::update() {}
