/*
 * Carries one pass from simulation to the swapped picture. frameStart runs the script, physics and
 * animations and decides whether a picture is due; drawScene then draws objects followed by flares
 * and particles, and frameEnd adds effects and overlays, captures the result and swaps. The time
 * is read once into tickNow and used for the whole pass. regulateFrameRate closes the loop by
 * adjusting frameDelay, which the next frameStart compares with the elapsed time. The drawing
 * passes share OpenGL state, so their order matters.
 */
#include "app/frame.h"

#include "animation/deform.h"
#include "animation/fluid.h"
#include "animation/framer.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "command/fade.h"
#include "command/script.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/csg.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "effects/shadow.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "interaction/annotation.h"
#include "interaction/font.h"
#include "interaction/frame_channel.h"
#include "interaction/screenshot.h"
#include "lighting/light.h"
#include "physics/world.h"
#include "platform/platform.h"
#include "scene/object.h"
#include "scene/object_draw.h"

int frameStart(cEngine* e) {
    e->tickNow = platform::tickCount();
    e->drawnCount = 0;
    // Runs ahead of the context and running checks, so commands are still taken without a window,
    // and a stop takes effect in this same pass.
    if (e->script && e->script->active) e->script->run();
    if (!e->glContext) return 0;
    // A screenshot asked for together with "stop" still gets its frame, the last one.
    bool lastFrame = !e->running && e->screenshotRequests > 0;
    if (!e->running && !lastFrame) return 0;
    stepWorld(e);
    platform::makeCurrent(e->deviceContext, e->glContext);
    // Comes before the delay test, so animations advance even in passes that draw nothing; their
    // own timers set their pace, not the frame rate.
    updatePass(e);
    // Elapsed ticks as an unsigned difference stay right across the counter's wrap.
    if (!lastFrame && e->tickNow - e->lastFrameTick < uint32_t(e->frameDelay)) {
        // Gives up the processor while waiting; returning lets the main loop poll for events
        // before the next try.
        platform::sleepMs(10);
        return 0;
    }

    for (int i = 0; i < e->texgfxCount; ++i) {
        cTexgfx* t = e->texgfxs[i];
        if (!t || !t->rendering) continue;
        if (t->target == 999)
            t->renderCube();
        else
            t->renderFlat();
    }
    if (e->glow) e->glow->beginFrame();
    // Full-screen bloom skips this and works from captureFrame and afterSwap in frameEnd instead.
    if (e->bloom && !e->bloom->fullScreen) e->bloom->beginFrame();

    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (e->blur) e->blur->beginFrame();
    return 1;
}

void updatePass(cEngine* e) {
    for (int i = 0; i < e->framerCount; ++i)
        if (e->framers[i]) e->framers[i]->update();
    for (int i = 0; i < e->waterCount; ++i)
        if (e->waters[i]) e->waters[i]->step();
    for (int i = 0; i < e->fluidCount; ++i)
        if (e->fluids[i]) e->fluids[i]->update();
    for (int i = 0; i < e->texgfxCount; ++i)
        if (e->texgfxs[i]) e->texgfxs[i]->update();
    for (int i = 0; i < e->deformCount; ++i)
        if (e->deforms[i]) e->deforms[i]->update();
}

void drawScene(cEngine* e) {
    // In stereo runFrame has already set up the eye's view, which loading the ordinary one here
    // would replace.
    if (!e->stereo) loadViewTransform(e);
    if (e->frustumDirty) readBackView(e);
    scenePass(e);
    particleFlarePass(e);
}

void scenePass(cEngine* e) {
    updateLightPositions(e);
    if (e->skybox) e->skybox->draw();

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (e->objectCount == 0) return;

    drawObjectsFirstPass(e);
    if (e->stencilEffects) {
        if (e->shadowCount != 0) drawShadows(e);
        for (int i = 0; i < e->csgCount; ++i)
            if (e->csgs[i]) e->csgs[i]->draw();
    }
    // Comes after the shadows and CSG shapes, which therefore are already in the picture. The
    // order is that of the slots, not of distance.
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (o && o->alpha) drawObject(o, DrawSecondPass);
    }
}

