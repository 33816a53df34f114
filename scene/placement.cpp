#include "scene/object.h"

#include <cmath>

#include "core/camera.h"
#include "core/engine.h"

static void transformBox(const float m[16], const float in[8][3], float out[8][3]) {
    for (int i = 0; i < 8; ++i) {
        float x = in[i][0], y = in[i][1], z = in[i][2];
        out[i][0] = m[0] * x + m[4] * y + m[8] * z + m[12];
        out[i][1] = m[1] * x + m[5] * y + m[9] * z + m[13];
        out[i][2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    }
}

// m = m * rotation about one axis (0 x, 1 y, 2 z), as glRotatef does.
static void rotateAxis(float m[16], float degrees, int axis) {
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the two columns the rotation mixes
    for (int row = 0; row < 4; ++row) {
        float mi = m[i * 4 + row], mj = m[j * 4 + row];
        m[i * 4 + row] = mi * c + mj * s;
        m[j * 4 + row] = mj * c - mi * s;
    }
}

// Computed on the CPU with the same conventions as the GL matrix stack, so
// placement works without a context (tools) and costs no round trip.
void updatePlacement(cObject* o) {
    float* m = o->modelMatrix;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) m[k] = identity[k];
    m[12] = o->position[0];
    m[13] = o->position[1];
    m[14] = o->position[2];
    const float* r = o->rotation;
    if (!o->body) {
        rotateAxis(m, r[0], 0);
        rotateAxis(m, r[1], 1);
        rotateAxis(m, r[2], 2);
    } else {
        rotateAxis(m, r[2], 2);
        rotateAxis(m, r[1], 1);
        rotateAxis(m, r[0], 0);
    }
    transformBox(m, o->localBox, o->worldBox);
    for (Mesh& mesh : o->meshes) transformBox(m, mesh.localBox, mesh.worldBox);
}

void markObjectsMoved(cEngine* e) {
    for (int i = 0; i < e->objectCount; ++i)
        if (e->objects[i]) e->objects[i]->moved = 1;
}
