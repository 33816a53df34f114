// Particle systems: birth, motion and fade over known ticks, the pool and its
// limits, emitters on object vertices, and what a viewer sees: additive quads
// that fade out, drawn where the emitter is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "animation/particle.h"
#include "app/frame.h"
#include "assets/texture.h"
#include "command/dispatch.h"
#include "scene/object.h"
#include "sim_grid.h"
#include "test_command_fixture.h"
#include "test_object_draw_scene.h"

namespace {

int rnd() { return rand() % 32768; }

class Particles : public SimEngine {
protected:
    int cmd(const char* name, float v, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindParticle, name, v, p1, p2, p3, p4, &result), CommandRecognised) << name;
        return result;
    }
    int newSystem(int object) {
        int result = -99;
        EXPECT_EQ(dispatch(e, KindCreate, "cParticle", float(object), 0, 0, 0, 0, &result), CommandRecognised);
        return result;
    }
    const float r[3] = {2, 0, 0};
    const float u[3] = {0, 3, 0};
};

TEST_F(Particles, BirthMotionAndFadeFollowTheGeneratorAndTheTicks) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    EXPECT_EQ(p->nextUpdate, 1010u);
    cmd("volume", float(s), 5, 0, 0);
    EXPECT_EQ(p->volume[0], 10.0f);
    cmd("radius", float(s), 2);
    cmd("direct", float(s), 0, 1, 0);
    cmd("accel", float(s), 0, 0.5f, 0);
    cmd("position", float(s), 100, 20, 30);
    cmd("rgb1", float(s), 1, 0.5f, 0);

    // What the first pass must draw from the generator: life, then x, y, z, then the velocity.
    srand(11);
    int life[2];
    float pos[2][3], vel[2][3];
    for (int k = 0; k < 2; ++k) {
        life[k] = rnd() % 20 + 1;
        pos[k][0] = float(rnd() % 11) + 100 - 5;
        pos[k][1] = float(rnd() % 1) + 20;
        pos[k][2] = float(rnd() % 1) - 30;
        for (float& v : vel[k]) v = (float(rnd() % 100) / 50.0f - 1.0f) * 2;
    }
    srand(11);
    e->tickNow = 1005;  // births do not wait for the tick
    p->update(r, u);
    EXPECT_EQ(p->cursor, 2);
    for (int k = 0; k < 2; ++k) {
        const Particle& q = p->particles[size_t(k)];
        EXPECT_EQ(q.life, life[k]);
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(q.position[a], pos[k][a]);
            EXPECT_FLOAT_EQ(q.velocity[a], vel[k][a]);
            EXPECT_GE(q.velocity[a], -2.0f);
            EXPECT_LE(q.velocity[a], 1.96f);
        }
        EXPECT_FLOAT_EQ(q.colorStep[0], -1.0f / float(life[k]));
        EXPECT_FLOAT_EQ(q.colorStep[1], -0.5f / float(life[k]));
        EXPECT_FLOAT_EQ(q.colorStep[3], 0.0f);
    }
    EXPECT_GE(pos[0][0], 95.0f);
    EXPECT_LE(pos[0][0], 105.0f);
    // The quad of particle 0: C - R + U, C + R + U, C + R - U, C - R - U, one colour.
    const float* v = &p->vertices[0];
    EXPECT_FLOAT_EQ(v[0], pos[0][0] - 2);
    EXPECT_FLOAT_EQ(v[1], pos[0][1] + 3);
    EXPECT_FLOAT_EQ(v[3], pos[0][0] + 2);
    EXPECT_FLOAT_EQ(v[7], pos[0][1] - 3);
    EXPECT_FLOAT_EQ(v[9], pos[0][0] - 2);
    EXPECT_FLOAT_EQ(v[10], pos[0][1] - 3);
    EXPECT_FLOAT_EQ(p->colors[13], 0.5f);
    const std::vector<float> corners = {0, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(p->texCoords.begin(), p->texCoords.begin() + 8), corners);

    // Before nextUpdate nothing moves (two more particles start).
    p->update(r, u);
    EXPECT_EQ(p->cursor, 4);
    EXPECT_FLOAT_EQ(p->particles[0].position[1], pos[0][1]);

    // Moves at the tick: velocity + direct + the gain before this move's addition.
    const Particle& q = p->particles[0];
    const int moves = std::min(life[0] - 1, 3);
    float y = pos[0][1];
    for (int m = 0; m < moves; ++m) {
        e->tickNow = p->nextUpdate;
        p->update(r, u);
        p->nextUpdate = e->tickNow + 10;
        y += vel[0][1] + 1 + 0.5f * float(m);
        EXPECT_NEAR(q.position[1], y, 1e-4f) << "move " << m + 1;
        EXPECT_NEAR(q.position[0], pos[0][0] + vel[0][0] * float(m + 1), 1e-4f);
        EXPECT_EQ(q.life, life[0] - m - 1);
        EXPECT_NEAR(q.color[0], 1.0f - float(m + 1) / float(life[0]), 1e-5f) << "fades towards rgb2";
    }
}

