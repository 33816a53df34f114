/*
 * Turns platform events into engine state and calls to the input handlers. The field inputCode
 * links one event to the next: a key code after a key press, -1 or -2 while the left or right
 * button drags, 0 after a release.
 */
#include "interaction/window_events.h"

#include <GL/gl.h>

#include <cstdint>

#include "core/camera.h"
#include "core/engine.h"
#include "interaction/input.h"
#include "platform/platform.h"

void handleWindowEvent(cEngine* e, const platform::Event& ev) {
    if (!e || !e->running) return;
    switch (ev.type) {
        case platform::EventResize:
            glFlush();
            resizeView(e, -1, -1, 0);
            break;
        case platform::EventClose:
            e->running = 0;
            break;
        case platform::EventKeyDown:
            onKey(e, ev.key);
            // Set after onKey, which therefore still sees the code from before this press.
            e->inputCode = ev.key;
            break;
        case platform::EventLeftDown:
        case platform::EventRightDown:
            e->inputCode = ev.type == platform::EventLeftDown ? -1 : -2;
            // Current and previous position start equal, so a drag begins with no movement.
            e->mouseX = e->prevMouseX = int16_t(ev.x);
            e->mouseY = e->prevMouseY = int16_t(ev.y);
            break;
        case platform::EventLeftUp:
        case platform::EventRightUp:
            e->inputCode = 0;
            break;
        case platform::EventMouseMove:
            if (e->inputCode >= 0) break;
            e->mouseX = int16_t(ev.x);
            e->mouseY = int16_t(ev.y);
            if (e->keyboardControl) onDrag(e);
            break;
        case platform::EventWheel:
            onWheel(e, ev.wheelDelta);
            break;
        default:
            break;
    }
}
