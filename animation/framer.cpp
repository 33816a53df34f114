#include "animation/framer.h"

#include <cstdio>

#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "interaction/font.h"
#include "scene/object.h"

// Key times and counts are 16-bit: sums past the range stop at its ends
// instead of wrapping to the other side.
static int16_t saturate16(int32_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return int16_t(v);
}

static int16_t sum16(int32_t a, int32_t b) {
    int64_t s = int64_t(a) + int64_t(b);
    if (s > INT16_MAX) return INT16_MAX;
    if (s < INT16_MIN) return INT16_MIN;
    return int16_t(s);
}

cFramer::cFramer(cEngine* owner) : engine(owner) {
    if (owner) nextUpdate = int32_t(owner->tickNow);
}

void cFramer::addKey(int32_t dt, const float position[3], const float rotation[3]) {
    if (keyCount >= INT16_MAX) return;
    FramerKey k;
    if (keys.empty()) {
        totalFrames = 0;
    } else {
        totalFrames = sum16(totalFrames, dt);
    }
    k.time = totalFrames;
    for (int c = 0; c < 3; ++c) {
        k.position[c] = position[c];
        k.rotation[c] = rotation[c];
    }
    keys.push_back(k);
    keyCount = int16_t(keys.size());
}

void cFramer::addKeys(int32_t n, int32_t dt) {
    const float zero[3] = {0, 0, 0};
    for (int32_t i = 0; i < n && keyCount < INT16_MAX; ++i) addKey(dt, zero, zero);
}

void cFramer::start() {
    if (keyCount < 2) return;
    if (!prepared) {
        const FramerKey last = keys.back();
        addKey(1, last.position, last.rotation);
    }
    int n = keyCount;
    // Zero tangents at the first and the two final keys: the path starts
    // from rest and comes to rest, whatever the keys' distance from the origin.
    for (FramerKey& k : keys)
        for (int c = 0; c < 3; ++c) k.positionTangent[c] = k.rotationTangent[c] = 0;
    for (int i = 1; i <= n - 3; ++i) {
        const FramerKey &before = keys[size_t(i) - 1], &after = keys[size_t(i) + 1];
        for (int c = 0; c < 3; ++c) {
            keys[size_t(i)].positionTangent[c] = posTension * (after.position[c] - before.position[c]);
            keys[size_t(i)].rotationTangent[c] = angleTension * (after.rotation[c] - before.rotation[c]);
        }
    }
    prepared = 1;
    active = 1;
    frame = 0;
}

float hermite(float p0, float p1, float m0, float m1, float s) {
    float s2 = s * s, s3 = s2 * s;
    float h1 = 1 - 3 * s2 + 2 * s3;
    float h2 = 3 * s2 - 2 * s3;
    float h3 = s - 2 * s2 + s3;
    float h4 = s3 - s2;
    return h1 * p0 + h2 * p1 + h3 * m0 + h4 * m1;
}

bool cFramer::evaluate(int32_t at, FramerPose* pose) const {
    int n = int(keys.size());
    if (n < 2) return false;
    int i = 1;
    while (i < n && keys[size_t(i)].time < at) ++i;
    // Key times edited by "frames" need not increase: past the last key the
    // path holds at it, a segment of no length jumps to its end key, and s
    // stays inside the segment, so no NaN and no key beyond the array.
    float s = 1.0f;
    if (i >= n) {
        i = n - 1;
    } else {
        int32_t span = int32_t(keys[size_t(i)].time) - keys[size_t(i) - 1].time;
        if (span > 0) s = float(at - keys[size_t(i) - 1].time) / float(span);
        if (s < 0.0f) s = 0.0f;
        if (s > 1.0f) s = 1.0f;
    }
    const FramerKey &a = keys[size_t(i) - 1], &b = keys[size_t(i)];
    for (int c = 0; c < 3; ++c) {
        pose->position[c] = hermite(a.position[c], b.position[c], a.positionTangent[c], b.positionTangent[c], s);
        if (!freeAngle)
            pose->rotation[c] = hermite(a.rotation[c], b.rotation[c], a.rotationTangent[c], b.rotationTangent[c], s);
    }
    return true;
}

bool cFramer::step(FramerPose* pose) {
    if (!active) return false;
    // A signed difference stays right across the tick counter's wrap.
    if (int32_t(engine->tickNow - uint32_t(nextUpdate)) < 0) return false;
    nextUpdate = int32_t(engine->tickNow + uint32_t(interval));
    if (!prepared) start();
    // The end test comes before the key count: a path with no keys or one
    // key is over at once, so a script waiting on "status" sees it stop.
    if (frame >= totalFrames) {
        if (!loop) {
            active = 0;
            return false;
        }
        start();
    }
    if (keyCount < 2) return false;
    if (!evaluate(frame, pose)) return false;
    frame += 1;
    return true;
}

