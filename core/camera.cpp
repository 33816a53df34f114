/*
 * Keeps the camera as plain fields on the engine and turns them into OpenGL matrices, viewports,
 * fog and culling planes. The position, rotation and orbit setters only store values and mark the
 * view changed; a load function sends them to GL later, and readBackView derives the frustum from
 * the matrices GL then holds. The eye views do that read-back themselves, while loadViewTransform
 * leaves it to the caller. The load functions never set the matrix mode, so whatever touches the
 * projection switches back to the modelview before it returns.
 */
#include "core/camera.h"

#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "core/gl.h"
#include "platform/platform.h"

// The projection's aspect ratio; a minimised window has no height, so it keeps
// a square aspect instead of dividing by zero.
static double aspectOf(const cEngine* e) {
    return e->height > 0 ? double(float(e->width) / float(e->height)) : 1.0;
}

// GL multiplies each call on the right, so a vertex meets them in reverse: whatever the caller
// adds afterwards first, then the z, y and x rotations, and the scale last.
static void applyCameraRotation(const cEngine* e) {
    glScalef(e->camScale[0], e->camScale[1], e->camScale[2]);
    glRotatef(e->camRotation[0], 1, 0, 0);
    glRotatef(e->camRotation[1], 0, 1, 0);
    glRotatef(e->camRotation[2], 0, 0, 1);
}

void loadViewTransform(cEngine* e) {
    glLoadIdentity();
    applyCameraRotation(e);
    glTranslatef(e->camTranslation[0], e->camTranslation[1], e->camTranslation[2]);
}

// At a width of 1200 this view covers x 600 to 1199 and the left one 0 to 599. Offset and angle
// have opposite signs in the two eyes, so a change here needs its mirror image there.
void setupRightEyeView(cEngine* e) {
    int half = int(e->width * 0.5f);
    glViewport(half, 0, half, e->height);
    glLoadIdentity();
    applyCameraRotation(e);
    glTranslatef(e->camTranslation[0] - e->eyeOffset, e->camTranslation[1], e->camTranslation[2]);
    glRotatef(-e->eyeAngle, 0, 1, 0);
    readBackView(e);
}

void setupLeftEyeView(cEngine* e) {
    glViewport(0, 0, int(e->width * 0.5f), e->height);
    glLoadIdentity();
    applyCameraRotation(e);
    glTranslatef(e->camTranslation[0] + e->eyeOffset, e->camTranslation[1], e->camTranslation[2]);
    glRotatef(e->eyeAngle, 0, 1, 0);
    readBackView(e);
}

void setCameraPosition(cEngine* e, float x, float y, float z) {
    // x and y are negated because the field holds the shift applied to the world, not the camera's
    // place; z is stored as given, already in the sense of that shift.
    e->camTranslation[0] = -x;
    e->camTranslation[1] = -y;
    e->camTranslation[2] = z;
    markViewChanged(e);
}

void setCameraRotation(cEngine* e, float x, float y, float z) {
    e->camRotation[0] = -x;
    e->camRotation[1] = y;
    e->camRotation[2] = z;
    markViewChanged(e);
}

// Puts the camera on its orbit around the origin at its current distance.
static void placeOnOrbit(cEngine* e) {
    const float* t = e->camTranslation;
    // Taken before the writes below, since t points at the same array. The new vector keeps this
    // length (sin² + cos² = 1), so a camera at distance 0 stays at the origin whatever the angles.
    float r = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    e->orbitRadius = r;
    float a = e->orbitAzimuth * kDegToRad;
    float el = e->orbitElevation * kDegToRad;
    e->camTranslation[0] = std::cos(a) * std::cos(el) * r;
    e->camTranslation[1] = std::sin(el) * r;
    e->camTranslation[2] = -(std::sin(a) * std::cos(el) * r);
    e->camRotation[0] = -e->orbitElevation;
    e->camRotation[1] = 90.0f - e->orbitAzimuth;
    e->camRotation[2] = 0.0f;
    markViewChanged(e);
}

void spinCamera(cEngine* e, float dAzimuth, float dElevation) {
    e->orbitAzimuth += dAzimuth;
    e->orbitElevation += dElevation;
    placeOnOrbit(e);
}

void setSpin(cEngine* e, float azimuth, float elevation) {
    // The 90 degree shift makes azimuth 0 the frontal view: with elevation 0 the translation
    // becomes (0, 0, -r) and the yaw 90 - 90 = 0.
    e->orbitAzimuth = azimuth + 90.0f;
    e->orbitElevation = elevation;
    placeOnOrbit(e);
}

