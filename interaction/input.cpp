#include "interaction/input.h"

#include "core/engine.h"
#include "platform/platform.h"
#include "scene/object.h"

void onKey(cEngine* e, int code) {
    if (code == e->keyBindings[KeyQuit]) platform::postClose(e->window);
}

void onDrag(cEngine* e) { (void)e; }

void setDrawMode(cEngine* e, bool triangles) {
    e->drawMode = triangles ? 4 : 1;
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) e->objects[i]->primitive = e->drawMode;
}
