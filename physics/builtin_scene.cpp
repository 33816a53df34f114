#include "physics/builtin_scene.h"

#include "core/engine.h"

void buildBuiltinScene(cEngine* e) { (void)e; }
