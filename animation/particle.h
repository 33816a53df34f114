// A particle system: a fixed pool of camera-facing textured quads born around
// a free emitter or around vertices of a scene object, drifting, fading and
// reborn when their life runs out. Moving and drawing are one step, run by
// the particle-and-flare pass.
#pragma once
#include <cstdint>
#include <vector>

#include "core/command_args.h"

class cEngine;

constexpr int kMaxParticles = 32767;      // the pool size is a 16-bit count
constexpr int kEmissionPointSlots = 999;  // at most 998 points are in use

struct Particle {
    float position[3];
    float velocity[3];   // fixed at birth
    float gain[3];       // accumulated acceleration
    float color[4];
    float colorStep[4];  // added to color at every move
    int32_t life;        // moves left; 0: due for birth
};

// A vertex of the emitter object: mesh index and vertex index, checked
// against the object every time they are used.
struct EmissionPoint {
    int32_t mesh;
    int32_t vertex;
};

class cParticle {
public:
    float position[3] = {0, 0, 0};
    float size = 10.0f;
    int16_t lifeMax = 20;
    float radius = 0;
    float direct[3] = {0, 0, 0};
    float accel[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float volume[3] = {0, 0, 0};  // twice the command's value
    std::vector<Particle> particles;
    std::vector<float> vertices;   // 12 per particle
    std::vector<float> texCoords;  // 8 per particle
    std::vector<float> colors;     // 16 per particle
    int32_t cursor = 0;
    int32_t startStep = 1;
    uint8_t worldSpace = 0;
    uint8_t casual = 0;
    uint8_t single = 0;
    int32_t test = 1;
    int32_t blend = 1;
    int32_t dead = 1;
    int16_t texture = 0;
    uint8_t active = 0;
    float rgb1[4] = {1, 1, 1, 1};
    float rgb2[4] = {0, 0, 0, 1};
    int32_t object = -1;
    EmissionPoint points[kEmissionPointSlots] = {};
    float offsets[kEmissionPointSlots][3] = {};
    int16_t pointCount = 0;
    uint32_t nextUpdate = 0;
    int16_t interval = 10;
    int16_t count = 50;
    cEngine* engine = nullptr;
    // Buffer object the quads are streamed through (0: none yet, or the
    // driver has none and the arrays are drawn from memory), and whether it
    // still has to be sized for the pool and given the texture coordinates.
    uint32_t buffer = 0;
    uint8_t bufferStale = 1;

    explicit cParticle(cEngine* owner);
    ~cParticle();
    cParticle(const cParticle&) = delete;
    cParticle& operator=(const cParticle&) = delete;

    // A new pool of n particles (clamped to 0 ... 32767), all due for birth.
    void setCount(int n);
    // With dead 0 the living particles take the new colour at once.
    void setRgb1(float r, float g, float b, float a);
    // New point count, or 0 when all 998 points are taken.
    int addPoint(int object, int mesh, int vertex);
    void setOffset(int i, float x, float y, float z);
    void placeSingle(int i, float dx, float dy, float dz);
    // One pass over the pool: moves, births, quads. r and u are the quad's
    // half-extent vectors (camera right and up times size).
    void update(const float r[3], const float u[3]);
    void draw();

private:
    void birth(Particle& p);
    void bindArrays();
    void unbindArrays();
    void drawPool();
    void drawFree();
    void drawAttached();
};

// Lowest free slot with a new inactive system of 50, or -1 when the table is full.
int createParticle(cEngine* e, int object);
int destroyParticle(cEngine* e, int slot);
// Generic "new cParticle": the index value names the emitter object (-1: free).
int newParticleCommand(cEngine* e, const CommandArgs& a);
int particleCommand(cParticle* p, const CommandArgs& a, int* result);
