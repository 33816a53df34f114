/*
 * Draws a textured cube around the viewer with depth testing and depth writes off, so whatever is
 * drawn afterwards covers it. The engine holds at most one such box, and skyboxCommand changes its
 * state between draws. A command name that matches no keyword is taken as the base name of six
 * face textures. Drawing needs both the active flag and a usable base texture.
 */
#include "effects/skybox.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "assets/texture.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/platform.h"

cSkybox::cSkybox(cEngine* owner) : engine(owner) {
    // The far plane truncated first, then halved with the quotient truncated.
    halfSize = owner ? int32_t(owner->farPlane) / 2 : 40000;
}

// Only the top face's index is returned. Since draw binds baseTexture + face, the six loads must
// land in consecutive slots, in suffix order.
int cSkybox::loadFaces(const char* name) {
    static const char* const suffixes[6] = {"_top", "_bottom", "_left", "_right", "_back", "_front"};
    int top = 0;
    for (int i = 0; i < 6; ++i) {
        char face[300];
        int n = snprintf(face, sizeof face, "%s%s", name, suffixes[i]);
        // snprintf returns the length it needed, so a name of 300 characters or more yields 0
        // instead of loading a truncated name.
        int index = n > 0 && n < int(sizeof face) ? loadTexture(engine, face, GL_CLAMP_TO_EDGE) : 0;
        if (i == 0) top = index;
    }
    return top;
}

bool cSkybox::facesUsable() const { return baseTexture != 0 && baseTexture + 5 < kTextureSlots; }

void cSkybox::draw() {
    if (!active || !facesUsable()) return;
    cEngine* e = engine;
    // The corners run clockwise as seen from inside the cube, so clockwise must count as front or
    // culling would remove every face.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glColor4fv(color);

    // Only the camera's turn: the sky stays at infinity whatever the eye's position.
    glPushMatrix();
    glLoadIdentity();
    glRotatef(e->camRotation[0], 1, 0, 0);
    glRotatef(e->camRotation[1], 0, 1, 0);
    glRotatef(e->camRotation[2], 0, 0, 1);
    // OpenGL applies the last rotation to the vertices first: the box turns by its own angles,
    // then by the camera's.
    glRotatef(rotation[0], 1, 0, 0);
    glRotatef(rotation[1], 0, 1, 0);
    glRotatef(rotation[2], 0, 0, 1);

    const int s = halfSize;
    // Same face order as the suffixes in loadFaces, because one index picks both corners and
    // texture.
    static const int corners[6][4][3] = {
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},      // top
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // bottom
        {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},  // left
        {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},      // right
        {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},      // back
        {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},  // front
    };
    static const float texCoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int face = 0; face < 6; ++face) {
        glBindTexture(GL_TEXTURE_2D, e->textures[baseTexture + face].glName);
        glBegin(GL_QUADS);
        for (int v = 0; v < 4; ++v) {
            glTexCoord2fv(texCoords[v]);
            glVertex3i(corners[face][v][0] * s, corners[face][v][1] * s, corners[face][v][2] * s);
        }
        glEnd();
    }

    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);
}

int createSkybox(cEngine* e) {
    if (!e || e->skybox) return 0;
    e->skybox = new cSkybox(e);
    return 1;
}

int destroySkybox(cEngine* e) {
    if (!e || !e->skybox) return 1;
    e->skybox->active = 0;
    delete e->skybox;
    // createSkybox tests this pointer, and shadow volumes stay uncut while it is set, even for an
    // inactive box.
    e->skybox = nullptr;
    return 1;
}

int skyboxCommand(cSkybox* s, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        s->active = truncArg(a.value) != 0;
    } else if (hasKeyword(n, "size")) {
        // Full edge length in, half stored: 1001 gives 500, so corners lie at ±500.
        s->halfSize = truncArg(a.value) / 2;
    } else if (hasKeyword(n, "rotation")) {
        s->rotation[0] = a.value;
        s->rotation[1] = a.p1;
        s->rotation[2] = a.p2;
    } else if (hasKeyword(n, "color")) {
        s->color[0] = a.value;
        s->color[1] = a.p1;
        s->color[2] = a.p2;
        s->color[3] = 1;
    } else {
        int top = s->loadFaces(n);
        // A top face in the last five records would draw faces from beyond the table.
        if (top + 5 >= kTextureSlots) top = 0;
        // A failed load stores 0 as well, which replaces the previous sky and stops drawing.
        s->baseTexture = uint16_t(top);
        if (top == 0) return CommandUnrecognised;
    }
    return CommandRecognised;
}
