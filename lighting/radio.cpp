/*
 * Bakes light into one texture per mesh part: a camera is placed on the corners and split points
 * of the triangles, the scene is drawn along the face normal, and the picture is averaged into one
 * colour. calc drives this: prepare lays out the triangles and exchanges texture slots,
 * sampleTriangle fills `samples`, paintLightmap turns them into an image and finish uploads the
 * images. After a bake the part's own texture sits in the lightmap slot and the light in the base
 * slot, until destroy or undoLastBake swaps them back. destroy also writes a finished bake to disk
 * and restores the settings the constructor saved.
 */
#include "lighting/radio.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "assets/model_readers.h"
#include "assets/texture.h"
#include "core/camera.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "scene/object.h"

namespace {

// Far enough along the face normal that the target is a direction.
constexpr float kTargetDistance = 100000.0f;
// Progress goes to the title bar this often (and with every finished part).
constexpr uint32_t kPumpInterval = 100;

// Holds the mutex for the enclosing scope, so the early returns in calc release it too. A null
// mutex is skipped, which is the state destroy leaves behind.
struct LockGuard {
    platform::Mutex* m;
    explicit LockGuard(platform::Mutex* mutex) : m(mutex) {
        if (m) platform::lockMutex(m);
    }
    ~LockGuard() {
        if (m) platform::unlockMutex(m);
    }
};

bool hasGl(const cEngine* e) { return e && e->glContext; }

// An object the bake reads: lit and switched on.
bool bakes(const cObject* o) { return o && !o->unlit && o->active; }

// The part a record names, or null when its object left the slot or the part
// no longer exists.
MeshPart* partOf(cEngine* e, const BakedPart& b) {
    // The slot alone is not enough, because another object may have taken it since the bake. The
    // recorded pointer has to match before the mesh and part numbers are applied to it.
    cObject* o = tableAt(e->objects, b.slot);
    if (!o || o != b.object || b.mesh >= o->meshCount || size_t(b.mesh) >= o->meshes.size()) return nullptr;
    Mesh& m = o->meshes[size_t(b.mesh)];
    if (b.part >= m.partCount || size_t(b.part) >= m.parts.size()) return nullptr;
    return &m.parts[size_t(b.part)];
}

// Indices and face normals cover every triangle the part claims.
bool partIsWhole(const Mesh& m, const MeshPart& p) {
    // prepare leaves out parts that fail here, so calc can index normals and positions of a
    // recorded part without checking again. A part without faces fails as well.
    if (p.faceCount <= 0) return false;
    size_t corners = size_t(p.faceCount) * 3;
    if (p.indices.size() < corners || p.faceNormals.size() < corners) return false;
    for (size_t i = 0; i < corners; ++i)
        if (p.indices[i] >= m.vertexCount || size_t(p.indices[i]) * 3 + 2 >= m.positions.size()) return false;
    return true;
}

// Objects keep whatever depth they were given; the limit is applied on use. This bounds the shift
// in sampleSlotsPerTriangle and the recursion of the sampling and painting.
int effectiveDepth(int d) { return std::clamp(d, 1, kMaxSampleDepth); }

// Column-major matrix times a point with w = 1, so the translation in m[12..14] is added. `out`
// must not be the same array as `p`, because p[0] is still read after out[0] is written.
void transformPoint(const float* m, const float* p, float* out) {
    for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// Corner layout of one lightmap with cells of side A; the highest coordinate used.
int layoutWith(int faceCount, int size, int cell, int32_t* out) {
    // Two triangles share a cell: the even one takes the upper left half, the odd one the lower
    // right half, one pixel further on. With cell 4 the first gets (0,5) (5,5) (0,0) and the
    // second (5,1) (1,1) (5,5), and the next pair starts at x = 5.
    int x = 0, top = cell + 1, bottom = 1, reach = 0;
    for (int t = 0; t < faceCount; ++t) {
        int32_t c[3][2];
        if (t % 2 == 0) {
            c[0][0] = x, c[0][1] = top;
            c[1][0] = x + cell + 1, c[1][1] = top;
            c[2][0] = x, c[2][1] = top - cell - 1;
            x += 1;
        } else {
            c[0][0] = x + cell, c[0][1] = bottom;
            c[1][0] = x, c[1][1] = bottom;
            c[2][0] = x + cell, c[2][1] = top;
            x += cell;
            // The row ends when another cell would pass the right edge. With cell 4 and size 8, x
            // is 5 after the first pair and 5 + 4 > 8, so the next pair starts a new row at x = 0
            // with bottom 5 and top 9.
            if (x + cell > size) {
                bottom += cell;
                top += cell;
                x = 0;
            }
        }
        for (int k = 0; k < 3; ++k) {
            reach = std::max({reach, c[k][0], c[k][1]});
            // lightmapCellSize passes null to learn the reach of a layout without storing it.
            if (!out) continue;
            // Four integers per corner, twelve per triangle: x and y in pixels, a zero, and the
            // image size that x and y are measured against.
            int32_t* v = out + (size_t(t) * 3 + size_t(k)) * 4;
            v[0] = c[k][0], v[1] = c[k][1], v[2] = 0, v[3] = size;
        }
    }
    return reach;
}

}  // namespace

// ---- arithmetic ----

int64_t samplesPerTriangle(int depth) { return sampleSlotsPerTriangle(depth) - 1; }

// Four to the power of the depth. Each level takes 3 samples per triangle and splits it in four,
// so depth 2 takes 3 + 4 * 3 = 15 samples and has 16 slots; samplesPerTriangle is one less than
// this for that reason.
int64_t sampleSlotsPerTriangle(int depth) { return int64_t(1) << (2 * effectiveDepth(depth)); }

// Picks the side of a cell, in pixels, so that the pairs of triangles fit a square image. The
// formula gives a first guess and the loop at the end tries it with layoutWith, using more and
// smaller cells until it fits or the side is down to 1.
int lightmapCellSize(int faceCount, int size) {
    if (size <= 0) return 0;
    // 12 faces in 256 pixels: sqrt(6.5) is about 2.55, its half is not whole, so 3.55 gives 3
    // cells of 85 and the layout reaches exactly 256. 7 faces give an exact root of 2 and cells of
    // 128, which reach past 256, so the loop goes on to 3 cells of 85.
    double s = std::sqrt((double(std::max(faceCount, 0)) + 1) * 0.5);
    double half = s * 0.5;
    if (half != std::floor(half)) s += 1;
    int cells = std::max(int(s), 1);
    int cell = size / cells;
    // The cells must stay inside the image: with an exact even root they can
    // run one row past its top, and such triangles would never be painted.
    while (cell > 1 && layoutWith(faceCount, size, cell, nullptr) > size) cell = size / ++cells;
    return cell;
}

// Returns the outer corners, the ones paintLightmap draws. They become the final texture
// coordinates when pullInCorners has moved them inwards. A negative face count gives an empty
// layout.
std::vector<int32_t> layoutLightmap(int faceCount, int size) {
    faceCount = std::max(faceCount, 0);
    std::vector<int32_t> coords(size_t(faceCount) * 12);
    layoutWith(faceCount, size, lightmapCellSize(faceCount, size), coords.data());
    return coords;
}

// Moves the corners inside the painted triangle, so that lookups at its rim stay off the
// neighbour's colours. With cell 4, (0,5) (5,5) (0,0) becomes (1,4) (3,4) (1,2). It must run once
// per layout and after painting, since a second call would shift the corners again; prepare lays
// out afresh for the next bake.
void pullInCorners(int32_t* coords, int faceCount) {
    // (dx, dy) of corners 0, 1, 2 for the first and the second of a pair.
    static const int kShift[2][3][2] = {{{1, -1}, {-2, -1}, {1, 2}}, {{-1, 1}, {1, 1}, {-1, -1}}};
    for (int t = 0; t < faceCount; ++t)
        for (int k = 0; k < 3; ++k) {
            int32_t* v = coords + (size_t(t) * 3 + size_t(k)) * 4;
            v[0] += kShift[t % 2][k][0];
            v[1] += kShift[t % 2][k][1];
        }
}

// Averages each channel over the picture, then brightens all three by litPower if one of them lies
// above darkLevel. With darkLevel 30 and litPower 2, an average of (40, 10, 10) becomes (80, 20,
// 20), while (30, 10, 10) stays as it is. Scaling the channels together keeps the tint until one
// reaches 255.
void averageSample(const uint8_t* rgb, int64_t count, int darkLevel, float litPower, uint8_t out[3]) {
    uint64_t sum[3] = {0, 0, 0};
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += rgb[i * 3 + c];
    float avg[3];
    // An empty picture counts as black instead of dividing by zero.
    for (int c = 0; c < 3; ++c) avg[c] = count > 0 ? float(double(sum[c]) / double(count)) : 0.0f;
    if (avg[0] > float(darkLevel) || avg[1] > float(darkLevel) || avg[2] > float(darkLevel))
        for (float& a : avg) a *= litPower;
    for (int c = 0; c < 3; ++c) {
        float a = avg[c];
        // litPower comes from a command and may be negative, huge or not a number. Converting such
        // a result straight to a byte is undefined, so it is brought into 0 ... 255 first;
        // fractions are cut off.
        out[c] = a <= 0.0f || std::isnan(a) ? 0 : a >= 255.0f ? 255 : uint8_t(a);
    }
}

// Mesh 0, part 2 of an object named box gives box_02_lite. A null name counts as empty, and the
// result is cut at 319 characters.
std::string lightmapStem(const char* objectName, int mesh, int part) {
    char stem[320];
    snprintf(stem, sizeof stem, "%s_%d%d_lite", objectName ? objectName : "", mesh, part);
    return stem;
}

// Encodes to memory and hands the bytes to the atomic writer. Returns true only when the file was
// written; a buffer too small for the size is refused before anything is allocated.
bool writeLightmapPng(const std::vector<uint8_t>& rgb, int size, const std::string& path, const char* root) {
    if (size <= 0 || rgb.size() < size_t(size) * size_t(size) * 3) return false;
    FIBITMAP* bitmap = FreeImage_Allocate(size, size, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!bitmap) return false;
    // Rows bottom-up on both sides; the bitmap keeps its channels in its own order.
    for (int y = 0; y < size; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        const uint8_t* src = &rgb[size_t(y) * size_t(size) * 3];
        for (int x = 0; x < size; ++x) {
            // The FI_RGBA constants are byte positions within a FreeImage pixel and differ between
            // platforms, so the channels are placed by name and not by order.
            row[x * 3 + FI_RGBA_RED] = src[x * 3 + 0];
            row[x * 3 + FI_RGBA_GREEN] = src[x * 3 + 1];
            row[x * 3 + FI_RGBA_BLUE] = src[x * 3 + 2];
        }
    }
    // FreeImage's own file writing does not see a full disk; encoding to
    // memory leaves every write to the checked atomic writer.
    FIMEMORY* memory = FreeImage_OpenMemory();
    bool ok = memory && FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    // The bytes belong to the memory stream and are valid only while it is open, so the write has
    // to come before FreeImage_CloseMemory.
    ok = ok && FreeImage_AcquireMemory(memory, &bytes, &length) && length > 0;
    int written = ok ? platform::writeFileAtomic(path.c_str(), bytes, length, true, root) : platform::FileWriteError;
    if (memory) FreeImage_CloseMemory(memory);
    if (ok && written != platform::FileOk) debugMessage("%s: %s", path.c_str(), platform::fileResultText(written));
    return written == platform::FileOk;
}

// ---- life ----

cRadio::cRadio(cEngine* owner) : engine(owner) {
    // Records the engine state that destroy puts back, so it has to run before any sample view
    // changes that state. Without a GL context the baker still takes settings, but calc returns 0.
    cEngine* e = engine;
    lock = platform::createMutex();
    // destroy reads these six back by index, so both places must keep the same order.
    const uint8_t switches[6] = {e->programEffect, e->lightmaps, e->multisample,
                                 e->envMaps,       e->stencilEffects, e->normalMaps};
    memcpy(savedSettings, switches, sizeof savedSettings);
    memcpy(savedCamera, e->camTranslation, sizeof e->camTranslation);
    memcpy(savedCamera + 3, e->camRotation, sizeof e->camRotation);
    savedFog = e->fogOn;
    memcpy(savedClearColor, e->clearColor, sizeof savedClearColor);
    // The starting angle and depth are also written into the objects now in the table, replacing
    // what they held.
    setAngle(120);
    setDepth(1);
    if (!hasGl(e)) return;
    glDisable(GL_LIGHTING);
    if (e->multisample) glDisable(GL_MULTISAMPLE);
    lambertTexture = loadTexture(e, "lambert", GL_REPEAT);
    // Without the weighting image the bake still works: renderSample leaves out the overlay and
    // the samples are plain averages. destroy frees the display list only along with this texture,
    // as the two are made together.
    if (lambertTexture == 0) return;
    quadList = glGenLists(1);
    glNewList(quadList, GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glEnd();
    glEndList();
}

cRadio::~cRadio() { destroy(); }

int createRadio(cEngine* e) {
    if (!e) return 0;
    // The old baker must be gone before the new one is constructed. Its destroy puts the engine
    // switches back, and the new constructor would otherwise save the values the sample views had
    // cleared.
    delete e->radio;  // the old baker puts its lightmaps in place and saves first
    e->radio = nullptr;
    e->radio = new cRadio(e);
    return 1;
}

int deleteRadio(cEngine* e) {
    if (!e) return 1;
    delete e->radio;
    e->radio = nullptr;
    return 1;
}

// Sets the default and overwrites the angle of every object now in the table, so a value set for
// one object with lmoangle has to come after this. Objects added later are not touched.
void cRadio::setAngle(int a) {
    lightmapAngle = a;
    for (int i = 0; i < engine->objectCount; ++i)
        if (cObject* o = engine->objects[i]) o->sampleAngle = a;
}

// Works like setAngle, for the depth. The number is stored as given; effectiveDepth limits it when
// the bake uses it.
void cRadio::setDepth(int d) {
    polyDiv = d;
    for (int i = 0; i < engine->objectCount; ++i)
        if (cObject* o = engine->objects[i]) o->sampleDepth = d;
}

// Tells whether a square picture of this size can be drawn and read back. Without off-screen
// targets the bake draws into the window, so the size must not exceed its width or height.
bool cRadio::sizeFits(int size, const char* what) const {
    if (size < 1 || size > kMaxBakeSize) {
        debugMessage("lightmaps: a %s of %d pixels is refused (1 ... %d)", what, size, kMaxBakeSize);
        return false;
    }
    if (framebuffersAvailable(engine)) return true;
    if (size > engine->width || size > engine->height) {
        debugMessage("lightmaps: a %s of %d pixels does not fit the %d x %d window and off-screen targets are "
                     "not available", what, size, engine->width, engine->height);
        return false;
    }
    return true;
}

void cRadio::resetLightmaps() {
    // Lightmaps of a bake not yet put in place hold the objects' own textures.
    undoLastBake();
    for (int i = 0; i < engine->objectCount; ++i) {
        cObject* o = engine->objects[i];
        if (!o) continue;
        for (Mesh& m : o->meshes)
            for (MeshPart& p : m.parts) {
                // The slots are back in their normal order here, so this number is the light and
                // not the part's own texture. Numbers outside the range are cleared without
                // deleting a texture.
                if (p.lightmap >= 1 && p.lightmap <= kMaxLightmaps) deleteTexture(engine, p.lightmap);
                p.lightmap = 0;
                // Empty coordinates also tell the next prepare that this part has no earlier light
                // to start from.
                p.lightmapCoords.clear();
                p.lightmapCoords.shrink_to_fit();
            }
    }
}

void cRadio::forgetObject(const cObject* o) {
    // Drops the records of an object that is going away. If a new object came to lie at the same
    // address and in the same slot, partOf would take it for the old one. The remaining records
    // still find their images, which are indexed by number and not by position.
    parts.erase(std::remove_if(parts.begin(), parts.end(), [o](const BakedPart& b) { return b.object == o; }),
                parts.end());
    savedFrustumTests.erase(std::remove_if(savedFrustumTests.begin(), savedFrustumTests.end(),
                                           [o](const SavedSwitch& s) { return s.object == o; }),
                            savedFrustumTests.end());
}

// A second bake, or a reset, first puts the slots of the previous one back
// as destroy would, without writing anything.
void cRadio::undoLastBake() {
    // Leaves each part as destroy would: its own texture in the base slot, the light in the
    // lightmap slot and the corners pulled in. As the records are cleared too, destroy has nothing
    // of that bake left to save.
    for (const BakedPart& b : parts) {
        MeshPart* p = partOf(engine, b);
        if (!p) continue;
        std::swap(p->baseTexture, p->lightmap);
        if (p->lightmapCoords.size() >= size_t(p->faceCount) * 12) pullInCorners(p->lightmapCoords.data(), p->faceCount);
    }
    parts.clear();
    images.clear();
    names.clear();
    complete = 0;
}

// ---- the bake ----

void cRadio::prepare() {
    cEngine* e = engine;
    // Switches are saved once per object and kept until destroy. On a second bake frustumTest is
    // already 0, and saving it again would lose the real value.
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (!o) continue;
        bool known = false;
        for (const SavedSwitch& s : savedFrustumTests) known = known || (s.slot == i && s.object == o);
        if (!known) savedFrustumTests.push_back({i, o, o->frustumTest});
        o->frustumTest = 0;  // sample views look everywhere
        o->moved = 1;
    }
    const int size = lightmapSize;
    // A later lmsize command may change lightmapSize while these images wait to be written, so
    // their own size is kept beside them.
    bakedSize = size;
    // Lightmap numbers start at 1; entry 0 stays unused.
    images.assign(kMaxLightmaps + 1, std::vector<uint8_t>());
    names.assign(kMaxLightmaps + 1, std::string());
    parts.clear();
    std::vector<uint8_t> black(size_t(size) * size_t(size) * 3, 0);
    int number = 0;
    for (int i = 0; i < e->objectCount; ++i) {
        cObject* o = e->objects[i];
        if (!bakes(o)) continue;
        for (int m = 0; m < o->meshCount && size_t(m) < o->meshes.size(); ++m) {
            Mesh& mesh = o->meshes[size_t(m)];
            for (int g = 0; g < mesh.partCount && size_t(g) < mesh.parts.size(); ++g) {
                // Parts are counted before they are checked, so one left out as incomplete still
                // uses up a number.
                if (++number > kMaxLightmaps) continue;
                MeshPart& p = mesh.parts[size_t(g)];
                if (!partIsWhole(mesh, p)) continue;
                names[size_t(number)] = lightmapStem(o->name, m, g);
                images[size_t(number)] = black;
                // On a first bake the part's own texture moves to the lightmap slot and a black
                // texture takes the base slot. If the part already has a lightmap with
                // coordinates, the two slots are exchanged instead, and the base slot starts with
                // the earlier light.
                if (p.lightmap != 0 && !p.lightmapCoords.empty()) {
                    std::swap(p.baseTexture, p.lightmap);  // the last bake's light lights this one
                } else {
                    p.lightmap = p.baseTexture;
                    p.baseTexture = int16_t(createBufferTexture(e, black.data(), size, size, GL_CLAMP_TO_EDGE));
                }
                // Replaces coordinates that an earlier bake pulled in, so painting again starts
                // from the outer corners.
                p.lightmapCoords = layoutLightmap(p.faceCount, size);
                parts.push_back({i, o, m, g, number});
            }
        }
    }
    screenBuffer.assign(size_t(sampleSize) * size_t(sampleSize) * 3, 0);
}

// Replaces the black or earlier light texture in the base slot with the new image. The part's own
// texture is in the other slot and is not touched. After a stopped bake this runs too, and parts
// not yet painted get their black image.
void cRadio::finish() {
    for (const BakedPart& b : parts) {
        MeshPart* p = partOf(engine, b);
        if (!p) continue;
        if (p->baseTexture >= 1 && p->baseTexture <= kMaxLightmaps) deleteTexture(engine, p->baseTexture);
        const std::vector<uint8_t>& image = images[size_t(b.number)];
        p->baseTexture = int16_t(createBufferTexture(engine, image.data(), bakedSize, bakedSize, GL_CLAMP_TO_EDGE));
    }
}

// Makes both off-screen targets or neither: if the second fails, the first is released. Without
// framebuffer support it succeeds with no targets. The window title is saved here because
// reportProgress overwrites it and tearDown puts it back.
bool cRadio::setUp() {
    cEngine* e = engine;
    if (framebuffersAvailable(e)) {
        if (!createRenderTarget(e, &sampleTarget, sampleSize, sampleSize) ||
            !createRenderTarget(e, &lightmapTarget, lightmapSize, lightmapSize)) {
            destroyRenderTarget(&sampleTarget);
            debugMessage("lightmaps: no off-screen target of %d or %d pixels; nothing baked", sampleSize,
                         lightmapSize);
            return false;
        }
    }
    platform::windowTitle(e->window, savedTitle, sizeof savedTitle);
    return true;
}

void cRadio::tearDown() {
    destroyRenderTarget(&sampleTarget);
    destroyRenderTarget(&lightmapTarget);
    if (savedTitle[0]) platform::setWindowTitle(engine->window, savedTitle);
}

// Camera, projection, viewport, fog and background as the bake found them.
void cRadio::restoreView() {
    // Reads the engine's fields, so callers must restore those first. The window may have been
    // resized during the bake, which is why the viewport is set from the current size and read
    // back into the engine.
    cEngine* e = engine;
    glClearColor(e->clearColor[0], e->clearColor[1], e->clearColor[2], e->clearColor[3]);
    if (e->fogOn) glEnable(GL_FOG);
    setPerspective(e, e->nearPlane, e->farPlane, e->fov);
    glViewport(0, 0, e->width, e->height);
    glGetIntegerv(GL_VIEWPORT, e->viewport);
}

// Returns 1 when every recorded part was baked, and 0 when the bake was refused or stopped. It
// blocks until then and holds the lock throughout, with pumpEvents answering the window in
// between.
int cRadio::calc() {
    LockGuard guard(lock);
    cEngine* e = engine;
    if (!hasGl(e) || destroyed) return 0;
    if (!sizeFits(sampleSize, "sample view") || !sizeFits(lightmapSize, "lightmap")) return 0;
    undoLastBake();

    // Every image of the bake is held until destroy writes it.
    int count = 0;
    // An upper bound, since parts that prepare leaves out are counted as well. 100 lightmaps of
    // 512 pixels come to 100 * 512 * 512 * 3 = 78,643,200 bytes; the product is formed in 64 bits
    // so that it cannot wrap before the comparison.
    for (int i = 0; i < e->objectCount; ++i)
        if (bakes(e->objects[i]))
            for (const Mesh& m : e->objects[i]->meshes) count += int(m.parts.size());
    count = std::min(count, kMaxLightmaps);
    uint64_t bytes = uint64_t(count) * uint64_t(lightmapSize) * uint64_t(lightmapSize) * 3;
    if (bytes > kMaxLightmapBytes) {
        debugMessage("lightmaps: %d lightmaps of %d pixels take %llu bytes, more than a bake may hold", count,
                     lightmapSize, (unsigned long long)bytes);
        return 0;
    }
    if (!setUp()) return 0;

    // What the sample views change and the end of the bake puts back.
    float camera[6], clear[4];
    // The camera as it is now, which may differ from the one the constructor saved for destroy.
    memcpy(camera, e->camTranslation, sizeof e->camTranslation);
    memcpy(camera + 3, e->camRotation, sizeof e->camRotation);
    memcpy(clear, e->clearColor, sizeof clear);
    uint8_t fog = e->fogOn;

    prepare();
    int64_t total = 0;
    for (const BakedPart& b : parts) {
        const cObject* o = b.object;
        // prepare has just recorded these parts, so partOf finds each of them. 12 faces at depth 2
        // add 12 * 15 = 180 samples.
        total += int64_t(partOf(e, b)->faceCount) * samplesPerTriangle(o->sampleDepth);
    }
    progress = {platform::tickCount(), platform::tickCount(), 0, total, 0, int(parts.size())};
    stopping = 0;
    reportProgress(true);
    bindRenderTarget(&sampleTarget);

    std::vector<float> world;
    size_t next = 0;  // the next prepared part
    for (int i = 0; i < e->objectCount && !stopping; ++i) {
        cObject* o = e->objects[i];
        if (!bakes(o)) continue;
        if (o->sampleDepth > kMaxSampleDepth)
            debugMessage("lightmaps: %s samples at depth %d, not %d", o->name, kMaxSampleDepth, o->sampleDepth);
        const int depth = effectiveDepth(o->sampleDepth);
        sampleView(o);
        // A copy, so that the scene drawing done for each sample cannot change the matrix halfway
        // through the object.
        float M[16];
        memcpy(M, o->modelMatrix, sizeof M);
        for (int m = 0; m < o->meshCount && size_t(m) < o->meshes.size() && !stopping; ++m) {
            const Mesh& mesh = o->meshes[size_t(m)];
            world.resize(mesh.positions.size());
            for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3) transformPoint(M, &mesh.positions[v], &world[v]);
            for (int g = 0; g < mesh.partCount && size_t(g) < mesh.parts.size() && !stopping; ++g) {
                // Parts beyond the last lightmap number, or left out by prepare, get nothing to show for it.
                if (next >= parts.size() || parts[next].slot != i || parts[next].mesh != m || parts[next].part != g)
                    continue;
                // The loops visit parts in the order prepare recorded them, so `next` advances
                // only when the record matches. Changing the order in one place without the other
                // would leave parts unbaked.
                const BakedPart& b = parts[next++];
                const MeshPart& p = mesh.parts[size_t(g)];
                // One slot more per triangle than is sampled. The counter runs on from triangle to
                // triangle without gaps: 12 faces at depth 1 have 48 slots and fill the first 36.
                samples.assign(size_t(sampleSlotsPerTriangle(depth)) * size_t(p.faceCount) * 3, 0);
                int counter = 0;
                for (int t = 0; t < p.faceCount && !stopping; ++t) {
                    float n[3], target[3];
                    // The normal becomes a point far away in model space, then goes through the
                    // same matrix as the corners. A normal of (0, 1, 0) gives (0, 100000, 0)
                    // before the transform, and the corners of the face all look at that one
                    // point.
                    for (int c = 0; c < 3; ++c) n[c] = kTargetDistance * p.faceNormals[size_t(t) * 3 + size_t(c)];
                    transformPoint(M, n, target);
                    const uint16_t* idx = &p.indices[size_t(t) * 3];
                    sampleTriangle(&world[size_t(idx[0]) * 3], &world[size_t(idx[1]) * 3], &world[size_t(idx[2]) * 3],
                                   target, depth, &counter);
                }
                // A part with missing samples is not painted and keeps the black image from
                // prepare.
                if (stopping) break;
                paintLightmap(b.number, p.faceCount, p.lightmapCoords.data(), depth);
                samples.clear();
                sampleView(o);
                progress.partsDone += 1;
                reportProgress(true);
            }
        }
    }

