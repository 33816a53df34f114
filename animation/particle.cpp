#include "animation/particle.h"

#include <algorithm>
#include <cmath>

#include "animation/sim_random.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "scene/object.h"
#include "scene/object_draw.h"

// Tick comparisons as signed differences stay right across the counter's wrap.
static bool reached(uint32_t now, uint32_t due) { return int32_t(now - due) >= 0; }

cParticle::cParticle(cEngine* owner) : engine(owner) {
    nextUpdate = (owner ? owner->tickNow : 0) + 10;
    setCount(50);
}

cParticle::~cParticle() {
    if (buffer != 0 && engine && engine->glContext && ext.glDeleteBuffersARB) ext.glDeleteBuffersARB(1, &buffer);
}

void cParticle::setCount(int n) {
    n = std::clamp(n, 0, kMaxParticles);
    count = int16_t(n);
    particles.assign(size_t(n), Particle{});
    vertices.assign(size_t(n) * 12, 0.0f);
    colors.assign(size_t(n) * 16, 0.0f);
    texCoords.resize(size_t(n) * 8);
    static const float corners[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < n; ++i) std::copy(corners, corners + 8, &texCoords[size_t(i) * 8]);
    // A smaller pool must not leave more particles started than it holds.
    cursor = std::min(cursor, int32_t(n));
    bufferStale = 1;
}

void cParticle::setRgb1(float r, float g, float b, float a) {
    rgb1[0] = r, rgb1[1] = g, rgb1[2] = b, rgb1[3] = a;
    if (dead != 0) return;
    for (Particle& p : particles) std::copy(rgb1, rgb1 + 4, p.color);
}

int cParticle::addPoint(int obj, int mesh, int vertex) {
    if (pointCount + 1 >= kEmissionPointSlots) return 0;
    object = obj;
    points[pointCount] = {mesh, vertex};
    offsets[pointCount][0] = offsets[pointCount][1] = offsets[pointCount][2] = 0.0f;
    return ++pointCount;
}

// A whole number within 16 bits; values beyond saturate rather than wrap.
static float wholeInt16(float v) { return float(std::clamp(truncArg(v), -32768, 32767)); }

void cParticle::setOffset(int i, float x, float y, float z) {
    if (i < 0 || i >= kEmissionPointSlots) return;
    offsets[i][0] = wholeInt16(x);
    offsets[i][1] = wholeInt16(y);
    offsets[i][2] = wholeInt16(z);
}

static void drawCasualColour(float rgb[4]) {
    for (int c = 0; c < 3; ++c) rgb[c] = float(simRandom() % 101) / 100.0f;
    rgb[3] = 1.0f;
}

static void startColour(Particle& p, const float rgb1[4], const float rgb2[4]) {
    for (int c = 0; c < 4; ++c) {
        p.color[c] = rgb1[c];
        p.colorStep[c] = (rgb2[c] - rgb1[c]) / float(p.life);
    }
}

// lifeMax is kept at 1 or more by its command; a zeroed record still gets a life.
static int32_t newLife(int16_t lifeMax) { return simRandom() % std::max<int>(lifeMax, 1) + 1; }

void cParticle::placeSingle(int i, float dx, float dy, float dz) {
    if (i < 0 || i >= count) return;
    single = 1;
    Particle& p = particles[size_t(i)];
    p.position[0] = position[0] + dx;
    p.position[1] = position[1] + dy;
    p.position[2] = position[2] + dz;
    p.life = newLife(lifeMax);
    if (casual) drawCasualColour(rgb1);
    startColour(p, rgb1, rgb2);
    p.gain[0] = p.gain[1] = p.gain[2] = 0.0f;
}