TEST_F(Particles, APoolStartsTwoAtATimeAndAParticleIsRebornWhenItsLifeEnds) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    cmd("life", float(s), 3);
    for (int pass = 1; pass <= 25; ++pass) {
        p->update(r, u);
        EXPECT_EQ(p->cursor, std::min(2 * pass, 50)) << "pass " << pass;
    }
    for (const Particle& q : p->particles) {
        EXPECT_GE(q.life, 1);
        EXPECT_LE(q.life, 3);
    }
    // A particle with one move left fades to rgb2 and is born again in the same pass.
    Particle& q = p->particles[7];
    q.life = 1;
    q.color[0] = 0.25f;
    q.colorStep[0] = -0.25f;
    q.position[1] = 40;
    e->tickNow = p->nextUpdate;
    p->update(r, u);
    EXPECT_GE(q.life, 1);
    EXPECT_EQ(q.color[0], 1.0f) << "reborn with rgb1";
    EXPECT_EQ(q.position[1], 0.0f) << "reborn at the emitter";
}

TEST_F(Particles, LifeAndVolumeOutsideTheirRangeAreClamped) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    struct Case {
        float life;
        int16_t stored;
    } lives[] = {{0, 1}, {-7, 1}, {0.5f, 1}, {40000, 32767}, {25, 25}};
    for (const Case& c : lives) {
        cmd("life", float(s), c.life);
        EXPECT_EQ(p->lifeMax, c.stored) << c.life;
    }
    cmd("life", float(s), 0);
    cmd("volume", float(s), -3, 2, -0.5f);
    EXPECT_EQ(p->volume[0], 0.0f);
    EXPECT_EQ(p->volume[1], 4.0f);
    EXPECT_EQ(p->volume[2], 0.0f);
    for (int pass = 0; pass < 30; ++pass) p->update(r, u);
    for (const Particle& q : p->particles) {
        EXPECT_EQ(q.life, 1);
        EXPECT_EQ(q.position[0], 0.0f);
        EXPECT_GE(q.position[1], -2.0f);
        EXPECT_LE(q.position[1], 2.0f);
    }
}

TEST_F(Particles, PoolSizesAreClampedAndAResetPoolIsReborn) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    struct Case {
        float total;
        int count;
    } cases[] = {{100, 100}, {-5, 0}, {40000, 32767}, {32767, 32767}, {70000, 32767}, {0, 0}, {7.9f, 7}};
    for (const Case& c : cases) {
        cmd("total", float(s), c.total);
        EXPECT_EQ(p->count, c.count) << c.total;
        EXPECT_EQ(p->particles.size(), size_t(c.count));
        EXPECT_EQ(p->vertices.size(), size_t(c.count) * 12);
        EXPECT_EQ(p->colors.size(), size_t(c.count) * 16);
        EXPECT_EQ(p->texCoords.size(), size_t(c.count) * 8);
        EXPECT_LE(p->cursor, p->count) << "never more started than the pool holds";
        for (int pass = 0; pass < 3; ++pass) p->update(r, u);
    }
    cmd("total", float(s), 100);
    for (int pass = 0; pass < 60; ++pass) p->update(r, u);
    EXPECT_EQ(p->cursor, 100);
    cmd("total", float(s), 10);
    EXPECT_EQ(p->cursor, 10);
    cmd("total", float(s), 100);
    for (const Particle& q : p->particles) EXPECT_EQ(q.life, 0) << "all due for birth";
}

