#include "lighting/programs.h"

#include "core/engine.h"

void buildBuiltinPrograms(cEngine* e) { (void)e; }