    unbindRenderTarget(&sampleTarget);
    complete = stopping ? 0 : 1;
    if (stopping) debugMessage("lightmaps: the window was closed; the bake stopped after %d of %d parts",
                               progress.partsDone, progress.partsTotal);
    finish();
    tearDown();
    // The engine's fields go back before restoreView, which sets clear colour and fog from them.
    // The effect switches that sampleView cleared are not restored here; destroy does that.
    memcpy(e->camTranslation, camera, sizeof e->camTranslation);
    memcpy(e->camRotation, camera + 3, sizeof e->camRotation);
    memcpy(e->clearColor, clear, sizeof clear);
    e->fogOn = fog;
    restoreView();
    return complete;
}

// Sets a square view with the object's own angle and turns off the effects that must not enter a
// sample. It runs again after each painted part.
void cRadio::sampleView(const cObject* o) {
    cEngine* e = engine;
    e->programEffect = e->normalMaps = e->lightmaps = e->envMaps = e->stencilEffects = 0;
    e->fogOn = e->multisample = 0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(double(o->sampleAngle), 1.0, double(e->nearPlane), double(e->farPlane));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, sampleSize, sampleSize);
}

// Samples the three corners, then splits the triangle at its edge midpoints and does the same for
// the four smaller ones until the depth is used up. The counter numbers the samples in visiting
// order, and paintTriangle must walk corners and children in exactly this order or colours land in
// the wrong place. Shared corners are sampled again on every level, so the numbering needs no
// lookup.
void cRadio::sampleTriangle(const float* p0, const float* p1, const float* p2, const float* target, int depth,
                            int* counter) {
    for (const float* p : {p0, p1, p2}) {
        if (stopping) return;
        renderSample(p, target);
        readSample((*counter)++);
    }
    if (--depth < 1) return;
    float m01[3], m02[3], m12[3];
    for (int c = 0; c < 3; ++c) {
        m01[c] = (p0[c] + p1[c]) * 0.5f;
        m02[c] = (p0[c] + p2[c]) * 0.5f;
        m12[c] = (p1[c] + p2[c]) * 0.5f;
    }
    sampleTriangle(p0, m01, m02, target, depth, counter);
    sampleTriangle(p1, m12, m01, target, depth, counter);
    sampleTriangle(p2, m02, m12, target, depth, counter);
    sampleTriangle(m01, m12, m02, target, depth, counter);
}