void cParticle::birth(Particle& p) {
    p.life = newLife(lifeMax);
    if (casual) drawCasualColour(rgb1);
    if (single) return;
    startColour(p, rgb1, rgb2);
    p.gain[0] = p.gain[1] = p.gain[2] = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // The volume command keeps components at 0 or more; the span is at least 1.
        int span = std::max(truncArg(volume[a] + 1.0f), 1);
        p.position[a] = float(simRandom() % span) + position[a] - volume[a] * 0.5f;
    }
    for (int a = 0; a < 3; ++a) p.velocity[a] = (float(simRandom() % 100) / 50.0f - 1.0f) * radius;
}

void cParticle::update(const float r[3], const float u[3]) {
    const int32_t g = cursor;
    const bool moving = reached(engine->tickNow, nextUpdate);
    for (int i = 0; i < count; ++i) {
        if (cursor < count && i > g + startStep) break;
        cursor = i + 1;
        Particle& p = particles[size_t(i)];
        if (p.life != 0 && moving) {
            p.life -= dead;
            for (int a = 0; a < 3; ++a) {
                p.position[a] += p.velocity[a] + direct[a] + p.gain[a];
                p.gain[a] += accel[a];
            }
            for (int c = 0; c < 4; ++c) p.color[c] += p.colorStep[c];
        }
        if (p.life == 0) birth(p);

        float* v = &vertices[size_t(i) * 12];
        const float* c = p.position;
        for (int a = 0; a < 3; ++a) {
            v[a] = c[a] - r[a] + u[a];
            v[3 + a] = c[a] + r[a] + u[a];
            v[6 + a] = c[a] + r[a] - u[a];
            v[9 + a] = c[a] - r[a] - u[a];
        }
        float* col = &colors[size_t(i) * 16];
        for (int k = 0; k < 4; ++k) std::copy(p.color, p.color + 4, col + 4 * k);
    }
}

// Camera right and up in the current model space, scaled by the quad size.
static void billboardAxes(float size, float r[3], float u[3]) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    r[0] = size * m[0], r[1] = size * m[4], r[2] = size * m[8];
    u[0] = size * m[1], u[1] = size * m[5], u[2] = size * m[9];
}

// Buffer layout: the texture coordinates of the whole pool, written once per
// pool, then the corners and then the colours, streamed at every draw.
static size_t texCoordBytes(int n) { return size_t(n) * 8 * sizeof(float); }
static size_t vertexBytes(int n) { return size_t(n) * 12 * sizeof(float); }
static size_t colorBytes(int n) { return size_t(n) * 16 * sizeof(float); }
static const void* bufferOffset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

static bool haveBuffers() {
    return ext.glGenBuffersARB && ext.glBindBufferARB && ext.glBufferDataARB && ext.glBufferSubDataARB &&
           ext.glDeleteBuffersARB;
}

// From memory, the driver copies all three arrays into fresh storage at every
// draw; a buffer object kept across frames takes only what changed.
void cParticle::bindArrays() {
    if (haveBuffers() && count > 0) {
        if (buffer == 0) ext.glGenBuffersARB(1, &buffer);
        ext.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
        if (bufferStale) {
            size_t bytes = texCoordBytes(count) + vertexBytes(count) + colorBytes(count);
            ext.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(bytes), nullptr, GL_STREAM_DRAW_ARB);
            ext.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, GLsizeiptrARB(texCoordBytes(count)), texCoords.data());
            bufferStale = 0;
        }
        glTexCoordPointer(2, GL_FLOAT, 0, bufferOffset(0));
        glVertexPointer(3, GL_FLOAT, 0, bufferOffset(texCoordBytes(count)));
        glColorPointer(4, GL_FLOAT, 0, bufferOffset(texCoordBytes(count) + vertexBytes(count)));
        return;
    }
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glColorPointer(4, GL_FLOAT, 0, colors.data());
}

