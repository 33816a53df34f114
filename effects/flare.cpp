#include "effects/flare.h"

void cFlare::draw() {}
