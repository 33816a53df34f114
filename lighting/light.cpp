#include "lighting/light.h"

#include "core/engine.h"

void updateLightPositions(cEngine* e) { (void)e; }

int createLight(cEngine* e) {
    (void)e;
    return -1;
}

int destroyLight(cEngine* e, int slot) {
    (void)e;
    (void)slot;
    return 1;
}

int lightCommand(cLight* l, const CommandArgs& a, int* result) {
    (void)l;
    (void)a;
    *result = 0;
    return CommandUnrecognised;
}
