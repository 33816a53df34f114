#include "scene/object_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/engine.h"
#include "core/gl.h"
#include "lighting/light.h"
#include "lighting/programs.h"
#include "scene/body_sync.h"
#include "scene/object.h"

unsigned textureGlName(const cEngine* e, int index) {
    if (index <= 0 || index >= kTextureSlots) return 0;
    const TextureRecord& t = e->textures[index];
    return t.loaded ? t.glName : 0;
}

// Light slot 0 when it exists and is switched on: "the" light of bump mapping.
static const cLight* activeLight0(const cEngine* e) {
    if (e->lightCount == 0 || !e->lights[0] || !e->lights[0]->active) return nullptr;
    return e->lights[0];
}

// Light 0 in the object's own space: Rt * (light - t); zero without light 0.
static void lightInObjectSpace(const cObject* o, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    const cLight* l = o->engine->lights[0];
    if (!l) return;
    const float* m = o->modelMatrix;
    float d[3] = {l->position[0] - m[12], l->position[1] - m[13], l->position[2] - m[14]};
    out[0] = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
    out[1] = m[4] * d[0] + m[5] * d[1] + m[6] * d[2];
    out[2] = m[8] * d[0] + m[9] * d[1] + m[10] * d[2];
}

// Server and client texture unit; single-unit drivers stay on unit 0.
static void selectUnit(int unit, bool client = true) {
    if (!ext.glActiveTextureARB) return;
    ext.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (client && ext.glClientActiveTextureARB) ext.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

static void setEnvMode(GLint mode) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode); }

static void blendFunctionOf(int mode, bool unlit) {
    switch (mode) {
    case 2: glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); return;
    case 3: glBlendFunc(GL_DST_COLOR, GL_ONE); return;
    case 4: glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR); return;
    case 5: glBlendFunc(GL_SRC_ALPHA, GL_ONE); return;
    case 6: glBlendFunc(GL_ONE, GL_ONE); return;
    default: break;
    }
    if (!unlit) {
        switch (mode) {
        case 7: glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR); return;
        case 8: glBlendFunc(GL_DST_COLOR, GL_SRC_ALPHA); return;
        case 9: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); return;
        case 10: glBlendFunc(GL_SRC_COLOR, GL_ZERO); return;
        default: break;
        }
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void pushModelTransform(const cObject* o) {
    glPushMatrix();
    if (o->fixed >= 2) {
        glLoadIdentity();
    } else if (o->fixed != 0) {
        const float* t = o->engine->camTranslation;
        glTranslatef(-t[0], -t[1], -t[2]);
    }
    glTranslatef(o->position[0], o->position[1], o->position[2]);
    const float* r = o->rotation;
    if (!o->body) {
        glRotatef(r[0], 1, 0, 0);
        glRotatef(r[1], 0, 1, 0);
        glRotatef(r[2], 0, 0, 1);
    } else {
        glRotatef(r[2], 0, 0, 1);
        glRotatef(r[1], 0, 1, 0);
        glRotatef(r[0], 1, 0, 0);
    }
}

// Passes a plane when some corner lies on its inner side; visible when it passes all six.
static bool boxInFrustum(const cEngine* e, const float box[8][3]) {
    for (const auto& pl : e->frustumPlanes) {
        bool passes = false;
        for (int c = 0; c < 8 && !passes; ++c)
            passes = pl[0] * box[c][0] + pl[1] * box[c][1] + pl[2] * box[c][2] + pl[3] > 0;
        if (!passes) return false;
    }
    return true;
}

// Objects placed relative to the camera are not where their world box says,
// so they count as visible.
void cObject::updateVisibility() {
    visibilityView = engine->viewGeneration;
    if (!frustumTest || fixed != 0) {
        visible = 1;
        for (Mesh& m : meshes) m.visible = 1;
        return;
    }
    visible = boxInFrustum(engine, worldBox) ? 1 : 0;
    if (!visible) return;
    for (Mesh& m : meshes) m.visible = boxInFrustum(engine, m.worldBox) ? 1 : 0;
}