void cRadio::renderSample(const float* eye, const float* target) {
    cEngine* e = engine;
    // During a sample camRotation holds the point looked at, not angles. calc puts the real values
    // back at the end.
    memcpy(e->camTranslation, eye, sizeof e->camTranslation);
    memcpy(e->camRotation, target, sizeof e->camRotation);

    glPushMatrix();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    // Looking straight up or down the up vector leaves gluLookAt no sideways
    // axis and squashes the view to a point; any roll does for an average.
    float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // 0.9999 is the cosine of about 0.8 degrees, so within that angle of the vertical the z axis
    // serves as up. The first test covers an eye that lies on its target.
    bool alongUp = length <= 0.0f || std::fabs(dir[1]) >= 0.9999f * length;
    gluLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0.0, alongUp ? 0.0 : 1.0, alongUp ? 1.0 : 0.0);

    // Raised only while the scene is drawn, so that drawing outside a sample does not see it.
    e->offscreenPass = 1;
    readBackView(e);
    if (e->renderSceneView) e->renderSceneView(e);
    e->offscreenPass = 0;

    if (lambertTexture != 0) {
        // The weighting image over the whole view: what the surface sees
        // straight ahead counts most.
        pushScreenSpace(e, false);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, e->textures[lambertTexture].glName);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The corners of the quad run clockwise, so they count as front faces only with this
        // setting and would be dropped if culling is on.
        glFrontFace(GL_CW);
        glColor4f(1, 1, 1, 1);
        glEnable(GL_BLEND);
        // The alpha of the weighting image decides, pixel by pixel, how much of the scene is
        // replaced by the image's colour.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glCallList(quadList);
        popScreenSpace();
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // glClear leaves the depth buffer alone while depth writes are off, so they must be on again
    // before the next sample clears it.
    glDepthMask(GL_TRUE);
    glPopMatrix();
}

