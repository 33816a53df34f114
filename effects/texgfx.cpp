/*
 * Changes the textures of one mesh part over time: it cycles indices through a slot, moves texture
 * coordinates, or draws the scene again and copies the picture into a texture. texgfxCommand
 * stores the settings; update, renderFlat and renderCube act on them later, timed by the engine's
 * tickNow. The target is looked up from its stored indices on each use, so it may vanish between
 * calls. Renders borrow the engine's own camera, view size and perspective, and put them back
 * after the copy.
 */
#include "effects/texgfx.h"

#include <cstddef>

#include "assets/texture.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "scene/object.h"

cTexgfx::cTexgfx(cEngine* owner) : engine(owner) {
    uint32_t now = owner ? owner->tickNow : 0;
    nextFrameTime = nextScrollTime = nextRenderTime = now + 10;
}

cTexgfx::~cTexgfx() {
    // The framebuffer can be deleted only while the GL context exists, so without an engine or
    // context the GL calls are skipped.
    if (engine && engine->glContext) destroyRenderTarget(&offscreen);
}

// Ticks wrap; a signed difference keeps "later than" right across the wrap.
static bool later(uint32_t now, uint32_t when) { return int32_t(now - when) > 0; }

cObject* cTexgfx::targetObject() const { return tableAt(engine->objects, object); }

Mesh* cTexgfx::targetMesh() const {
    cObject* o = targetObject();
    if (!o || mesh < 0 || mesh >= int(o->meshes.size())) return nullptr;
    return &o->meshes[size_t(mesh)];
}

MeshPart* cTexgfx::targetPart() const {
    Mesh* m = targetMesh();
    if (!m || part < 0 || part >= int(m->parts.size())) return nullptr;
    return &m->parts[size_t(part)];
}

// Targets above 1000 name a texture record directly: 1005 gives record 5. Lower ones pick a slot
// of the part, the base texture for values not listed. A result of 0 means no destination, which
// writable refuses.
int cTexgfx::renderDestination() const {
    MeshPart* p = targetPart();
    if (target > 1000) return target - 1000 < kTextureSlots ? target - 1000 : 0;
    if (!p) return 0;
    switch (target) {
    case 1: return p->envMap;
    case 2: return p->lightmap;
    case 3: return p->embossMap;
    case 4: return p->normalMap;
    default: return p->baseTexture;
    }
}

// ---- animation and scrolling ----

static void showFrame(MeshPart& p, int target, int16_t texture) {
    // Targets select the same slots as in renderDestination, except that a value above 1000 falls
    // to the base texture here.
    switch (target) {
    case 1: p.envMap = texture; break;
    case 2: p.lightmap = texture; break;
    case 3:
        p.embossInverse = texture;
        p.embossMap = texture;
        break;
    case 4: p.normalMap = texture; break;
    default: p.baseTexture = texture; break;
    }
}

void cTexgfx::update() {
    cObject* o = targetObject();
    MeshPart* p = targetPart();
    // An effect naming a missing object, mesh or part does nothing at all.
    if (!active || !o || !o->active || !p) return;
    cEngine* e = engine;
    if (animating && later(e->tickNow, nextFrameTime)) {
        // With an empty list nothing is shown and the index goes 0, 1 and back to 0, so animating
        // may be set before the first texture arrives. With three frames it runs 0, 1, 2, 0.
        if (currentFrame < frameCount) showFrame(*p, target, int16_t(frames[currentFrame]));
        currentFrame = uint16_t(currentFrame + 1);
        if (currentFrame >= frameCount) currentFrame = 0;
        // Counted from now, not from the missed deadline, so a long pause costs one step and no
        // burst. A negative interval puts the deadline in the past: at tick 100, -5 gives 95, and
        // the next pass steps again.
        nextFrameTime = e->tickNow + uint32_t(int32_t(frameInterval));
    }
    Mesh* m = targetMesh();
    if (scrolling && later(e->tickNow, nextScrollTime)) {
        // The count is clamped to the pairs the vector really holds, and a negative one becomes 0,
        // so the loop can't write past the end.
        size_t pairs = size_t(m->texCoordCount > 0 ? m->texCoordCount : 0);
        if (pairs > m->texCoords.size() / 2) pairs = m->texCoords.size() / 2;
        for (size_t i = 0; i < pairs; ++i) {
            m->texCoords[2 * i] += scrollU;
            m->texCoords[2 * i + 1] += scrollV;
        }
        nextScrollTime = e->tickNow + uint32_t(int32_t(scrollInterval));
    }
}