// Objects draw their arrays from memory: the pointers must not stay in the buffer.
void cParticle::unbindArrays() {
    if (buffer != 0) ext.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

// The started particles, never more than the pool holds.
void cParticle::drawPool() {
    int n = std::min<int>(cursor, count);
    if (n <= 0) return;
    if (buffer != 0) {
        size_t at = texCoordBytes(count);
        ext.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, GLintptrARB(at), GLsizeiptrARB(vertexBytes(n)), vertices.data());
        at += vertexBytes(count);
        ext.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, GLintptrARB(at), GLsizeiptrARB(colorBytes(n)), colors.data());
    }
    glDrawArrays(GL_QUADS, 0, n * 4);
    engine->drawnCount += 2 * n;
}

static bool emitterInView(const cEngine* e, const float p[3]) {
    for (const auto& pl : e->frustumPlanes)
        if (!(pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] + pl[3] > 0)) return false;
    return true;
}

void cParticle::drawFree() {
    glPushMatrix();
    glRotatef(rotation[0], 1, 0, 0);
    glRotatef(rotation[1], 0, 1, 0);
    glRotatef(rotation[2], 0, 0, 1);
    float r[3], u[3];
    billboardAxes(size, r, u);
    update(r, u);
    drawPool();
    glPopMatrix();
}

// A point whose mesh or vertex the object does not have is skipped.
static const float* emissionVertex(const cObject* o, const EmissionPoint& pt) {
    if (pt.mesh < 0 || pt.mesh >= o->meshCount || size_t(pt.mesh) >= o->meshes.size()) return nullptr;
    const Mesh& m = o->meshes[size_t(pt.mesh)];
    if (!m.visible || pt.vertex < 0 || pt.vertex >= m.vertexCount) return nullptr;
    if (m.positions.size() < size_t(pt.vertex + 1) * 3) return nullptr;
    return &m.positions[size_t(pt.vertex) * 3];
}

void cParticle::drawAttached() {
    const cObject* o = tableAt(engine->objects, object);
    if (!o || !o->active || !o->visible) return;
    if (!worldSpace) pushModelTransform(o);
    float r[3], u[3];
    billboardAxes(size, r, u);
    for (int k = 0; k < pointCount; ++k) {
        const float* v = emissionVertex(o, points[k]);
        if (!v) continue;
        for (int a = 0; a < 3; ++a) position[a] = v[a] + offsets[k][a];
        if (worldSpace) {
            const float* m = o->modelMatrix;
            float p[3] = {position[0], position[1], position[2]};
            for (int a = 0; a < 3; ++a) position[a] = m[a] * p[0] + m[4 + a] * p[1] + m[8 + a] * p[2] + m[12 + a];
        }
        update(r, u);
        drawPool();
    }
    if (!worldSpace) glPopMatrix();
}

void cParticle::draw() {
    if (!active) return;
    const bool free = object == -1;
    if (free && test != 1 && !emitterInView(engine, position)) return;
    if (test != 1) glDisable(GL_DEPTH_TEST);

    // The sprite and its coordinates go to unit 0, whatever unit objects left selected.
    if (ext.glActiveTextureARB) ext.glActiveTextureARB(GL_TEXTURE0_ARB);
    if (ext.glClientActiveTextureARB) ext.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureGlName(engine, texture));
    if (blend == 0) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // A sprite that fades to nothing at its rim antialiases its quads' edges
    // itself. Single-sampled, the rasteriser covers, shades and blends each
    // pixel once rather than every sample; along the edges, where the two
    // differ, the sprite adds at most its faint outer alpha.
    // Passes that switched multisampling off keep it off; a driver without
    // it is never asked.
    const bool singleSample = !engine->sampleSoftSprites && texture > 0 && texture < kTextureSlots &&
                              engine->textures[texture].loaded && engine->textures[texture].clearRim &&
                              engine->multisample && glIsEnabled(GL_MULTISAMPLE_ARB);
    if (singleSample) glDisable(GL_MULTISAMPLE_ARB);

    glPushMatrix();
    glEnableClientState(GL_COLOR_ARRAY);
    bindArrays();
    if (free)
        drawFree();
    else
        drawAttached();
    unbindArrays();
    if (reached(engine->tickNow, nextUpdate)) nextUpdate = engine->tickNow + uint32_t(interval);

    glPopMatrix();
    if (singleSample) glEnable(GL_MULTISAMPLE_ARB);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDisableClientState(GL_COLOR_ARRAY);
}