void computeFrustumPlanes(const double p[16], const double m[16], float planes[6][4]) {
    double c[16];  // column-major clip matrix
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += p[k * 4 + row] * m[col * 4 + k];
            c[col * 4 + row] = s;
        }
    auto rowOf = [&](int r, int col) { return c[col * 4 + r]; };
    // right, left, bottom, top, far, near as combinations of row 4 with rows 1..3
    static const int source[6] = {0, 0, 1, 1, 2, 2};
    // A clip point is inside while -w < x < w, and likewise for y and z. The right plane is
    // therefore row 4 minus row 1 (w - x > 0), the left one row 4 plus row 1. The planes are not
    // normalised, so only the sign of a result has meaning, not its size as a distance.
    static const double sign[6] = {-1, 1, 1, -1, -1, 1};
    for (int i = 0; i < 6; ++i)
        for (int col = 0; col < 4; ++col)
            planes[i][col] = float(rowOf(3, col) + sign[i] * rowOf(source[i], col));
}

bool pointInFrustum(const cEngine* e, float x, float y, float z) {
    // A point exactly on a plane counts as outside, so planes that are still all zero reject every
    // point.
    for (const auto& pl : e->frustumPlanes)
        if (pl[0] * x + pl[1] * y + pl[2] * z + pl[3] <= 0) return false;
    return true;
}

void readBackView(cEngine* e) {
    double projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_MODELVIEW_MATRIX, e->viewMatrix);
    glGetIntegerv(GL_VIEWPORT, e->viewport);
    float planes[6][4];
    computeFrustumPlanes(projection, modelview, planes);
    // Counting only real changes keeps visibility worked out under the old generation valid when
    // the same view is loaded again.
    if (std::memcmp(planes, e->frustumPlanes, sizeof planes) != 0) {
        std::memcpy(e->frustumPlanes, planes, sizeof planes);
        ++e->viewGeneration;
    }
    e->frustumDirty = 0;
}

void resizeView(cEngine* e, int width, int height, float aspect) {
    if (!e->glContext) return;
    platform::makeCurrent(e->deviceContext, e->glContext);
    if (width >= 0 && height >= 0) {
        e->width = int16_t(width);
        e->height = int16_t(height);
    } else if (!e->fullscreen && e->window) {
        // In fullscreen or without a window this is skipped, and the stored width and height stay
        // in use.
        int w = 0, h = 0;
        platform::clientSize(e->window, &w, &h);
        e->width = int16_t(w);
        e->height = int16_t(h);
    }
    glViewport(0, 0, e->width, e->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (e->orthographic)
        glOrtho(0, e->width, e->height, 0, e->nearPlane, e->farPlane);
    else
        gluPerspective(e->fov, aspect != 0.0f ? double(aspect) : aspectOf(e), e->nearPlane, e->farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGetIntegerv(GL_VIEWPORT, e->viewport);
    // Only the frustum: visibility follows it through the view generation,
    // and nothing else an object caches (shadow volumes) depends on the view.
    // Effects restore the window's view every frame; marking every object
    // moved here rebuilt all their volumes each frame.
    e->frustumDirty = 1;
}

void setPerspective(cEngine* e, float nearPlane, float farPlane, float fov) {
    e->fov = fov == 0.0f ? 60.0f : fov;
    e->nearPlane = nearPlane < 1.0f ? 1.0f : nearPlane;
    e->farPlane = farPlane;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(e->fov, aspectOf(e), e->nearPlane, e->farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    markViewChanged(e);
}

void applyFog(cEngine* e) {
    setPerspective(e, e->nearPlane, e->farPlane, e->fov);
    const float* c = e->clearColor;
    // Equal distances switch fog off, as with the defaults of 1 and 1; linear fog would divide by
    // their difference.
    if (e->fogStart == e->fogEnd) {
        e->fogOn = 0;
        glDisable(GL_FOG);
    } else {
        e->fogOn = 1;
        const float color[4] = {c[0], c[1], c[2], 0.0f};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, e->fogStart);
        glFogf(GL_FOG_END, e->fogEnd);
        glFogf(GL_FOG_DENSITY, 0.035f);
        glFogfv(GL_FOG_COLOR, color);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
        glEnable(GL_FOG);
    }
    glClearColor(c[0], c[1], c[2], 0.0f);
    glClearStencil(0);
}

void setClearColor(cEngine* e, float r, float g, float b, float a) {
    e->clearColor[0] = r;
    e->clearColor[1] = g;
    e->clearColor[2] = b;
    e->clearColor[3] = a;
    glDrawBuffer(GL_BACK);
    glClearColor(r, g, b, a);
    // Fog fades into the background colour, so it is set up again when that changes. This also
    // reloads the projection and leaves the modelview at identity.
    if (e->fogOn) applyFog(e);
}

void pushScreenSpace(const cEngine* e, bool pixels) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (pixels) glOrtho(0, e->width, e->height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

void popScreenSpace() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void drawClipSpaceQuad() {
    glBegin(GL_QUADS);
    glVertex3f(-1, 1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(-1, -1, 0);
    glEnd();
}