TEST_F(Particles, NeverDyingParticlesAreRecolouredAtOnce) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    cmd("dead", float(s), 0.5f);
    EXPECT_EQ(p->dead, 1) << "any non-zero value counts";
    cmd("dead", float(s), 0);
    for (int pass = 0; pass < 30; ++pass) {
        e->tickNow = p->nextUpdate;
        p->update(r, u);
        p->nextUpdate += 10;
    }
    for (const Particle& q : p->particles) EXPECT_GE(q.life, 1) << "alive for ever";
    cmd("rgb1", float(s), 0.1f, 0.2f, 0.3f);
    for (const Particle& q : p->particles) {
        EXPECT_EQ(q.color[0], 0.1f);
        EXPECT_EQ(q.color[2], 0.3f);
    }
}

TEST_F(Particles, SinglePlacementAndItsLimits) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    cmd("position", float(s), 10, 20, 30);
    cmd("single", float(s), 3, 1, 2, 3);
    EXPECT_EQ(p->single, 1);
    const Particle& q = p->particles[3];
    EXPECT_EQ(q.position[0], 11.0f);
    EXPECT_EQ(q.position[1], 22.0f);
    EXPECT_EQ(q.position[2], -27.0f) << "only the emitter position negates z";
    EXPECT_GE(q.life, 1);
    for (int i : {-1, 50, 1000}) cmd("single", float(s), float(i), 1, 1, 1);
    // Births now only renew lives: a placed particle stays where it was put.
    for (int pass = 0; pass < 40; ++pass) {
        e->tickNow = p->nextUpdate;
        p->update(r, u);
        p->nextUpdate += 10;
    }
    EXPECT_EQ(p->particles[0].position[0], 0.0f);
    EXPECT_EQ(q.position[0], 11.0f);
}

TEST_F(Particles, EmissionPointsAndOffsetsStayWithinTheirTables) {
    int s = newSystem(-1);
    cParticle* p = e->particles[s];
    cmd("add", float(s), 4, 0, 17);
    cmd("add", float(s), 9, 0, 3);
    EXPECT_EQ(p->object, 9) << "the system follows the last object named";
    EXPECT_EQ(p->pointCount, 2);
    for (int k = 2; k < 1200; ++k) p->addPoint(9, 0, k);
    EXPECT_EQ(p->pointCount, 998);
    EXPECT_EQ(p->addPoint(9, 0, 1), 0);
    cmd("offset", float(s), 998, 1.7f, -2.2f, 40000);
    EXPECT_EQ(p->offsets[998][0], 1.0f);
    EXPECT_EQ(p->offsets[998][1], -2.0f);
    EXPECT_EQ(p->offsets[998][2], 32767.0f);
    cmd("offset", float(s), 999, 5, 5, 5);
    cmd("offset", float(s), -1, 5, 5, 5);
}