// ---- renders ----

bool cTexgfx::renderDue() {
    cObject* o = targetObject();
    Mesh* m = targetMesh();
    if (!rendering || !active || !o || !m || !targetPart()) return false;
    if (!o->active || !o->visible || !m->visible) return false;
    // Due on the deadline tick itself, whereas later waits until the tick after it.
    return int32_t(engine->tickNow - nextRenderTime) >= 0;
}

bool cTexgfx::beginOffscreen(int w, int h) {
    if (!framebuffersAvailable(engine) || w <= 0 || h <= 0) return false;
    // A kept framebuffer is reused while the size stays the same; otherwise it goes first, so that
    // the next line can create one that fits.
    if (offscreen.framebuffer && (offscreen.width != w || offscreen.height != h)) destroyRenderTarget(&offscreen);
    if (!offscreen.framebuffer && !createRenderTarget(engine, &offscreen, w, h)) return false;
    bindRenderTarget(&offscreen);
    return true;
}

void cTexgfx::endOffscreen(bool offscreenBound) {
    if (offscreenBound) unbindRenderTarget(&offscreen);
}

// A destination the copy can write: a loaded record with a GL texture.
static bool writable(const cEngine* e, int index) {
    return index > 0 && index < kTextureSlots && e->textures[index].loaded && e->textures[index].glName != 0;
}

// Colour, depth and stencil cleared, the view loaded and read back, and the
// scene drawn as the frame draws it (flares without lens elements).
static void drawView(cEngine* e) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    loadViewTransform(e);
    readBackView(e);
    e->offscreenPass = 1;
    if (e->renderSceneView) e->renderSceneView(e);
    e->offscreenPass = 0;
}

void cTexgfx::renderFlat() {
    if (target == kTexgfxCubeTarget) {
        renderCube();
        return;
    }
    if (!renderDue()) return;
    cEngine* e = engine;
    // Switched off before the push, so the pop restores it as off; that is why the end of the
    // method has to enable it again.
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    nextRenderTime = e->tickNow + uint32_t(renderInterval);

    float savedTranslation[3], savedRotation[3];
    for (int i = 0; i < 3; ++i) {
        savedTranslation[i] = e->camTranslation[i];
        savedRotation[i] = e->camRotation[i];
        e->camTranslation[i] = cameraPosition[i];
        e->camRotation[i] = cameraAngles[i];
    }
    int savedWidth = e->width, savedHeight = e->height;

    // Off screen the texture renders at its own size; the back buffer can
    // give no more than the window, so there the texture shrinks to fit.
    int destination = renderDestination();
    bool copy = writable(e, destination);
    bool offscreenUsable = framebuffersAvailable(e);
    if (copy && !offscreenUsable &&
        (e->textures[destination].width > savedWidth || e->textures[destination].height > savedHeight))
        recreateRenderTexture(e, destination, false);
    // With no writable destination the scene is still drawn but not copied, in a square from the
    // shorter window side: 800 x 600 gives 600, rounded down to 512.
    int w = copy ? e->textures[destination].width : floorPowerOfTwo(savedWidth < savedHeight ? savedWidth : savedHeight);
    int h = copy ? e->textures[destination].height : w;

    float savedFov = e->fov;
    resizeView(e, w, h, 0);
    if (fieldOfView != -1) setPerspective(e, e->nearPlane, e->farPlane, float(fieldOfView));
    markViewChanged(e);
    bool bound = beginOffscreen(w, h);
    // GL_BACK belongs to the window; naming it while a framebuffer object is bound is a GL error.
    if (!bound) glReadBuffer(GL_BACK);
    glViewport(0, 0, w, h);
    drawView(e);
    if (copy) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, e->textures[destination].glName);
        // Reads from whichever framebuffer is bound, so it has to come before endOffscreen, and
        // its size has to match the viewport.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
        e->textures[destination].clearRim = 0;  // a rendered picture, no longer the loaded image
    }
    endOffscreen(bound);

    glPopAttrib();
    // Only level 0 is live: older mipmaps would show the first picture from
    // afar. Set after the pop, which would bring the filter back.
    if (copy) {
        // The pop has already restored the caller's texture binding, so this later rebinding must
        // save and restore it by hand.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, e->textures[destination].glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }
    for (int i = 0; i < 3; ++i) {
        e->camTranslation[i] = savedTranslation[i];
        e->camRotation[i] = savedRotation[i];
    }
    resizeView(e, savedWidth, savedHeight, 0);
    if (fieldOfView != -1)
        setPerspective(e, e->nearPlane, e->farPlane, savedFov);
    else
        markViewChanged(e);
    glViewport(e->viewport[0], e->viewport[1], e->viewport[2], e->viewport[3]);
    if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
}

