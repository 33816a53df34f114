#include "interaction/screenshot.h"

#include "core/engine.h"

int saveScreenshot(cEngine* e) {
    (void)e;
    return 0;
}
