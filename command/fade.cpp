#include "command/fade.h"

#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"

void fade(cEngine* e, float r, float g, float b, float a, float step) {
    if (e->fadeActive) {
        fadeFrame(e);
        return;
    }
    e->fadeActive = 1;
    e->fadeColor[0] = r;
    e->fadeColor[1] = g;
    e->fadeColor[2] = b;
    e->fadeColor[3] = a;
    e->fadeStep = step;
    e->fadeNextTick = e->tickNow - 11;  // the first step is due at once
}

static void drawFadeQuad(const cEngine* e) {
    pushScreenSpace(e, false);
    glColor4fv(e->fadeColor);
    drawClipSpaceQuad();
    popScreenSpace();
}

static void stepFade(cEngine* e) {
    // A signed difference: the next step lies ahead of tickNow, also across the wrap.
    if (int32_t(e->tickNow - e->fadeNextTick) <= 10) return;
    e->fadeNextTick = e->tickNow + 10;
    float& alpha = e->fadeColor[3];
    alpha += e->fadeStep;
    // NaN compares false both ways: such a fade could never end, so it ends now.
    if (alpha <= 0.0f || alpha >= 1.0f || alpha != alpha) e->fadeActive = 0;
}

static void setEnabled(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

void fadeFrame(cEngine* e) {
    if (e->glContext) {
        // Later passes find the state they left, apart from blending, which
        // ends off, and the depth test, which ends on.
        GLint frontFace = GL_CCW;
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
        GLboolean lighting = glIsEnabled(GL_LIGHTING);
        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        GLboolean fog = glIsEnabled(GL_FOG);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glFrontFace(GL_CW);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        // The quad shows its plain colour whatever the scene left enabled.
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        drawFadeQuad(e);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glFrontFace(GLenum(frontFace));
        setEnabled(GL_TEXTURE_2D, texturing);
        setEnabled(GL_LIGHTING, lighting);
        setEnabled(GL_CULL_FACE, culling);
        setEnabled(GL_FOG, fog);
    }
    stepFade(e);
}