// ---- table and commands ------------------------------------------------------

int createParticle(cEngine* e, int object) {
    if (tableFreeSlot(e->particles) < 0) return -1;
    cParticle* p = new cParticle(e);
    p->object = object;
    return tableInsert(e->particles, e->particleCount, p);
}

int destroyParticle(cEngine* e, int slot) {
    if (cParticle* p = tableAt(e->particles, slot)) p->active = 0;
    return tableDelete(e->particles, e->particleCount, slot);
}

int newParticleCommand(cEngine* e, const CommandArgs& a) { return createParticle(e, indexArg(a.value)); }

// A volume component: twice the value, negative or not-a-number taken as 0.
static float volumeOf(float v) { return v > 0.0f ? 2.0f * v : 0.0f; }

int particleCommand(cParticle* p, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        p->active = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "total")) {
        p->setCount(truncArg(a.p1));
    } else if (hasKeyword(n, "rgb1")) {
        p->setRgb1(a.p1, a.p2, a.p3, 1.0f);
    } else if (hasKeyword(n, "rgb2")) {
        p->rgb2[0] = a.p1, p->rgb2[1] = a.p2, p->rgb2[2] = a.p3, p->rgb2[3] = 1.0f;
    } else if (hasKeyword(n, "size")) {
        p->size = a.p1;
    } else if (hasKeyword(n, "test")) {
        int t = truncArg(a.p1);
        if (t == 0 || t == 1) p->test = t;
    } else if (hasKeyword(n, "blend")) {
        p->blend = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "texture")) {
        p->texture = int16_t(std::clamp(truncArg(a.p1), -32768, 32767));
    } else if (hasKeyword(n, "life")) {
        // A life is drawn modulo lifeMax: at least one move, at most 16 bits.
        p->lifeMax = int16_t(std::clamp(truncArg(a.p1), 1, 32767));
    } else if (hasKeyword(n, "dead")) {
        p->dead = a.p1 != 0.0f;
    } else if (hasKeyword(n, "direct")) {
        p->direct[0] = a.p1, p->direct[1] = a.p2, p->direct[2] = a.p3;
    } else if (hasKeyword(n, "accel")) {
        p->accel[0] = a.p1, p->accel[1] = a.p2, p->accel[2] = a.p3;
    } else if (hasKeyword(n, "radius")) {
        p->radius = a.p1;
    } else if (hasKeyword(n, "speed")) {
        p->interval = int16_t(std::clamp(truncArg(a.p1), -32768, 32767));
    } else if (hasKeyword(n, "volume")) {
        p->volume[0] = volumeOf(a.p1), p->volume[1] = volumeOf(a.p2), p->volume[2] = volumeOf(a.p3);
    } else if (hasKeyword(n, "casual")) {
        p->casual = a.p1 != 0.0f;
    } else if (hasKeyword(n, "single")) {
        p->placeSingle(truncArg(a.p1), a.p2, a.p3, a.p4);
    } else if (hasKeyword(n, "space")) {
        p->worldSpace = a.p1 == 0.0f;
    } else if (hasKeyword(n, "add")) {
        p->addPoint(truncArg(a.p1), truncArg(a.p2), truncArg(a.p3));
    } else if (hasKeyword(n, "offset")) {
        p->setOffset(truncArg(a.p1), a.p2, a.p3, a.p4);
    } else if (hasKeyword(n, "position")) {
        p->position[0] = a.p1, p->position[1] = a.p2, p->position[2] = -a.p3;
    } else if (hasKeyword(n, "rotation")) {
        p->rotation[0] = a.p1, p->rotation[1] = a.p2, p->rotation[2] = a.p3;
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