// One framebuffer or back buffer area serves all six faces, so each view is copied into its face
// before the next is drawn over it.
void cTexgfx::renderCube() {
    cEngine* e = engine;
    if (!renderDue() || !e->envMaps) return;
    cObject* o = targetObject();
    int destination = o->cubeMap != 0 ? o->cubeMap : e->cubeMapTexture;
    // Nothing to write into: the object has no cube map and there is no shared one.
    if (!writable(e, destination)) return;

    int savedMode = e->filterMode;
    // From here each way out has to pass savedMode to setFilterMode, as the early return below
    // does.
    e->filterMode = 1;
    e->anisotropic = 0;
    e->trilinear = 0;
    bool offscreenUsable = framebuffersAvailable(e);
    if (!offscreenUsable &&
        (e->textures[destination].width > e->width || e->textures[destination].height > e->height))
        recreateRenderTexture(e, destination, true);
    // Recreating may have left the record without a usable texture, so it is tested again before
    // the camera and view are touched.
    if (!writable(e, destination)) {
        setFilterMode(e, savedMode);
        return;
    }

    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
    float savedFov = e->fov;
    float savedTranslation[3], savedRotation[3];
    for (int i = 0; i < 3; ++i) {
        savedTranslation[i] = e->camTranslation[i];
        savedRotation[i] = e->camRotation[i];
    }
    int savedWidth = e->width, savedHeight = e->height;
    int side = e->textures[destination].width;
    e->width = int16_t(side);
    e->height = int16_t(side);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    nextRenderTime = e->tickNow + uint32_t(renderInterval);

    resizeView(e, side, side, 0);
    // Six square views of 90 degrees meet at their edges and together cover all directions;
    // another angle would break the picture at the seams.
    setPerspective(e, e->nearPlane, e->farPlane, 90);
    bool bound = beginOffscreen(side, side);
    if (!bound) glReadBuffer(GL_BACK);
    glViewport(0, 0, side, side);

    // Face order +x, -x, +y, -y, +z, -z; each view is upside down as cube maps store it.
    static const float faceAngles[6][3] = {{180, -90, 0}, {180, 90, 0}, {-90, 0, 0},
                                           {90, 0, 0},    {180, 0, 0},  {180, 180, 0}};
    bool atObject = cameraPosition[0] == 0 && cameraPosition[1] == 0 && cameraPosition[2] == 0;
    for (int face = 0; face < 6; ++face) {
        markViewChanged(e);
        for (int i = 0; i < 3; ++i) {
            // With all factors zero the eye sits at the object, and as camTranslation moves the
            // world rather than the eye, the position is negated: (10, 0, 5) becomes (-10, 0, -5).
            // Otherwise the factors scale the current camera's translation: (4, 2, 8) with (1, -1,
            // 1) gives (4, -2, 8).
            e->camTranslation[i] = atObject ? -o->position[i] : savedTranslation[i] * cameraPosition[i];
            e->camRotation[i] = faceAngles[face][i];
        }
        // The object would only block its own view.
        o->active = 0;
        drawView(e);
        o->active = 1;
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_CUBE_MAP, e->textures[destination].glName);
        // The face constants are consecutive in GL, in the order of faceAngles: face 3 is the -y
        // face, drawn with angles (90, 0, 0).
        glCopyTexSubImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, 0, 0, 0, 0, side, side);
    }
    endOffscreen(bound);

    glPopAttrib();
    for (int i = 0; i < 3; ++i) {
        e->camTranslation[i] = savedTranslation[i];
        e->camRotation[i] = savedRotation[i];
    }
    resizeView(e, savedWidth, savedHeight, 0);
    setPerspective(e, e->nearPlane, e->farPlane, savedFov);
    glViewport(e->viewport[0], e->viewport[1], e->viewport[2], e->viewport[3]);
    setFilterMode(e, savedMode);
    if (e->multisample) glEnable(GL_MULTISAMPLE_ARB);
}