// Turns the view just drawn into colour number i of the part. It also reports progress, which
// polls the window, so a close request takes effect between two samples.
void cRadio::readSample(int i) {
    const int s = sampleSize;
    // The buffer has no padding between rows. With the usual alignment of 4, a view 33 pixels wide
    // would write rows of 100 bytes instead of 99 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s, s, GL_RGB, GL_UNSIGNED_BYTE, screenBuffer.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (size_t(i) * 3 + 3 > samples.size()) return;
    averageSample(screenBuffer.data(), int64_t(s) * s, darkLevel, litPower, &samples[size_t(i) * 3]);
    progress.samplesDone += 1;
    reportProgress(false);
}

// Draws the part's triangles, coloured with their samples, and reads the result into its image. It
// has to run before `samples` is cleared. Matrices, viewport and the sample target are set back at
// the end, so sampling can go on with the next part.
void cRadio::paintLightmap(int number, int faceCount, const int32_t* coords, int depth) {
    if (number < 1 || number > kMaxLightmaps || size_t(number) >= images.size() || images[size_t(number)].empty())
        return;
    const int size = bakedSize;
    bindRenderTarget(&lightmapTarget);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel, so the integer corners of the layout can be used as vertices
    // directly.
    glOrtho(0, size, 0, size, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, size, size);
    // Flat colours only: no texture, light, fog or test may change them, and
    // the cells wind either way.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // Colours run smoothly between the corners, which fills the pixels between two samples.
    glShadeModel(GL_SMOOTH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The black background is for the lightmap only; the next sample view must clear with the
    // engine's colour.
    const float* c = engine->clearColor;
    glClearColor(c[0], c[1], c[2], c[3]);

    int counter = 0;
    glBegin(GL_TRIANGLES);
    for (int t = 0; t < faceCount; ++t) {
        const int32_t* v = coords + size_t(t) * 12;
        paintTriangle(v, v + 4, v + 8, depth, &counter);
    }
    glEnd();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads from the lightmap target, so it must come before the sample target is bound again.
    glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, images[size_t(number)].data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    bindRenderTarget(&sampleTarget);
    glViewport(0, 0, sampleSize, sampleSize);
}

// Mirrors sampleTriangle: the same corner order, the same four children and the same counter. The
// smaller triangles are drawn over the larger one with the depth test off, so the finest level is
// what remains visible.
void cRadio::paintTriangle(const int32_t* c0, const int32_t* c1, const int32_t* c2, int depth, int* counter) {
    for (const int32_t* c : {c0, c1, c2}) {
        size_t at = size_t((*counter)++) * 3;
        if (at + 3 <= samples.size()) glColor3ubv(&samples[at]);
        glVertex2i(c[0], c[1]);
    }
    if (--depth < 1) return;
    // Midpoints are cut to whole pixels: between (0,5) and (5,5) lies (2,5). Children share the
    // same computed midpoint, so no gap opens between them.
    int32_t h[4] = {(c0[0] + c1[0]) / 2, (c0[1] + c1[1]) / 2, 0, 0};
    int32_t q[4] = {(c0[0] + c2[0]) / 2, (c0[1] + c2[1]) / 2, 0, 0};
    int32_t r[4] = {(c1[0] + c2[0]) / 2, (c1[1] + c2[1]) / 2, 0, 0};
    paintTriangle(c0, h, q, depth, counter);
    paintTriangle(c1, r, h, depth, counter);
    paintTriangle(c2, q, r, depth, counter);
    paintTriangle(h, r, q, depth, counter);
}

// ---- progress and the window ----

// Answers the window while the bake holds the loop: a close request (or the
// quit key) stops the bake and then the program; a new size is kept for the
// view the bake puts back. Everything else waits for the bake to end.
void cRadio::pumpEvents() {
    cEngine* e = engine;
    platform::Event ev;
    while (platform::pollEvent(&ev)) {
        if (ev.type == platform::EventClose ||
            (ev.type == platform::EventKeyDown && ev.key == e->keyBindings[KeyQuit])) {
            e->running = 0;
            stopping = 1;
        } else if (ev.type == platform::EventResize && ev.width > 0 && ev.height > 0) {
            e->width = int16_t(ev.width);
            e->height = int16_t(ev.height);
        }
    }
}

// Polls the window on every call, but writes the title only after the interval has passed or when
// a part is done. Polling may set `stopping`, which the loops of the bake test.
void cRadio::reportProgress(bool partDone) {
    pumpEvents();
    uint32_t now = platform::tickCount();
    // The unsigned difference stays right when the tick counter wraps around.
    if (!partDone && now - progress.lastReport < kPumpInterval) return;
    progress.lastReport = now;
    uint32_t elapsed = now - progress.started;
    int64_t left = progress.samplesTotal - progress.samplesDone;
    // Assumes the remaining samples take as long as the ones done. 50 of 200 samples in 10000 ms
    // give 10000 * 150 / 50 / 1000 = 30 seconds. Before the first sample there is nothing to
    // divide by, and 0 is shown.
    uint32_t seconds = progress.samplesDone > 0
                           ? uint32_t(double(elapsed) * double(left) / double(progress.samplesDone) / 1000.0 + 0.5)
                           : 0;
    char text[200];
    snprintf(text, sizeof text, "baking lightmaps: %d of %d parts done, about %u s left", progress.partsDone,
             progress.partsTotal, seconds);
    if (partDone) debugMessage("lightmaps: %d of %d parts done, about %u s left", progress.partsDone,
                               progress.partsTotal, seconds);
    char title[sizeof savedTitle + sizeof text + 4];
    // Built from the saved title each time, so the progress texts do not pile up.
    snprintf(title, sizeof title, "%s - %s", savedTitle[0] ? savedTitle : "Quorval", text);
    platform::setWindowTitle(engine->window, title);
}

// ---- destroy ----

void cRadio::destroy() {
    // The destructor calls this as well, so a second call must do nothing. The flag also makes a
    // later calc return 0.
    if (destroyed) return;
    destroyed = 1;
    cEngine* e = engine;
    {
        // The inner block ends before the mutex is destroyed, because the guard still has to
        // unlock it.
        LockGuard guard(lock);
        if (hasGl(e) && lambertTexture != 0) {
            deleteTexture(e, lambertTexture);
            glDeleteLists(quadList, 1);
        }
        lambertTexture = 0;
        quadList = 0;
        screenBuffer.clear();
        screenBuffer.shrink_to_fit();

        // Only a finished bake is written: a stopped one would replace good
        // files with half-dark lightmaps.
        const bool save = saveMode && complete;
        const cObject* lastObject = nullptr;
        for (size_t i = 0; i < parts.size(); ++i) {
            const BakedPart& b = parts[i];
            MeshPart* p = partOf(e, b);
            if (!p) continue;
            // Slots and corners are put in their final state before the model is written, so the
            // file holds the part's own texture first and the pulled-in coordinates.
            std::swap(p->baseTexture, p->lightmap);
            if (p->lightmapCoords.size() >= size_t(p->faceCount) * 12)
                pullInCorners(p->lightmapCoords.data(), p->faceCount);
            std::vector<uint8_t>& image = images[size_t(b.number)];
            if (save && !image.empty()) writeFile(names[size_t(b.number)], "png", &image, nullptr);
            image.clear();
            image.shrink_to_fit();
            // prepare records the parts object by object, so a change of object in the next record
            // marks the last part. The model is written there, when the parts before it have been
            // swapped back too.
            bool lastOfObject = i + 1 == parts.size() || parts[i + 1].object != b.object;
            if (save && lastOfObject && b.object != lastObject) {
                lastObject = b.object;
                writeFile(b.object->name, "gfx", nullptr, b.object);
            }
        }
        parts.clear();
        images.clear();
        names.clear();

        for (const SavedSwitch& s : savedFrustumTests)
            if (cObject* o = tableAt(e->objects, s.slot); o && o == s.object) o->frustumTest = s.value;
        savedFrustumTests.clear();
        // Same order as `switches` in the constructor.
        e->programEffect = savedSettings[0];
        e->lightmaps = savedSettings[1];
        e->multisample = savedSettings[2];
        e->envMaps = savedSettings[3];
        e->stencilEffects = savedSettings[4];
        e->normalMaps = savedSettings[5];
        // The camera goes back to where it was when the baker was created, not to where the last
        // bake found it.
        memcpy(e->camTranslation, savedCamera, sizeof e->camTranslation);
        memcpy(e->camRotation, savedCamera + 3, sizeof e->camRotation);
        e->fogOn = savedFog;
        memcpy(e->clearColor, savedClearColor, sizeof savedClearColor);
        if (hasGl(e)) {
            if (e->multisample) glEnable(GL_MULTISAMPLE);
            restoreView();
        }
    }
    platform::destroyMutex(lock);
    lock = nullptr;
}

// A lightmap image or a model file into the data folder; a name that would
// leave it is refused.
void cRadio::writeFile(const std::string& stem, const char* extension, const std::vector<uint8_t>* image,
                       const cObject* object) {
    // With an image this writes a PNG, without one the model of `object`. A failure is only
    // reported, and destroy goes on with the remaining files.
    char path[kPathSize];
    if (!dataPath(engine, stem.c_str(), extension, path, sizeof path)) {
        debugMessage("lightmaps: %s.%s is not a name inside the data folder; not written", stem.c_str(), extension);
        return;
    }
    bool ok = image ? writeLightmapPng(*image, bakedSize, path, engine->dataDir) : writeGfxModel(object, path, nullptr) == 1;
    if (!ok) debugMessage("lightmaps: %s could not be written", path);
}

// ---- commands ----

int radioCommand(cRadio* r, const CommandArgs& a, int* result) {
    *result = 0;
    // Without a baker the command still counts as recognised, but nothing is done.
    if (!r) return CommandRecognised;
    cEngine* e = r->engine;
    const char* n = a.name;
    const int v = truncArg(a.value);
    if (hasKeyword(n, "calc")) {
        r->calc();
    } else if (hasKeyword(n, "litpower")) {
        r->litPower = a.value;
    } else if (hasKeyword(n, "lmsize")) {
        // A refused size leaves the old one in force; sizeFits has already reported it.
        if (r->sizeFits(v, "lightmap")) r->lightmapSize = v;
    } else if (hasKeyword(n, "scrsize")) {
        if (r->sizeFits(v, "sample view")) r->sampleSize = v;
    } else if (hasKeyword(n, "lmangle")) {
        r->setAngle(v);
    } else if (hasKeyword(n, "lmoangle")) {
        // Here the value picks the object and p1 carries the angle. An index that names no object
        // is ignored. A later lmangle overwrites this again.
        if (cObject* o = tableAt(e->objects, indexArg(a.value))) o->sampleAngle = truncArg(a.p1);
    } else if (hasKeyword(n, "polydiv")) {
        r->setDepth(v);
    } else if (hasKeyword(n, "polyodiv")) {
        if (cObject* o = tableAt(e->objects, indexArg(a.value))) o->sampleDepth = truncArg(a.p1);
    } else if (hasKeyword(n, "darklevel") || hasKeyword(n, "lowshadow")) {
        r->darkLevel = v;
    } else if (hasKeyword(n, "savemode")) {
        r->saveMode = v != 0 ? 1 : 0;
    } else if (hasKeyword(n, "texreset")) {
        r->resetLightmaps();
    } else {
        return CommandUnrecognised;
    }
    return CommandRecognised;
}