void cFramer::update() {
    cObject* o = nullptr;
    if (object >= 0) {
        o = tableAt(engine->objects, object);
        // The object went away under the path: the framer stops rather than
        // moving whatever is loaded into the slot later.
        if (!o) {
            active = 0;
            return;
        }
    }
    FramerPose pose;
    if (!step(&pose)) return;
    const float* p = pose.position;
    const float* r = pose.rotation;
    if (!o) {
        setCameraPosition(engine, p[0], p[1], p[2]);
        if (!freeAngle) setCameraRotation(engine, r[0], r[1], r[2]);
        return;
    }
    o->position[0] = p[0], o->position[1] = p[1], o->position[2] = -p[2];
    if (!freeAngle) o->rotation[0] = r[0], o->rotation[1] = r[1], o->rotation[2] = -r[2];
    updatePlacement(o);
    o->moved = 1;
}

static bool samePlace(const FramerKey& a, const FramerKey& b) {
    return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
}

void cFramer::drawPath() {
    if (keys.empty()) return;
    bool camera = object < 0;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    if (camera)
        glColor4f(1, 1, 0, 1);
    else
        glColor4f(0, 1, 0, 1);
    glBegin(GL_LINE_STRIP);
    for (const FramerKey& k : keys) glVertex3f(k.position[0], k.position[1], -k.position[2]);
    glEnd();

    // Labels are written upright at one pixel size, over the scene, like the
    // object labels. A key on the spot of the key before it (the closing key)
    // or of the first key (a closed loop) keeps quiet: its label would be
    // written over the other one and neither could be read.
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    ScreenLabels labels;
    beginScreenLabels(&labels);
    char text[48];
    for (int i = 0; i < int(keys.size()); ++i) {
        const FramerKey& k = keys[size_t(i)];
        if (i > 0 && (samePlace(k, keys[size_t(i) - 1]) || samePlace(k, keys[0]))) continue;
        const float at[3] = {k.position[0], k.position[1], -k.position[2]};
        if (camera)
            snprintf(text, sizeof text, "cam pos %d", i);
        else
            snprintf(text, sizeof text, "obj %d pos %d", int(object), i);
        drawScreenLabel(engine, labels, at, text, 1, 1, 1, 1);
    }
    endScreenLabels();
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

int createFramer(cEngine* e) { return tableInsert(e->framers, e->framerCount, new cFramer(e)); }

int destroyFramer(cEngine* e, int slot) {
    if (cFramer* f = tableAt(e->framers, slot)) {
        f->active = 0;
        f->keys.clear();
        f->keyCount = 0;
    }
    return tableDelete(e->framers, e->framerCount, slot);
}

static FramerKey* keyAt(cFramer* f, float index) {
    int32_t k = truncArg(index);
    return k >= 0 && k < f->keyCount ? &f->keys[size_t(k)] : nullptr;
}

static void setTriple(float* dst, const CommandArgs& a) {
    dst[0] = a.p2;
    dst[1] = a.p3;
    dst[2] = a.p4;
}

int framerCommand(cFramer* f, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    const float zero[3] = {0, 0, 0};
    if (hasKeyword(n, "active")) {
        f->active = truncArg(a.p1) != 0;
    } else if (hasKeyword(n, "object")) {
        f->object = truncArg(a.p1);
    } else if (hasKeyword(n, "speed")) {
        f->interval = truncArg(a.p1);
    } else if (hasKeyword(n, "loop")) {
        f->loop = a.p1 != 0.0f;
    } else if (hasKeyword(n, "start")) {
        f->start();
    } else if (hasKeyword(n, "total")) {  // also "totalkeys"
        f->addKeys(truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "addkey")) {
        f->addKey(truncArg(a.p1), zero, zero);
    } else if (hasKeyword(n, "frames")) {
        if (FramerKey* k = keyAt(f, a.p1)) k->time = saturate16(truncArg(a.p2));
    } else if (hasKeyword(n, "position")) {
        if (FramerKey* k = keyAt(f, a.p1)) setTriple(k->position, a);
    } else if (hasKeyword(n, "rotation")) {
        if (FramerKey* k = keyAt(f, a.p1)) setTriple(k->rotation, a);
    } else if (hasKeyword(n, "trimangle")) {
        f->angleTension = a.p1;
    } else if (hasKeyword(n, "trimpos")) {
        f->posTension = a.p1;
    } else if (hasKeyword(n, "freeangle")) {
        f->freeAngle = a.p1 != 0.0f;
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
