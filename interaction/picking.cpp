/*
 * Reads the depth at the centre pixel, projects it back to a world point and returns the first
 * shown object whose box holds that point. The current modelview matrix must hold just the camera
 * transform, or the point would not be in world space.
 */
#include "interaction/picking.h"

#include <cmath>

#include "core/engine.h"
#include "core/gl.h"
#include "scene/object.h"

// Whether the point lies within the object's world box grown by 1 on every side.
static bool boxContains(const cObject* o, const double p[3]) {
    // The bounds start inside out, so the first corner replaces both of them.
    float lo[3] = {65535, 65535, 65535}, hi[3] = {-65535, -65535, -65535};
    for (const auto& corner : o->worldBox)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], corner[a]);
            hi[a] = std::fmax(hi[a], corner[a]);
        }
    for (int a = 0; a < 3; ++a)
        if (p[a] < lo[a] - 1.0 || p[a] > hi[a] + 1.0) return false;
    return true;
}

int pickCentre(cEngine* e) {
    if (!e || !e->glContext) return -1;
    double modelview[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // 1 is the far plane, which an empty centre pixel also reads.
    float depth = 1.0f;
    glReadPixels(e->width / 2, e->height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    double p[3];
    if (gluUnProject(e->width * 0.5, e->height * 0.5, depth, modelview, projection, e->viewport, &p[0], &p[1],
                     &p[2]) != GL_TRUE)
        return -1;
    // Where boxes overlap, the lowest slot wins.
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (o && o->active && o->visible != 0 && boxContains(o, p)) return i;
    }
    return -1;
}