// Arrays of a mesh too short for its counts are never handed to GL.
bool meshDrawable(const Mesh& m) {
    return m.vertexCount > 0 && m.positions.size() >= size_t(m.vertexCount) * 3;
}

static bool hasNormals(const Mesh& m) { return m.normals.size() >= size_t(m.vertexCount) * 3; }
static bool hasTexCoords(const Mesh& m) { return m.texCoords.size() >= size_t(m.vertexCount) * 2; }

bool partDrawable(const MeshPart& p) {
    return p.faceCount > 0 && p.indices.size() >= size_t(p.faceCount) * 3;
}

// Immediate-mode passes read the arrays themselves, so every index is checked first.
static bool indicesInRange(const Mesh& m, const MeshPart& p) {
    for (int c = 0; c < 3 * p.faceCount; ++c)
        if (p.indices[c] >= m.vertexCount) return false;
    return true;
}

static bool hasTangents(const MeshPart& p) {
    size_t n = size_t(p.faceCount) * 9;
    return p.tangents.size() >= n && p.binormals.size() >= n;
}

static void setMeshPointers(const Mesh& m) {
    // Client arrays a mesh lacks are switched off for it and on again afterwards.
    if (hasTexCoords(m))
        glTexCoordPointer(2, GL_FLOAT, 0, m.texCoords.data());
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (hasNormals(m))
        glNormalPointer(GL_FLOAT, 0, m.normals.data());
    else
        glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m.positions.data());
}

static void restoreMeshPointers(const Mesh& m) {
    if (!hasTexCoords(m)) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (!hasNormals(m)) glEnableClientState(GL_NORMAL_ARRAY);
}

static void drawIndices(const cObject* o, const MeshPart& p) {
    glDrawElements(GLenum(o->primitive), 3 * p.faceCount, GL_UNSIGNED_SHORT, p.indices.data());
}

// One corner of the tangent-space passes, all attributes in immediate mode.
static void tangentCorner(const Mesh& m, const MeshPart& p, int corner) {
    int v = p.indices[corner];
    const float* uv = hasTexCoords(m) ? &m.texCoords[size_t(v) * 2] : nullptr;
    static const float zero[2] = {0, 0};
    ext.glMultiTexCoord2fvARB(GL_TEXTURE0_ARB, uv ? uv : zero);
    ext.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, &p.tangents[size_t(corner) * 3]);
    ext.glSecondaryColor3fv(&p.binormals[size_t(corner) * 3]);
    if (hasNormals(m)) glNormal3fv(&m.normals[size_t(v) * 3]);
    glVertex3fv(&m.positions[size_t(v) * 3]);
}

static void tangentTriangles(const Mesh& m, const MeshPart& p) {
    glBegin(GL_TRIANGLES);
    for (int c = 0; c < 3 * p.faceCount; ++c) tangentCorner(m, p, c);
    glEnd();
}

static bool tangentPassPossible(const cEngine* e, const Mesh& m, const MeshPart& p, int program) {
    return activeLight0(e) && program != -1 && hasTangents(p) && indicesInRange(m, p) && ext.glMultiTexCoord2fvARB &&
           ext.glMultiTexCoord3fvARB && ext.glSecondaryColor3fv && ext.glActiveTextureARB;
}

// Unit 0 of both tangent-space passes: the normal map dotted with the packed light vector.
static void dot3Unit0(const cEngine* e, const MeshPart& p) {
    selectUnit(0, false);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureGlName(e, p.normalMap));
    setEnvMode(GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_DOT3_RGB_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
}

static void baseOnUnit1(const cEngine* e, const MeshPart& p, GLint combine, GLint source1) {
    selectUnit(1, false);
    unsigned base = textureGlName(e, p.baseTexture);
    if (base) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, base);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    setEnvMode(GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, combine);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, source1);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
}

static void bindBuiltinProgram(const cEngine* e, int program) {
    if (!e->shaderPrograms) return;
    glEnable(GL_VERTEX_PROGRAM_ARB);
    ext.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, GLuint(program));
    ext.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 0, 0, 0, 0);
}