void particleFlarePass(cEngine* e) {
    glDisable(GL_LIGHTING);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Additive blending gives the same sum in whatever order the quads come, so they need no
    // sorting. With depth writes off they do not hide one another, while the depth test still
    // hides them behind nearer objects.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_FOG);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    if (e->alphaThreshold != 0.0f) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GEQUAL, e->alphaThreshold);
    }

    for (int i = 0; i < e->flareCount; ++i)
        if (e->flares[i]) e->flares[i]->draw();
    for (int i = 0; i < e->particleCount; ++i)
        if (e->particles[i]) e->particles[i]->draw();

    // Winding, depth writes and the ordinary blend function are restored for later drawing, but
    // lighting and fog stay off.
    glDisable(GL_ALPHA_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
}

// Unlike drawScene this loads no view, so the caller must have set up its own beforehand.
void renderSceneView(cEngine* e) {
    scenePass(e);
    particleFlarePass(e);
}

static void drawOverlays(cEngine* e) {
    int mode = e->geometryOverlay;
    if (mode >= 1 && mode <= 3) {
        for (int i = 0; i < e->objectCount; ++i)
            if (e->objects[i]) drawAnnotation(e->objects[i], mode);
    } else if (mode == 4) {
        for (int i = 0; i < e->framerCount; ++i)
            if (e->framers[i]) e->framers[i]->drawPath();
    }
}

void overlayPass(cEngine* e) {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    // In stereo each eye's half gets its own copy of the annotations.
    if (e->stereo) {
        setupRightEyeView(e);
        drawOverlays(e);
        // The left eye comes last, so its overlays are drawn by the shared call below.
        setupLeftEyeView(e);
    }
    drawOverlays(e);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

void statsPass(cEngine* e) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    pushScreenSpace(e, true);
    drawStatsText(e);
    popScreenSpace();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

void regulateFrameRate(cEngine* e) {
    e->frameCount += 1;
    if (e->tickNow - e->lastSecondTick > 1000) {
        // The frame that crosses the second is left out: a count of 61 is shown as 60.
        e->fps = e->frameCount - 1;
        e->frameCount = 0;
        e->lastSecondTick = e->tickNow;
    }
    if (e->wantFps >= 100) {
        // With a delay of 0 the unsigned test in frameStart can never hold a frame back.
        e->frameDelay = 0;
        e->lastFrameTick = e->tickNow;  // a later lower rate measures from here
        return;
    }
    uint32_t elapsed = e->tickNow - e->lastFrameTick;
    // No elapsed time counts as slower than any target.
    int rate = elapsed == 0 ? -1 : int(1000.0f / float(elapsed));
    // Moves the delay by one tick per frame. For a target of 50, 10 ticks give a rate of 100 and
    // lengthen it, 25 give 40 and shorten it, and 20 leave it alone.
    if (rate < e->wantFps && e->frameDelay > 0) e->frameDelay -= 1;
    if (rate > e->wantFps) e->frameDelay += 1;
    e->lastFrameTick = e->tickNow;
}

void frameEnd(cEngine* e) {
    if (e->glow) e->glow->endFrame();
    if (e->bloom) {
        if (e->bloom->fullScreen)
            e->bloom->captureFrame();
        else
            e->bloom->endFrame();
    }
    if (e->blur) e->blur->endFrame();
    if (e->geometryOverlay != 0) overlayPass(e);
    // Earlier steps may have left a smaller viewport, such as one eye's half; fade and statistics
    // cover the whole window.
    glViewport(0, 0, e->width, e->height);
    if (e->fadeActive) fadeFrame(e);
    if (e->showStats) statsPass(e);
    // Both captures precede the swap, after which the back buffer's contents are undefined.
    captureScreenshots(e);
    publishFrame(e);
    platform::swapBuffers(e->deviceContext);
    if (e->bloom && e->bloom->fullScreen) e->bloom->afterSwap();
    // Reached only after a drawn frame, so a flag raised in a pass that frameStart cut short lasts
    // until a picture has shown the movement.
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) e->objects[i]->moved = 0;
    regulateFrameRate(e);
}

void runFrame(cEngine* e) {
    if (!e->stereo) {
        glViewport(0, 0, e->width, e->height);
        if (!frameStart(e)) return;
        drawScene(e);
        frameEnd(e);
        return;
    }
    // Both eyes share one frameStart and one frameEnd, so the simulation steps once and both views
    // show the same moment.
    if (!frameStart(e)) return;
    setupRightEyeView(e);
    drawScene(e);
    setupLeftEyeView(e);
    drawScene(e);
    frameEnd(e);
}
