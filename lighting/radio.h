// The lightmap baker: renders the scene from points on every lit triangle,
// averages each view into one colour and paints the colours into one square
// lightmap per mesh part. At most one lives in the engine's baker slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/command_args.h"
#include "core/framebuffer.h"

class cEngine;
class cObject;
namespace platform {
struct Mutex;
}

constexpr int kMaxLightmaps = 254;      // parts numbered 1 ... 254 get one
constexpr int kMaxBakeSize = 4096;      // largest sample view and lightmap side
constexpr int kMaxSampleDepth = 6;      // 4^6 - 1 views per triangle is plenty
// All lightmap images of one bake together stay below this.
constexpr uint64_t kMaxLightmapBytes = uint64_t(1) << 30;

// One part this baker prepared; later steps touch only these, and only while
// the object is still the one in its slot.
struct BakedPart {
    int32_t slot = -1;
    const cObject* object = nullptr;
    int32_t mesh = 0, part = 0;
    int32_t number = 0;  // 1 ... 254
};

struct SavedSwitch {
    int32_t slot = -1;
    const cObject* object = nullptr;
    uint8_t value = 0;
};

// How far a bake has got, for the title bar and the debug channel.
struct BakeProgress {
    uint32_t started = 0;
    uint32_t lastReport = 0;
    int64_t samplesDone = 0, samplesTotal = 0;
    int partsDone = 0, partsTotal = 0;
};

class cRadio {
public:
    platform::Mutex* lock = nullptr;
    uint8_t saveMode = 1;
    float litPower = 4.0f;
    // programEffect, lightmaps, multisample, envMaps, stencilEffects, normalMaps.
    uint8_t savedSettings[6] = {};
    int32_t polyDiv = 1;
    cEngine* engine = nullptr;
    float savedCamera[6] = {};  // camTranslation, camRotation
    uint32_t quadList = 0;
    int32_t lambertTexture = 0;
    int32_t lightmapSize = 256;
    int32_t sampleSize = 64;
    std::vector<uint8_t> samples;
    int32_t lightmapAngle = 120;
    std::vector<uint8_t> screenBuffer;
    std::vector<std::vector<uint8_t>> images;  // [number], L x L x 3, bottom row first
    std::vector<std::string> names;            // [number], "%s_%d%d_lite"
    int32_t darkLevel = 1;

    // View settings a bake changes besides the switches: put back after each
    // bake and again by destroy.
    uint8_t savedFog = 0;
    float savedClearColor[4] = {};
    std::vector<BakedPart> parts;             // what prepare handled
    std::vector<SavedSwitch> savedFrustumTests;  // each object's frustumTest before the first bake
    int32_t bakedSize = 0;                    // L of the images in `images`
    uint8_t complete = 0;                     // the last calc ran to its end
    uint8_t destroyed = 0;
    uint8_t stopping = 0;                     // a close request arrived during the bake
    BakeProgress progress;
    RenderTarget sampleTarget, lightmapTarget;

    explicit cRadio(cEngine* owner);
    ~cRadio();
    cRadio(const cRadio&) = delete;
    cRadio& operator=(const cRadio&) = delete;

    // The whole bake; 1 when it ran to the end, 0 when it was refused or
    // stopped by a close request.
    int calc();
    void prepare();
    void finish();
    // Puts base textures and lightmaps in place, writes the files when
    // saveMode is set and restores the engine. Runs once.
    void destroy();
    void setAngle(int a);
    void setDepth(int d);
    // An object is going: nothing of the bake may reach it any more.
    void forgetObject(const cObject* o);
    // Releases every object's lightmap texture and coordinates.
    void resetLightmaps();

    // Sizes the current window or off-screen targets can hold; false with a
    // debug message otherwise.
    bool sizeFits(int size, const char* what) const;

private:
    bool setUp();
    void tearDown();
    void restoreView();
    void undoLastBake();
    void sampleView(const cObject* o);
    void sampleTriangle(const float* p0, const float* p1, const float* p2, const float* target, int depth,
                        int* counter);
    void renderSample(const float* eye, const float* target);
    void readSample(int i);
    void paintLightmap(int number, int faceCount, const int32_t* coords, int depth);
    void paintTriangle(const int32_t* c0, const int32_t* c1, const int32_t* c2, int depth, int* counter);
    void pumpEvents();
    void reportProgress(bool partDone);
    void writeFile(const std::string& stem, const char* extension, const std::vector<uint8_t>* image,
                   const cObject* object);
    char savedTitle[256] = {};
};

// Kind 10: a command to the baker; an absent baker ignores it.
int radioCommand(cRadio* r, const CommandArgs& a, int* result);
// "new cRad": replaces an existing baker (which saves first). Always 1.
int createRadio(cEngine* e);
// "delete cRadio": destroy and free; 1 also when there was none.
int deleteRadio(cEngine* e);

// ---- the arithmetic of a bake, apart from GL ----

// Views rendered for one triangle sampled at depth d: 4^d - 1 (depth below 1
// counts as 1).
int64_t samplesPerTriangle(int depth);
// Sample slots kept per triangle: 4^d.
int64_t sampleSlotsPerTriangle(int depth);
// Side A of the square cell two consecutive triangles share in a lightmap of
// side L; a part whose cells would run past the image takes smaller ones.
int lightmapCellSize(int faceCount, int size);
// The lightmap corners of every triangle, (x, y, 0, L) each: faceCount x 12 values.
std::vector<int32_t> layoutLightmap(int faceCount, int size);
// Moves every corner one or two texels into its triangle, so filtering at
// the edges never reads the neighbouring cell.
void pullInCorners(int32_t* coords, int faceCount);
// Average of `count` RGB pixels, amplified by litPower when any channel is
// above darkLevel, clamped to bytes.
void averageSample(const uint8_t* rgb, int64_t count, int darkLevel, float litPower, uint8_t out[3]);
// "%s_%d%d_lite" of an object name, mesh and part.
std::string lightmapStem(const char* objectName, int mesh, int part);
// Writes an RGB image (bottom row first) as PNG: encoded in memory, then
// written whole through platform::writeFileAtomic (every write, flush and
// close checked; never through a link; with a root, only into a folder
// inside it). False leaves an existing file as it was.
bool writeLightmapPng(const std::vector<uint8_t>& rgb, int size, const std::string& path, const char* root = nullptr);