static int drawNormalMapPass(cObject* o, const Mesh& m, const MeshPart& p) {
    cEngine* e = o->engine;
    if (!tangentPassPossible(e, m, p, e->dot3Program)) return 0;
    dot3Unit0(e, p);
    baseOnUnit1(e, p, GL_MODULATE, GL_TEXTURE);
    bindBuiltinProgram(e, e->dot3Program);
    glColor4fv(p.diffuse);
    tangentTriangles(m, p);
    e->drawnCount += p.faceCount;
    if (e->shaderPrograms) glDisable(GL_VERTEX_PROGRAM_ARB);
    setEnvMode(GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    selectUnit(0, false);
    setEnvMode(GL_MODULATE);
    return p.faceCount;
}

static int drawSpecularPass(cObject* o, const Mesh& m, const MeshPart& p) {
    cEngine* e = o->engine;
    if (!tangentPassPossible(e, m, p, e->specularProgram)) return 0;
    glPushAttrib(0xFFFFF);
    dot3Unit0(e, p);
    baseOnUnit1(e, p, GL_SUBTRACT_ARB, GL_CONSTANT_ARB);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, o->specularThreshold);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 4.0f);
    bindBuiltinProgram(e, e->specularProgram);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4fv(p.diffuse);
    tangentTriangles(m, p);
    e->drawnCount += p.faceCount;
    if (e->shaderPrograms) glDisable(GL_VERTEX_PROGRAM_ARB);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, 1.0f);
    static const float clear[4] = {0, 0, 0, 0};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, clear);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    setEnvMode(GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    selectUnit(0, false);
    setEnvMode(GL_MODULATE);
    return p.faceCount;
}

// Baked light maps carry projective coordinates (x, y, 0, L) per corner.
static int drawLightmapPass(cObject* o, const Mesh& m, const MeshPart& p) {
    if (p.lightmapCoords.size() < size_t(p.faceCount) * 12 || !indicesInRange(m, p)) return 0;
    glEnable(GL_TEXTURE_2D);
    glColor4fv(p.diffuse);
    glBindTexture(GL_TEXTURE_2D, textureGlName(o->engine, p.lightmap));
    glBegin(GL_TRIANGLES);
    for (int c = 0; c < 3 * p.faceCount; ++c) {
        glTexCoord4iv(&p.lightmapCoords[size_t(c) * 4]);
        glVertex3fv(&m.positions[size_t(p.indices[c]) * 3]);
    }
    glEnd();
    return p.faceCount;
}

// Texture offsets toward the light, computed here when there is no program.
static void embossTriangles(const cObject* o, const Mesh& m, const MeshPart& p, const float light[3]) {
    static const float zero[2] = {0, 0};
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < p.faceCount; ++t) {
        const float* first = &m.positions[size_t(p.indices[t * 3]) * 3];
        float d[2] = {light[0] - first[0], light[1] - first[1]};
        float dz = light[2] - first[2];
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + dz * dz);
        if (len != 0.0f) d[0] /= len, d[1] /= len;
        d[0] *= o->bumpLevel;
        d[1] *= o->bumpLevel;
        for (int c = t * 3; c < t * 3 + 3; ++c) {
            int v = p.indices[c];
            const float* uv = hasTexCoords(m) ? &m.texCoords[size_t(v) * 2] : zero;
            ext.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, uv[0], uv[1]);
            ext.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, uv[0] + d[0], uv[1] + d[1]);
            glVertex3fv(&m.positions[size_t(v) * 3]);
        }
    }
    glEnd();
}

static int drawEmbossPass(cObject* o, const Mesh& m, const MeshPart& p) {
    cEngine* e = o->engine;
    if (!activeLight0(e) || !ext.glActiveTextureARB || !ext.glMultiTexCoord2fARB) return 0;
    if (e->embossProgram == -1 && !indicesInRange(m, p)) return 0;
    glPushAttrib(0xFFFFF);
    glColor4fv(p.diffuse);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);
    selectUnit(0, false);
    glEnable(GL_TEXTURE_2D);
    setEnvMode(GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, textureGlName(e, p.embossMap));
    selectUnit(1, false);
    glEnable(GL_TEXTURE_2D);
    setEnvMode(GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glBindTexture(GL_TEXTURE_2D, textureGlName(e, p.embossInverse));
    float light[3];
    lightInObjectSpace(o, light);
    if (e->embossProgram == -1) {
        embossTriangles(o, m, p, light);
    } else {
        if (e->shaderPrograms)
            useProgramWithParameter(e, true, e->embossProgram, light[0], light[1], light[2], o->bumpLevel);
        drawIndices(o, p);
        if (e->shaderPrograms) glDisable(GL_VERTEX_PROGRAM_ARB);
    }
    e->drawnCount += p.faceCount;
    setEnvMode(GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    selectUnit(0, false);
    glEnable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);
    setEnvMode(GL_MODULATE);
    glPopAttrib();
    return 2 * p.faceCount;
}

