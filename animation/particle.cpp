#include "animation/particle.h"

void cParticle::draw() {}
