#include "command/fade.h"

#include "core/engine.h"

void fadeFrame(cEngine* e) { (void)e; }