struct PartLayers {
    bool emboss, multiLightmap, environment, lightmapPass, normalMap;
};

static PartLayers layersOf(const cObject* o, const MeshPart& p) {
    const cEngine* e = o->engine;
    bool lightmap = textureGlName(e, p.lightmap) && e->lightmaps;
    bool baked = p.lightmapCoords.size() >= size_t(p.faceCount) * 12;
    PartLayers l;
    l.emboss = activeLight0(e) && textureGlName(e, p.embossMap) && e->programEffect;
    l.multiLightmap = lightmap && !baked && ext.glActiveTextureARB;
    l.environment = textureGlName(e, p.envMap) && e->envMaps && ext.glActiveTextureARB;
    l.lightmapPass = lightmap && baked;
    l.normalMap = textureGlName(e, p.normalMap) && e->normalMaps;
    return l;
}

static unsigned cubeMapOf(const cObject* o) {
    unsigned own = textureGlName(o->engine, o->cubeMap);
    return own ? own : textureGlName(o->engine, o->engine->cubeMapTexture);
}

static void beginEnvironment(const cObject* o, const MeshPart& p, unsigned cube) {
    selectUnit(2, false);
    if (textureGlName(o->engine, p.baseTexture)) setEnvMode(o->envAdd ? GL_ADD : GL_MODULATE);
    if (cube) {
        const float* r = o->engine->camRotation;
        glPushMatrix();
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glRotatef(-r[2], 0, 0, 1);
        glRotatef(-r[1], 0, 1, 0);
        glRotatef(-r[0], 1, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_TEXTURE_CUBE_MAP);
        for (GLenum coord : {GL_S, GL_T, GL_R}) glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_GEN_R);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    } else {
        glEnable(GL_TEXTURE_2D);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, textureGlName(o->engine, p.envMap));
    }
}

