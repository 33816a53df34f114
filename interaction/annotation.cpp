/*
 * Draws one of three numbered overlays for an object, chosen by mode. The box overlay draws under
 * the caller's matrices and adds no object transform, while the vertex and face overlays push the
 * object's transform and label raw mesh positions. Text goes through the screen label calls, which
 * take the current view when begun, so the matrices must be in place before that.
 */
#include "interaction/annotation.h"

#include <cstdio>

#include "core/gl.h"
#include "interaction/font.h"
#include "scene/object.h"
#include "scene/object_draw.h"

static void drawBoxes(cObject* o) {
    char text[32];
    for (size_t i = 0; i < o->meshes.size(); ++i) {
        const Mesh& m = o->meshes[i];
        glColor3f(0, 0.5f, 0);
        drawBox(m.worldBox);
        // Labels are drawn with a negative y scale, which reverses their winding, and without a
        // depth test the box cannot hide its number.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        ScreenLabels labels;
        // Begun and ended per mesh, because the next drawBox needs the scene matrices back.
        beginScreenLabels(&labels);
        snprintf(text, sizeof text, "%d", int(i));
        drawScreenLabel(o->engine, labels, m.worldBox[0], text, 0.5f, 0.5f, 0.5f, 1.0f);
        endScreenLabels();
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
    }
    glColor3f(1, 1, 0);
    drawBox(o->worldBox);
}

// Labels are placed from the object's own space, blended, seen from both sides.
static void beginLabels(cObject* o, ScreenLabels* labels) {
    // Must come before beginScreenLabels, which captures the modelview used to project the
    // positions.
    pushModelTransform(o);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    beginScreenLabels(labels);
}

static void endLabels() {
    // Goes first: it pops its own matrices and leaves GL_MODELVIEW current, so glPopMatrix below
    // removes the object transform.
    endScreenLabels();
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glPopMatrix();
}

static void drawVertexLabels(cObject* o) {
    char text[32];
    ScreenLabels labels;
    beginLabels(o, &labels);
    for (size_t i = 0; i < o->meshes.size(); ++i) {
        const Mesh& m = o->meshes[i];
        // Skipped meshes still count in i, so labels match indices in o->meshes.
        if (!m.visible || !meshDrawable(m)) continue;
        for (int k = 0; k < m.vertexCount; ++k) {
            snprintf(text, sizeof text, "%d-%d", int(i), k);
            drawScreenLabel(o->engine, labels, &m.positions[size_t(k) * 3], text, 0, 0.5f, 0, 1.0f);
        }
    }
    endLabels();
}

static void drawFaceLabels(cObject* o) {
    char text[48];
    ScreenLabels labels;
    beginLabels(o, &labels);
    for (size_t i = 0; i < o->meshes.size(); ++i) {
        const Mesh& m = o->meshes[i];
        if (!m.visible || !meshDrawable(m)) continue;
        for (size_t j = 0; j < m.parts.size(); ++j) {
            const MeshPart& p = m.parts[j];
            if (!partDrawable(p)) continue;
            for (int t = 0; t < p.faceCount; ++t) {
                // Three indices a face: face 4 starts at index 12, and its label sits on that
                // first corner.
                int v = p.indices[size_t(t) * 3];
                // Such an index would read past the end of positions.
                if (v >= m.vertexCount) continue;
                snprintf(text, sizeof text, "%d,%d,%d", int(i), int(j), t);
                drawScreenLabel(o->engine, labels, &m.positions[size_t(v) * 3], text, 0.5f, 0.5f, 0, 1.0f);
            }
        }
    }
    endLabels();
}

void drawAnnotation(cObject* o, int mode) {
    switch (mode) {
    case 1: drawBoxes(o); break;
    case 2: drawVertexLabels(o); break;
    case 3: drawFaceLabels(o); break;
    default: break;
    }
}