// ---- lifetime and commands ----

int createTexgfx(cEngine* e, int objectSlot) {
    cTexgfx* t = new cTexgfx(e);
    // Only the low 8 bits count: 258 selects object 2. The effect then stays idle until an
    // "active" command.
    t->object = objectSlot & 0xff;
    return tableInsert(e->texgfxs, e->texgfxCount, t);
}

int destroyTexgfx(cEngine* e, int slot) {
    if (cTexgfx* t = tableAt(e->texgfxs, slot)) t->active = 0;
    return tableDelete(e->texgfxs, e->texgfxCount, slot);
}

// A known keyword gives CommandRecognised even if its value is refused. The indices of "defobj"
// are stored unchecked, because the target lookups test them on each use.
int texgfxCommand(cTexgfx* t, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        t->active = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "defobj")) {
        t->object = truncArg(a.p1);
        t->mesh = truncArg(a.p2);
        t->part = truncArg(a.p3);
    } else if (hasKeyword(n, "shift")) {
        t->scrollU = a.p1;
        t->scrollV = a.p2;
        t->scrollInterval = int16_t(truncArg(a.p3));
        t->scrolling = 1;
    } else if (hasKeyword(n, "size")) {
        // Accepted for old scripts; the size follows the destination texture.
    } else if (hasKeyword(n, "addtex")) {
        // Only indices inside the texture table can be shown.
        int texture = truncArg(a.p1);
        // A texture that is out of range, or one more than the list can hold, is dropped silently,
        // yet the cycle is still switched on.
        if (t->frameCount < kTexgfxFrames && texture >= 0 && texture < kTextureSlots)
            t->frames[t->frameCount++] = uint16_t(texture);
        t->animating = 1;
    } else if (hasKeyword(n, "change")) {
        t->frameInterval = int16_t(truncArg(a.p1));
        t->animating = 1;
    } else if (hasKeyword(n, "position")) {
        t->cameraPosition[0] = a.p1;
        t->cameraPosition[1] = a.p2;
        t->cameraPosition[2] = a.p3;
        t->rendering = 1;
    } else if (hasKeyword(n, "angle")) {
        t->cameraAngles[0] = a.p1;
        t->cameraAngles[1] = a.p2;
        t->cameraAngles[2] = a.p3;
        t->rendering = 1;
    } else if (hasKeyword(n, "reflect")) {
        t->renderInterval = int16_t(truncArg(a.p1));
        t->fieldOfView = truncArg(a.p3);
        t->rendering = 1;
    } else if (hasKeyword(n, "target")) {
        // Beyond 1254 a render would name a record past the texture table.
        int value = truncArg(a.p1);
        // A value above the limit leaves the earlier target in place.
        if (value <= 1000 + kTextureSlots - 1) t->target = value;
        if (!hasExtension("GL_ARB_texture_cube_map")) t->target = 1;
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
