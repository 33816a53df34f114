#include "effects/skybox.h"

void cSkybox::draw() {}