TEST_F(Particles, CommandsSetTheirFieldsAndTheGenericOnesAnswer) {
    int s = newSystem(-1);
    ASSERT_EQ(s, 0);
    cParticle* p = e->particles[s];
    EXPECT_EQ(p->object, -1);
    EXPECT_EQ(p->count, 50);
    cmd("active", float(s), 0.5f);
    EXPECT_EQ(p->active, 0) << "active truncates";
    cmd("active", float(s), 1);
    int status = -1;
    dispatch(e, KindStatus, "cParticle", float(s), 0, 0, 0, 0, &status);
    EXPECT_EQ(status, 1);
    cmd("test", float(s), 0);
    EXPECT_EQ(p->test, 0);
    cmd("test", float(s), 2);
    EXPECT_EQ(p->test, 0) << "values other than 0 and 1 change nothing";
    cmd("blend", float(s), 0);
    EXPECT_EQ(p->blend, 0);
    cmd("casual", float(s), 0.5f);
    EXPECT_EQ(p->casual, 1);
    cmd("space", float(s), 0);
    EXPECT_EQ(p->worldSpace, 1);
    cmd("texture", float(s), 3);
    EXPECT_EQ(p->texture, 3);
    cmd("size", float(s), 4);
    EXPECT_EQ(p->size, 4.0f);
    cmd("speed", float(s), 40);
    EXPECT_EQ(p->interval, 40);
    cmd("rgb2", float(s), 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(p->rgb2[2], 0.3f);
    cmd("rotation", float(s), 10, 20, 30);
    EXPECT_EQ(p->rotation[2], 30.0f);
    int result = 0;
    EXPECT_EQ(dispatch(e, KindParticle, "sparkle", float(s), 0, 0, 0, 0, &result), CommandUnrecognised);
    dispatch(e, KindDelete, "cParticle", float(s), 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(e->particleCount, 0);
    int attached = newSystem(7);
    EXPECT_EQ(e->particles[attached]->object, 7);
    for (int i = 1; i < kTableSize; ++i) ASSERT_EQ(createParticle(e, -1), i);
    EXPECT_EQ(newSystem(-1), -1);
}

// ---- drawn --------------------------------------------------------------------

// Real frames on virtual time: one frame per drain, 10 ms apart.
class ParticleFrames : public CommandTest {
protected:
    int part(const char* name, float v, float p1 = 0, float p2 = 0, float p3 = 0, float p4 = 0) {
        return run(KindParticle, name, v, p1, p2, p3, p4);
    }
    // A free system at (x, y, z) in command space, one colour, quads of half size 20.
    int freeSystem(float x, float y, float z, float red) {
        int s = run(KindCreate, "cParticle", -1);
        part("position", float(s), x, y, z);
        part("rgb1", float(s), red, 0, 0);
        part("size", float(s), 20);
        return s;
    }
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        run(KindScene, "color", 0.2f, 0.2f, 0.2f);
    }
};

TEST_F(ParticleFrames, ParticlesAddTheirColourWhereTheEmitterIsAndAlphaBlendingReplacesIt) {
    int s = freeSystem(60, 0, 300, 0.2f);  // right of centre, 300 in front of the camera
    part("life", float(s), 30);
    part("active", float(s), 1);
    // Emitter at x 60, z -300: column 64 + 60 / (300 tan 30 * 4/3) * 64 = 80.
    Rgb lit = pixel(80, 48), mirror = pixel(48, 48);
    EXPECT_NEAR(lit.r, 153, 6) << lit;  // the first two particles, both at the emitter: 0.2 + 0.2 + 0.2
    EXPECT_NEAR(lit.g, 51, 4) << lit;
    EXPECT_TRUE(near(mirror, {51, 51, 51})) << mirror;
    EXPECT_EQ(e->drawnCount, 2 * 2) << "the first pass draws 2 particles, 2 triangles each";
    part("blend", float(s), 0);
    part("total", float(s), 50);  // all born again
    Rgb replaced = pixel(80, 48);
    EXPECT_NEAR(replaced.r, 51, 6) << replaced;
    EXPECT_LE(replaced.g, 6) << "alpha 1 replaces the background";
}

TEST_F(ParticleFrames, AParticleFadesOutOverItsLifeAndIsBornAgain) {
    int s = freeSystem(0, 0, 300, 1.0f);
    part("total", float(s), 1);
    part("life", float(s), 5);
    srand(3);
    int life = rnd() % 5 + 1;
    srand(3);
    part("active", float(s), 1);  // this frame: born, full red
    std::vector<int> reds = {pixel(64, 48).r};
    for (int k = 1; k <= life; ++k) {
        drain();
        reds.push_back(pixel(64, 48).r);
    }
    for (int k = 0; k < life; ++k)
        EXPECT_NEAR(reds[size_t(k)], std::min(255, 51 + 255 * (life - k) / life), 6)
            << "after " << k << " of " << life << " moves";
    EXPECT_NEAR(reds.back(), 255, 6) << "born again at full colour";
}

// The sprite's top-left texel alone is white: the quad's corners carry the
// texture upright, and they still do once the pool has grown; an object drawn
// in the frames after the particles keeps its own arrays.
TEST_F(ParticleFrames, TheSpriteStandsUprightBeforeAndAfterThePoolGrowsAndObjectsStillDraw) {
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
    ASSERT_NE(testscene::addQuad(e, -100, 0, -300, 30, grey), nullptr);  // left of the particles
    // Rows bottom up: black, black / white, black.
    testscene::addTexture(e, 5, 2, 2, {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0});
    int s = freeSystem(0, 0, 300, 1.0f);
    part("rgb1", float(s), 1, 1, 0);
    part("rgb2", float(s), 1, 1, 0);  // no fade
    part("size", float(s), 40);        // 22 pixels across
    part("texture", float(s), 5);
    part("total", float(s), 1);
    part("active", float(s), 1);
    auto expectUpright = [&](const char* when) {
        Rgb topLeft = pixel(57, 41), topRight = pixel(71, 41), bottomLeft = pixel(57, 55), bottomRight = pixel(71, 55);
        EXPECT_GT(topLeft.r, 200) << when << topLeft;
        EXPECT_GT(topLeft.g, 200) << when << topLeft;
        for (const Rgb& dark : {topRight, bottomLeft, bottomRight}) EXPECT_TRUE(near(dark, {51, 51, 51})) << when << dark;
        EXPECT_TRUE(near(pixel(36, 48), {77, 77, 77}, 12)) << when << " the grey quad: " << pixel(36, 48);
    };
    drain();
    expectUpright("one particle: ");
    part("total", float(s), 3);
    for (int k = 0; k < 3; ++k) drain();
    EXPECT_EQ(e->particles[s]->cursor, 3);
    expectUpright("three particles: ");
}

TEST_F(ParticleFrames, ACulledFreeSystemNeitherMovesNorDraws) {
    int s = freeSystem(0, 0, -300, 1.0f);  // behind the camera
    part("test", float(s), 0);
    part("active", float(s), 1);
    cParticle* p = e->particles[s];
    uint32_t next = p->nextUpdate;
    drain();
    EXPECT_EQ(p->cursor, 0);
    EXPECT_EQ(p->nextUpdate, next);
    EXPECT_EQ(e->drawnCount, 0);
    part("test", float(s), 1);  // with the depth test it is always updated
    EXPECT_EQ(p->cursor, 2);
}

TEST_F(ParticleFrames, AnAttachedSystemEmitsFromTheObjectsVertexAndSkipsMissingOnes) {
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
    cObject* o = testscene::addQuad(e, 0, 0, -300, 60, grey);
    ASSERT_NE(o, nullptr);
    int s = run(KindCreate, "cParticle", 0);
    part("rgb1", float(s), 1, 1, 0);
    part("size", float(s), 8);
    part("add", float(s), 0, 0, 2);     // corner (60, 60, 0): upper right
    part("add", float(s), 0, 3, 0);     // no mesh 3
    part("add", float(s), 0, 0, 4000);  // no vertex 4000
    part("add", float(s), 0, 0, -1);
    part("active", float(s), 1);
    // The corner at (60, 60, -300): column 80, row 48 - 60 / 173.2 * 48 = 31.
    Rgb corner = pixel(80, 31), other = pixel(52, 60);
    EXPECT_GT(corner.r, 200) << corner;
    EXPECT_GT(corner.g, 200) << corner;
    EXPECT_TRUE(near(other, {77, 77, 77}, 12)) << "the opposite corner shows the grey quad: " << other;
    EXPECT_EQ(e->drawnCount, 2 + 2 * 2) << "the quad, and one emission point of 2 particles";

    // Object coordinates (the default): particles follow the object.
    o->position[0] = 30;
    updatePlacement(o);
    drain();
    EXPECT_EQ(e->particles[s]->particles[0].position[0], 60.0f);
    // World coordinates: born where the vertex is in the world.
    part("space", float(s), 0);
    part("total", float(s), 50);
    EXPECT_FLOAT_EQ(e->particles[s]->particles[0].position[0], 90.0f);
    EXPECT_FLOAT_EQ(e->particles[s]->particles[0].position[2], -300.0f);
}

TEST_F(ParticleFrames, AnAttachedSystemWhoseObjectIsGoneDrawsNothingAndKeepsItsClock) {
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
    testscene::addQuad(e, 0, 0, -300, 60, grey);
    int s = run(KindCreate, "cParticle", 0);
    part("add", float(s), 0, 0, 2);
    part("active", float(s), 1);
    cParticle* p = e->particles[s];
    EXPECT_EQ(p->cursor, 2);
    run(KindDelete, "cObject", 0);
    for (int k = 0; k < 3; ++k) {
        uint32_t before = e->tickNow;
        drain();
        EXPECT_EQ(e->drawnCount, 0);
        EXPECT_GT(p->nextUpdate, before) << "the clock still advances";
    }
    EXPECT_EQ(p->cursor, 2);
    // Another object in the slot: its vertex 2 emits again.
    cObject* again = testscene::addQuad(e, 0, 0, -300, 60, grey);
    ASSERT_NE(again, nullptr);
    drain();
    EXPECT_EQ(e->drawnCount, 2 + 2 * 4);
    // Its mesh counting only two vertices: vertex 2 is gone, whatever the arrays hold.
    again->meshes[0].vertexCount = 2;
    drain();
    EXPECT_EQ(e->drawnCount, 2);
}

// A soft round sprite (alpha 0 all along its border) is drawn single-
// sampled. Over a moving cloud of small sprites its frames differ from the
// multisampled ones only at the quads' edge pixels, by a fraction of a level
// on average over the frame (measured 0.11 to 0.16) and by at most a quarter
// of the range at one pixel (where a sprite a few pixels across samples its
// coarsest, fuller-rimmed mipmaps). A sprite with a solid
// border stays multisampled, and its frames are the same either way.
TEST_F(ParticleFrames, SoftSpritesDrawnSingleSampledStayCloseToTheirMultisampledFrames) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    ASSERT_GT(samples, 1) << "the test window is multisampled";
    int generated = loadTexture(e, "particle", GL_REPEAT);
    ASSERT_GT(generated, 0);
    EXPECT_EQ(e->textures[generated].clearRim, 1) << "the build's own sprite fades out at its rim";
    auto sprite = [](bool soft) {
        Image im;
        im.width = im.height = 32;
        im.channels = 4;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                float u = (x + 0.5f) / 16 - 1, v = (y + 0.5f) / 16 - 1;
                float d = std::fmin(1.0f, 1.07f * std::sqrt(u * u + v * v));
                float a = (1 - d * d) * (1 - d * d);
                uint8_t alpha = uint8_t(soft ? a * 255 + 0.5f : 96 + a * 159);
                im.pixels.insert(im.pixels.end(), {255, 255, 255, alpha});
            }
        return im;
    };
    const int w = e->width, h = e->height;
    auto redraw = [&](int sampled) {
        e->sampleSoftSprites = uint8_t(sampled);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        drawScene(e);  // the same tick: nothing moves, nothing is born
        std::vector<unsigned char> f(size_t(w) * h * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, f.data());
        return f;
    };
    for (bool soft : {true, false}) {
        SCOPED_TRACE(soft ? "soft sprite" : "solid border");
        // One cloud every run: the largest difference at a single pixel
        // depends on how the edges of overlapping sprites happen to fall
        // (up to 57 over ten seeds), the mean hardly at all.
        srand(2);
        int tex = loadTextureFromImage(e, soft ? "soft" : "solid", sprite(soft), GL_REPEAT);
        ASSERT_GT(tex, 0);
        EXPECT_EQ(e->textures[tex].clearRim, soft ? 1 : 0);
        int s = freeSystem(0, 0, 300, 1.0f);
        part("rgb1", float(s), 1, 0.6f, 0.2f);
        part("rgb2", float(s), 0.1f, 0, 0.3f);
        part("texture", float(s), float(tex));
        part("size", float(s), 10);  // a few pixels across, as a distant cloud's
        part("life", float(s), 30);
        part("radius", float(s), 3);
        part("test", float(s), 0);
        part("total", float(s), 200);
        part("active", float(s), 1);
        for (int k = 0; k < 100; ++k) drain();  // two started a pass: all alive
        ASSERT_EQ(e->particles[s]->cursor, 200);
        for (int f = 0; f < 5; ++f) {
            SCOPED_TRACE(f);
            drain();
            std::vector<unsigned char> single = redraw(0), multi = redraw(1);
            int maxDiff = 0, differ = 0, lit = 0;
            long total = 0;
            for (size_t k = 0; k < single.size(); k += 4) {
                int d = 0;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(single[k + c] - multi[k + c]));
                maxDiff = std::max(maxDiff, d);
                total += d;
                differ += d > 0;
                lit += multi[k] > 51 + 20;
            }
            EXPECT_GT(lit, 300) << "the cloud covers a good part of the frame";
            if (soft) {
                EXPECT_GT(differ, 0) << "the quads' edges are single-sampled";
                EXPECT_LT(differ, lit) << "only edge pixels differ";
                EXPECT_LE(double(total) / (w * h), 0.4) << "mean difference per pixel";
                EXPECT_LE(maxDiff, 64);
            } else {
                EXPECT_EQ(differ, 0) << "a solid border stays multisampled";
            }
        }
        part("active", float(s), 0);
    }
}

}  // namespace