static void endEnvironment(unsigned cube) {
    selectUnit(2, false);
    glDisable(GL_TEXTURE_2D);
    setEnvMode(GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    if (cube) {
        glDisable(GL_TEXTURE_GEN_R);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

static void beginMultiLightmap(const cObject* o, const Mesh& m, const MeshPart& p) {
    selectUnit(1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (hasTexCoords(m)) glTexCoordPointer(2, GL_FLOAT, 0, m.texCoords.data());
    glBindTexture(GL_TEXTURE_2D, textureGlName(o->engine, p.lightmap));
    glEnable(GL_TEXTURE_2D);
    setEnvMode(GL_MODULATE);
    if (textureGlName(o->engine, p.baseTexture) && !o->lightmapModulate) setEnvMode(GL_ADD);
    if (!hasTexCoords(m)) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void endMultiLightmap() {
    selectUnit(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    setEnvMode(GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

// One part with its extra layers; the number of triangles drawn.
static int drawPart(cObject* o, const Mesh& m, const MeshPart& p) {
    cEngine* e = o->engine;
    PartLayers layers = layersOf(o, p);
    int count = 0;
    setEnvMode(GL_MODULATE);
    if (layers.normalMap) {
        count = drawNormalMapPass(o, m, p);
        if (textureGlName(e, p.specularMap)) count += drawSpecularPass(o, m, p);
        return count;
    }
    if (layers.emboss) {
        count = drawEmbossPass(o, m, p);
        selectUnit(0, false);
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    }
    if (layers.lightmapPass) {
        bool arrayOn = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
        if (arrayOn) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        count += drawLightmapPass(o, m, p);
        if (arrayOn) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        selectUnit(0, false);
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    }
    unsigned base = textureGlName(e, p.baseTexture);
    if (base) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, base);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (layers.multiLightmap) {
        count += p.faceCount;
        beginMultiLightmap(o, m, p);
    }
    unsigned cube = 0;
    if (layers.environment) {
        count += p.faceCount;
        cube = cubeMapOf(o);
        beginEnvironment(o, p, cube);
    }
    drawIndices(o, p);
    count += p.faceCount;
    e->drawnCount += p.faceCount;
    if (layers.environment) endEnvironment(cube);
    if (layers.multiLightmap) endMultiLightmap();
    selectUnit(0);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setEnvMode(GL_MODULATE);
    return count;
}

static void applyCulling(const cObject* o) {
    if (o->frontFace == kNoCulling) return;
    glFrontFace(GLenum(o->frontFace));
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT, GL_FILL);
    glCullFace(GL_BACK);
}

static void applyAlphaTest(const cObject* o) {
    if (!o->alphaTest) return;
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, o->engine->alphaThreshold);
}

static void applyRenderSwitches(const cObject* o) {
    const cEngine* e = o->engine;
    if (o->unlit)
        glDisable(GL_LIGHTING);
    else if (e->lightCount != 0)
        glEnable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    applyCulling(o);
    if (o->fog && e->fogOn)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
    glShadeModel(o->smooth ? GL_SMOOTH : GL_FLAT);
    glDepthMask(o->depthWrite ? GL_TRUE : GL_FALSE);
    applyAlphaTest(o);
}

struct BoundPrograms {
    bool vertex = false, fragment = false, glsl = false;
};

// Programs attached to the object find light 0 in object space in local parameter 0.
static BoundPrograms bindObjectPrograms(const cObject* o) {
    cEngine* e = o->engine;
    BoundPrograms b;
    if (o->vertexProgram != -1 || o->fragmentProgram != -1) {
        float l[3];
        lightInObjectSpace(o, l);
        b.vertex = o->vertexProgram >= 0 && e->shaderPrograms && isArbProgram(e, o->vertexProgram, true);
        if (b.vertex) useProgramWithParameter(e, true, o->vertexProgram, l[0], l[1], l[2], 0);
        b.fragment = o->fragmentProgram >= 0 && e->shaderPrograms && isArbProgram(e, o->fragmentProgram, false);
        if (b.fragment) useProgramWithParameter(e, false, o->fragmentProgram, l[0], l[1], l[2], 0);
    }
    b.glsl = o->glslProgram >= 0 && isGlslProgram(e, o->glslProgram);
    if (b.glsl) useGlslProgram(e, o->glslProgram);
    return b;
}

static void unbindObjectPrograms(const cObject* o, const BoundPrograms& b) {
    if (b.glsl) useGlslProgram(o->engine, 0);
    if (b.vertex) glDisable(GL_VERTEX_PROGRAM_ARB);
    if (b.fragment) glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

static void drawMeshParts(cObject* o, const Mesh& m, int pass) {
    for (const MeshPart& p : m.parts) {
        if (p.transparent != pass || p.diffuse[3] == 0.0f || !partDrawable(p)) continue;
        if (p.transparent || m.blendMode != 0) {
            glEnable(GL_BLEND);
            blendFunctionOf(m.blendMode, false);
        }
        glEnable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT, GL_AMBIENT, p.ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, p.diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, p.specular);
        glMaterialfv(GL_FRONT, GL_SHININESS, p.shininess);
        glColor4fv(p.diffuse);
        drawPart(o, m, p);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
    }
}

int drawObject(cObject* o, int pass) {
    if (!o->active) return 0;
    if (!o->isStatic) syncFromBody(o);
    pushModelTransform(o);
    if (pass == DrawNormal && (o->moved || o->visibilityView != o->engine->viewGeneration)) o->updateVisibility();
    if (o->useScale) glScalef(o->scale[0], o->scale[1], o->scale[2]);
    if (!o->visible) {
        glPopMatrix();
        return 0;
    }
    applyRenderSwitches(o);
    BoundPrograms programs = bindObjectPrograms(o);
    for (const Mesh& m : o->meshes) {
        if (!m.visible || !meshDrawable(m)) continue;
        setMeshPointers(m);
        drawMeshParts(o, m, pass);
        restoreMeshPointers(m);
    }
    unbindObjectPrograms(o, programs);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glPopMatrix();
    return 1;
}

// Order of the first pass. An object that writes and tests depth, blends
// nothing in this pass and runs no program of its own leaves the same
// samples whatever was drawn before it, up to exact depth ties: within a run
// of such objects any order gives the same picture, and nearest first lets
// the rasteriser's early depth test skip shading what they hide. Every other
// object keeps its place in the record order, and so does every run.
static bool orderFree(const cObject* o) {
    if (!o->depthWrite || o->fixed != 0 || o->vertexProgram != -1 || o->fragmentProgram != -1 || o->glslProgram != -1)
        return false;
    for (const Mesh& m : o->meshes)
        if (m.blendMode != 0) return false;
    return true;
}

// Distance along the view of the object's farthest corner: large surfaces
// that reach far back (floors, walls) go after what stands in front of them.
static float farthestDepth(const cObject* o, const float view[16]) {
    float far = -3.4e38f;
    for (const auto& c : o->worldBox)
        far = std::max(far, -(view[2] * c[0] + view[6] * c[1] + view[10] * c[2] + view[14]));
    return far;
}

void drawObjectsFirstPass(cEngine* e) {
    // The view this pass draws with: the camera's, an eye's or a texture's.
    float view[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    std::pair<float, int32_t>* run = e->drawRun;
    int n = 0;
    auto drawRun = [&] {
        // Ties by record order, so the order is the same every frame.
        std::sort(run, run + n);
        for (int k = 0; k < n; ++k) drawObject(e->objects[run[k].second], DrawNormal);
        n = 0;
    };
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        // An inactive object draws nothing, so it splits no run.
        if (!o || o->csgMark || !o->active) continue;
        if (e->nearestFirst && orderFree(o)) {
            run[n++] = {farthestDepth(o, view), i};
            continue;
        }
        drawRun();
        drawObject(o, DrawNormal);
    }
    drawRun();
}

static int unlitTexture(const MeshPart& p, int mode) {
    switch (mode) {
    case 1: return p.envMap;
    case 2: return p.lightmap;
    case 3: return p.embossMap;
    case 4: return p.normalMap;
    default: return p.baseTexture;
    }
}

// The unlit colour goes in as a vertex array of one repeated colour. With
// lighting off, a current colour becomes a constant of the fixed-function
// fragment program, and llvmpipe copies its whole fragment state (some 20 kB)
// into the scene at every draw whose colour differs from the one before; an
// array reaches the fragments as a varying and costs only its vertices.
// The array keeps its colour across parts, refilled only when it changes or
// a mesh needs more vertices.
struct UnlitColours {
    std::unique_ptr<float[]> rgba;
    size_t capacity = 0, filled = 0;  // vertices
    float colour[4] = {0, 0, 0, 0};
    bool used = false;  // by the batch since beginUnlitObjects
};

static UnlitColours& unlitColours() {
    static UnlitColours c;
    return c;
}

static void unlitColour(const Mesh& m, float r, float g, float b, float a) {
    UnlitColours& c = unlitColours();
    const float want[4] = {r, g, b, a};
    size_t n = size_t(m.vertexCount);
    c.used = true;
    if (std::memcmp(want, c.colour, sizeof want) != 0) {
        std::memcpy(c.colour, want, sizeof want);
        c.filled = 0;
    }
    if (n > c.capacity) {
        std::unique_ptr<float[]> grown(new (std::nothrow) float[n * 4]);
        if (!grown) {
            // No room for the array: the colour as a constant still draws right.
            glDisableClientState(GL_COLOR_ARRAY);
            glColor4fv(want);
            return;
        }
        c.rgba = std::move(grown);
        c.capacity = n;
        c.filled = 0;
    }
    for (size_t v = c.filled; v < n; ++v) std::memcpy(&c.rgba[v * 4], want, sizeof want);
    if (n > c.filled) c.filled = n;
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, c.rgba.get());
}

static void unlitPartState(const cObject* o, const Mesh& m, const MeshPart& p, int mode, int black) {
    const cEngine* e = o->engine;
    if (mode == -1) {
        if (black == 1)
            unlitColour(m, 0, 0, 0, 1);
        else
            unlitColour(m, p.diffuse[0], p.diffuse[1], p.diffuse[2], p.diffuse[3]);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    unsigned texture = textureGlName(e, unlitTexture(p, mode));
    if (texture && p.lightmapCoords.empty()) {
        unlitColour(m, p.diffuse[0], p.diffuse[1], p.diffuse[2], p.diffuse[3]);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    glDisable(GL_TEXTURE_2D);
    unlitColour(m, 0, 0, 0, p.diffuse[3]);
    // A transparent part keeps the alpha of its base texture while showing black.
    if (p.transparent) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textureGlName(e, p.baseTexture));
    }
}

// The state every unlit object shares is set once for all of them: a switch
// turned off and on again around each object makes the driver validate its
// whole pipeline again at the next draw.
void beginUnlitObjects() {
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_FOG);
    glShadeModel(GL_FLAT);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void endUnlitObjects() {
    // The current colour is left at the last part's, as without the array.
    glDisableClientState(GL_COLOR_ARRAY);
    UnlitColours& c = unlitColours();
    if (c.used) glColor4fv(c.colour);
    c.used = false;
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
}

// Between beginUnlitObjects and endUnlitObjects. Each object starts from the
// shared state: blending and the alpha test off, its own depth writes; a
// transparent part turns blending on for the rest of its object. Calls that
// repeat the current value cost the driver nothing.
int drawUnlitObject(cObject* o, int mode, int black) {
    if (!o->active) return 0;
    pushModelTransform(o);
    o->updateVisibility();
    if (!o->visible) {
        glPopMatrix();
        return 0;
    }
    // Scaled as the scene draws it, so its glow covers what is seen.
    if (o->useScale) glScalef(o->scale[0], o->scale[1], o->scale[2]);
    if (mode > -1) applyCulling(o);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(o->depthWrite ? GL_TRUE : GL_FALSE);
    if (mode > -1 && o->alphaTest)
        applyAlphaTest(o);
    else
        glDisable(GL_ALPHA_TEST);
    for (const Mesh& m : o->meshes) {
        if (!m.visible || !meshDrawable(m)) continue;
        setMeshPointers(m);
        for (const MeshPart& p : m.parts) {
            if (!partDrawable(p)) continue;
            if (mode > -1 && (p.transparent || m.blendMode != 0)) {
                glEnable(GL_BLEND);
                blendFunctionOf(m.blendMode, true);
            }
            unlitPartState(o, m, p, mode, black);
            drawIndices(o, p);
            o->engine->drawnCount += p.faceCount;
        }
        restoreMeshPointers(m);
    }
    glPopMatrix();
    return 1;
}

bool unlitObjectOnlyHides(const cObject* o, int mode) {
    if (mode < 0 || o->alphaTest || !o->depthWrite) return false;
    for (const Mesh& m : o->meshes) {
        if (!meshDrawable(m)) continue;
        for (const MeshPart& p : m.parts) {
            if (!partDrawable(p)) continue;
            if (p.transparent || m.blendMode != 0) return false;
            // As unlitPartState: a texture shows unless the part is baked.
            if (textureGlName(o->engine, unlitTexture(p, mode)) && p.lightmapCoords.empty()) return false;
        }
    }
    return true;
}

int drawUnlit(cObject* o, int mode, int black) {
    if (!o->active) return 0;
    beginUnlitObjects();
    int drawn = drawUnlitObject(o, mode, black);
    endUnlitObjects();
    return drawn;
}

void drawBox(const float c[8][3]) {
    static const int strips[5][5] = {{0, 1, 2, 3, 0}, {4, 5, 1, 0, 4}, {1, 5, 6, 2, 1}, {4, 0, 3, 7, 4}, {5, 4, 7, 6, 5}};
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    for (const auto& strip : strips) {
        glBegin(GL_LINE_STRIP);
        for (int k : strip) glVertex3fv(c[k]);
        glEnd();
    }
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
}
