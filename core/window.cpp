/*
 * Brings up the main window with its GL context and takes both down again. createGlWindow runs the
 * steps in a fixed order: video, window, context, default state, extension probe, then swap
 * interval, fog and view. It returns 0 at the first of the early steps that fails, leaving the
 * handles made so far in the engine record, where destroyGlWindow can release them.
 */
#include "core/window.h"

#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/platform.h"

static platform::PixelFormat wantedFormat(const cEngine* e) {
    platform::PixelFormat f;  // 24-bit colour, 8-bit alpha, 16-bit depth, 8-bit stencil, double
    f.samples = e->multisample ? e->samples : 0;
    return f;
}

bool createMainWindow(cEngine* e, const WindowPlacement* placement) {
    // Without a placement, the position and size already in the engine record are used.
    if (placement) {
        e->top = placement->top;
        e->left = placement->left;
        e->height = placement->height;
        e->width = placement->width;
    }
    int x = e->fullscreen ? 0 : e->left;
    int y = e->fullscreen ? 0 : e->top;
    e->window = platform::createWindow("Quorval", x, y, e->width, e->height, e->fullscreen != 0, wantedFormat(e));
    if (!e->window) return false;
    if (e->fullscreen) {
        platform::maximizeWindow(e->window);
        int l, t, r, b;
        // The size asked for may differ from what maximising gives, so the record takes the real
        // rectangle: edges 0 and 1920 make a width of 1920.
        platform::windowRect(e->window, &l, &t, &r, &b);
        e->top = e->left = 0;
        e->width = int16_t(r - l);
        e->height = int16_t(b - t);
    }
    // The window handle doubles as the device context, so destroyGlWindow frees it once and clears
    // both fields.
    e->deviceContext = e->window;
    return e->deviceContext != nullptr;
}

void destroyGlWindow(cEngine* e) {
    // The context is released before it is deleted, and deleted before its window goes. Null
    // handles are skipped, so a partly built window can be passed too.
    platform::makeCurrent(nullptr, nullptr);
    if (e->glContext) platform::deleteContext(e->glContext);
    e->glContext = nullptr;
    if (e->window) platform::destroyWindow(e->window);
    e->window = nullptr;
    e->deviceContext = nullptr;
}

void setDefaultGlState() {
    // Clockwise polygons are the front, the reverse of GL's default; with back faces culled,
    // counter-clockwise ones vanish.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    // Lets a later pass draw over geometry of exactly equal depth.
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glClearStencil(0);
    glShadeModel(GL_FLAT);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    glLineWidth(1.0f);
}

// SDL picks the pixel format when the window is created, so the throw-away
// window of WGL has no counterpart: the main window is created once with the
// wanted format (falling back to no multisampling when the display has none).
int createGlWindow(cEngine* e, const WindowPlacement* placement) {
    if (!platform::initVideo(e->headless)) return 0;
    if (!createMainWindow(e, placement)) return 0;
    e->glContext = platform::createContext(e->window);
    if (!e->glContext || !platform::makeCurrent(e->deviceContext, e->glContext)) return 0;
    platform::PixelFormatInfo got = platform::queryPixelFormat();
    // The display may grant no multisampling; clearing the switch keeps the record true to the
    // real format.
    if (got.sampleBuffers == 0) e->multisample = 0;

    setDefaultGlState();
    // Needs the context made current above, and has to precede the uses of `ext` below.
    probeExtensions(e);

    // Any non-zero setting becomes an interval of 1, so 2 also waits for one refresh.
    e->vsync = e->vsync ? 1 : 0;
    if (ext.swapInterval) ext.swapInterval(e->vsync);
    if (ext.getSwapInterval) ext.getSwapInterval();

    applyFog(e);
    resizeView(e, -1, -1, 0);
    return 1;
}

void showGlWindow(cEngine* e) {
    e->frameDelay = e->frameCount = e->fps = 0;
    if (e->window && !e->hiddenWindow) platform::showWindow(e->window);
}
