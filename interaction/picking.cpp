#include "interaction/picking.h"

#include "core/engine.h"

int pickCentre(cEngine* e) {
    (void)e;
    return -1;
}
