#include "command/scene_dump.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "animation/deform.h"
#include "animation/fluid.h"
#include "animation/framer.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "core/engine.h"
#include "core/gl.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/csg.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "effects/shadow.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "lighting/light.h"
#include "lighting/radio.h"
#include "platform/files.h"
#include "scene/object.h"

namespace {

// A float as the shortest text strtof reads back to the same bits.
std::string num(float v) {
    char text[32];
    // Nine significant digits are enough to identify a float, so the loop needs no further case.
    // 0.1f stops at six digits as "0.1", while a third fails at six and seven and stops at eight
    // as "0.33333334". A NaN equals nothing, itself included, so it runs to nine digits and is
    // printed as the library spells it.
    for (int digits = 6; digits <= 9; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (strtof(text, nullptr) == v) break;
    }
    return text;
}

// Collects the script text and translates texture numbers for the writers below. textureMap starts
// as zeros and is filled by writeTextures, so texture() gives useful answers only after that has
// run.
class Writer {
public:
    std::string text;
    cEngine* e;
    // Texture record at dump time -> record the replay gives it; 0: not loaded by the script.
    int textureMap[kTextureSlots] = {};

    explicit Writer(cEngine* engine) : e(engine) {}

    // The attribute has the compiler check the arguments against the format. Its numbers are 2 and
    // 3, not 1 and 2, because the hidden this pointer counts as the first argument.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list args;
        va_start(args, format);
        // Text beyond 511 characters is cut here, and the newline is still added afterwards, so a
        // long line cannot run into the next one. command() builds its line in a std::string and
        // has no such limit.
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
        text += '\n';
    }

    // kind name index and then the numbers, in quorvalctl's order.
    void command(const char* kind, const char* name, int index, std::initializer_list<float> values = {}) {
        // A ring command has room for the index in value and four more numbers in p1 to p4, so
        // callers pass at most four values. Whole numbers travel as floats too: 3 prints as "3"
        // and 1000000 as "1e+06", which reads back to the same value.
        std::string l = std::string(kind) + " " + name + " " + std::to_string(index);
        for (float v : values) l += " " + num(v);
        text += l + '\n';
    }

    // A texture reference as the replay will number it; -1 when the script
    // does not make that record.
    int texture(int index) const {
        // Record 0 stands for no texture, so it is refused together with numbers outside the
        // table. A map entry of 0 also gives -1, and callers then leave the reference out or write
        // a note in its place.
        if (index <= 0 || index >= kTextureSlots) return -1;
        return textureMap[index] > 0 ? textureMap[index] : -1;
    }
};

// The stand-ins that fill empty slots below used ones: created in their
// place, deleted once their kind is written.
template <class T, int N>
std::vector<int> gapsOf(T* const (&table)[N], int count, bool (*usable)(const T*)) {
    std::vector<int> gaps;
    int last = -1;
    for (int i = 0; i < count && i < N; ++i)
        if (table[i] && usable(table[i])) last = i;
    for (int i = 0; i < last; ++i)
        if (!table[i] || !usable(table[i])) gaps.push_back(i);
    return gaps;
}

// The test for tables where any non-null entry can be written. Objects need more than that and
// pass their own test.
template <class T>
bool always(const T*) {
    return true;
}

void deleteStandIns(Writer& w, const char* keyword, const std::vector<int>& gaps) {
    for (int i : gaps) w.line("delete %s %d", keyword, i);
}

// ---- scene ------------------------------------------------------------------

void writeScene(Writer& w) {
    cEngine* e = w.e;
    w.line("# scene");
    // Scene commands have no index: their first number already is a value, as the handlers in
    // scene_commands.cpp read it. That is why these lines go through line(), since command() would
    // put an index in front and shift the rest by one.
    w.line("scene draw %d", e->drawMode == 1 ? 0 : 1);
    w.line("scene color %s %s %s", num(e->clearColor[0]).c_str(), num(e->clearColor[1]).c_str(), num(e->clearColor[2]).c_str());
    w.line("scene camera %s %s %s", num(e->nearPlane).c_str(), num(e->farPlane).c_str(), num(e->fov).c_str());
    w.line("scene fogrange %s %s", num(e->fogStart).c_str(), num(e->fogEnd).c_str());
    // The stored azimuth is 90 degrees ahead of the number written, so an orbitAzimuth of 120 is
    // written as 30.
    w.line("scene setspin %s %s", num(e->orbitAzimuth - 90.0f).c_str(), num(e->orbitElevation).c_str());
    // The camera holds its translation with x and y negated against the command's numbers: a
    // stored (-2, -1, 5) is written as 2 1 5. The rotation below differs in its first angle only.
    // A change of sign in the camera setters has to be matched here, or a replayed view comes out
    // mirrored.
    w.line("scene position %s %s %s", num(-e->camTranslation[0]).c_str(), num(-e->camTranslation[1]).c_str(),
           num(e->camTranslation[2]).c_str());
    w.line("scene rotation %s %s %s", num(-e->camRotation[0]).c_str(), num(e->camRotation[1]).c_str(),
           num(e->camRotation[2]).c_str());
    w.line("scene wantfps %d", e->wantFps);
    w.line("scene geometry %d", e->geometryOverlay);
    w.line("scene tfilter %d", e->filterMode);
    w.line("scene transp %s", num(e->alphaThreshold).c_str());
    w.line("scene keybd %d", e->keyboardControl ? 1 : 0);
    w.line("scene speed %s %s", num(e->moveStep).c_str(), num(e->turnStep).c_str());
    w.line("scene focus %d", e->focus);
    w.line("scene collide %d", e->cameraCollision ? 1 : 0);
    if (e->fadeActive) w.line("# a running fade is left out: it is a passing effect, not part of the scene");
    w.line("# the window size, stereo and the statistics overlay are the engine's own, not the scene's");
}

// ---- textures ----------------------------------------------------------------

// Records the script cannot load by name: the font, cube maps, skybox faces,
// emboss pairs, and the buffers effects make for themselves.
std::vector<bool> ownedTextures(const cEngine* e) {
    std::vector<bool> owned(kTextureSlots, false);
    // Fields that hold 0 or a number outside the table are ignored here, so the calls below can
    // pass them on unchecked.
    auto mark = [&](int i) {
        if (i > 0 && i < kTextureSlots) owned[size_t(i)] = true;
    };
    mark(e->fontTexture);
    mark(e->cubeMapTexture);
    // The six faces occupy consecutive records from baseTexture, so a base of 10 marks 10 to 15.
    // Without a base there are no faces to mark.
    if (e->skybox && e->skybox->baseTexture)
        for (int k = 0; k < 6; ++k) mark(e->skybox->baseTexture + k);
    if (e->radio) mark(e->radio->lambertTexture);
    if (e->blur) mark(e->blur->texture);
    if (e->glow) mark(e->glow->texture);
    if (e->bloom) {
        mark(e->bloom->bloomTexture);
        mark(e->bloom->captureTexture);
    }
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o) continue;
        mark(o->cubeMap);
        for (const Mesh& m : o->meshes)
            for (const MeshPart& p : m.parts) {
                mark(p.embossMap);
                mark(p.embossInverse);
            }
    }
    return owned;
}

// An image `load NAME` reaches: NAME.png or NAME.jpg, and no model of that
// name that the load would take first.
bool loadableImage(const cEngine* e, const char* name) {
    // The name goes into a path and into a "load" line, so it must pass the same test as a dump
    // name: plain characters, no folder part, and short enough for the path buffer.
    if (!name[0] || !validDumpName(e, name)) return false;
    auto exists = [&](const char* extension) {
        char path[kPathSize];
        // A path that would be cut short counts as a missing file, because the shortened path
        // could match some other file.
        int n = snprintf(path, sizeof path, "%s%s.%s", e->dataDir, name, extension);
        return n > 0 && n < int(sizeof path) && platform::probeFile(path, e->dataDir, SIZE_MAX) == platform::FileOk;
    };
    // With both wood.png and wood.obj present, "load wood" would bring in the model, so the
    // texture is not loadable by that name and is counted among those made by their owners.
    if (exists("gfx") || exists("3ds") || exists("obj")) return false;
    return exists("png") || exists("jpg");
}

// Predicts the record each texture will get in the replay and stores it in textureMap for the
// writers that follow. For example, with the font in 1, "wall" in 2, a companion map in 3 and
// "floor" in 4, the first pass writes two loads and maps 2 to 2 and 4 to 3. The second pass then
// maps 3 to 4 without writing a load.
void writeTextures(Writer& w) {
    cEngine* e = w.e;
    std::vector<bool> owned = ownedTextures(e);
    // An engine started with --empty holds its font in record 1 and nothing
    // else; the loads below take the free records after it in turn.
    std::vector<bool> taken(kTextureSlots, false);
    // Record 0 means no texture and record 1 will hold the font, so the search for a free record
    // gives 2 at the earliest.
    taken[0] = taken[1] = true;
    // The font is marked as owned and skipped by both passes, so its mapping has to be set here.
    // Without it a part that uses the font texture would lose the reference.
    if (e->fontTexture > 0 && e->fontTexture < kTextureSlots) w.textureMap[e->fontTexture] = 1;
    w.line("# textures, in record order");
    int madeByOwners = 0;
    for (int i = 1; i < kTextureSlots; ++i) {
        const TextureRecord& t = e->textures[i];
        // Owned records get no load and no map entry, so references to them come out as -1 from
        // Writer::texture().
        if (!t.loaded || owned[size_t(i)]) continue;
        if (!loadableImage(e, t.name)) {
            ++madeByOwners;
            continue;
        }
        int slot = 1;
        while (slot < kTextureSlots && taken[size_t(slot)]) ++slot;
        // When the records run out, the remaining textures keep a map entry of 0 and are treated
        // as not made by the script.
        if (slot >= kTextureSlots) break;
        taken[size_t(slot)] = true;
        w.textureMap[i] = slot;
        w.line("load %s", t.name);
    }
    // The rest (companion maps and the like) come back with the models that
    // load them, in the objects' order, taking the next free records in turn.
    for (int i = 1; i < kTextureSlots && madeByOwners; ++i) {
        const TextureRecord& t = e->textures[i];
        // Records mapped by the first pass are skipped, so this pass sees just the loaded ones
        // that had no image file of their own. It must run second, because the script's texture
        // loads come before the models and take the lower records.
        if (!t.loaded || owned[size_t(i)] || w.textureMap[i] > 0) continue;
        int slot = 1;
        while (slot < kTextureSlots && taken[size_t(slot)]) ++slot;
        if (slot >= kTextureSlots) break;
        taken[size_t(slot)] = true;
        w.textureMap[i] = slot;
    }
    if (madeByOwners)
        w.line("# textures that are no image file of their own name (companion maps, render buffers, baked maps) "
               "are made again by the models and effects that own them");
}

// ---- objects -----------------------------------------------------------------

bool dumpableObject(const cObject* o) {
    // The name has to serve in a "load" line. The mesh count matters as well: writeObject reads
    // meshes[0] without a check of its own, so an object with no meshes must be turned away here.
    return o->meshCount > 0 && o->name[0] && validDumpName(o->engine, o->name);
}

// Compares every part with the first one found, across all meshes, and stops at the first
// difference. An object with no parts gives true, so callers must make sure there is a first part
// before they use its values.
template <class F>
bool allParts(const cObject* o, F same) {
    const MeshPart* first = nullptr;
    for (const Mesh& m : o->meshes)
        for (const MeshPart& p : m.parts) {
            if (!first) first = &p;
            if (!same(*first, p)) return false;
        }
    return true;
}

// Skips meshes without parts, so the result may come from a later mesh. It is null when no mesh
// has any.
const MeshPart* firstPart(const cObject* o) {
    for (const Mesh& m : o->meshes)
        if (!m.parts.empty()) return &m.parts[0];
    return nullptr;
}

// Leaves the fourth component out on purpose: the alpha of a diffuse colour has its own commands
// and is compared separately. The comparison is exact, so the slightest difference counts as
// another colour.
bool sameRgb(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Writes one command for the whole object where the parts agree and falls back to one per part
// where they differ and such a command exists. Ambient, specular and shininess have no per-part
// command, so differing values are only noted.
void writeObjectMaterials(Writer& w, int k, const cObject* o) {
    const MeshPart* p0 = firstPart(o);
    if (!p0) return;
    if (allParts(o, [](const MeshPart& a, const MeshPart& b) { return sameRgb(a.diffuse, b.diffuse); })) {
        w.command("object", "diffuse", k, {p0->diffuse[0], p0->diffuse[1], p0->diffuse[2]});
    } else {
        // The mesh and part numbers use up two of the four parameters, which leaves room for one
        // channel per command. Six parts therefore take eighteen lines.
        for (size_t m = 0; m < o->meshes.size(); ++m)
            for (size_t p = 0; p < o->meshes[m].parts.size(); ++p) {
                const float* d = o->meshes[m].parts[p].diffuse;
                w.command("object", "matcolr", k, {float(m), float(p), d[0]});
                w.command("object", "matcolg", k, {float(m), float(p), d[1]});
                w.command("object", "matcolb", k, {float(m), float(p), d[2]});
            }
    }
    // Alpha is tested apart from the colour, so parts that share a colour but differ in
    // transparency still get the single diffuse command and per-part lines for alpha alone.
    if (allParts(o, [](const MeshPart& a, const MeshPart& b) { return a.diffuse[3] == b.diffuse[3]; })) {
        w.command("object", "blend", k, {p0->diffuse[3]});
    } else {
        for (size_t m = 0; m < o->meshes.size(); ++m)
            for (size_t p = 0; p < o->meshes[m].parts.size(); ++p)
                w.command("object", "matcola", k, {float(m), float(p), o->meshes[m].parts[p].diffuse[3]});
    }
    if (allParts(o, [](const MeshPart& a, const MeshPart& b) { return sameRgb(a.ambient, b.ambient); }))
        w.command("object", "ambient", k, {p0->ambient[0], p0->ambient[1], p0->ambient[2]});
    else
        w.line("# object %d: ambient colours per part are the model's (no command sets one part's)", k);
    if (allParts(o, [](const MeshPart& a, const MeshPart& b) { return sameRgb(a.specular, b.specular); }))
        w.command("object", "specular", k, {p0->specular[0], p0->specular[1], p0->specular[2]});
    else
        w.line("# object %d: specular colours per part are the model's (no command sets one part's)", k);
    if (allParts(o, [](const MeshPart& a, const MeshPart& b) { return sameRgb(a.shininess, b.shininess); }))
        w.command("object", "shininess", k, {p0->shininess[0], p0->shininess[1], p0->shininess[2]});
    else
        w.line("# object %d: shininess per part is the model's (no command sets one part's)", k);
}

// Relies on textureMap being complete, so writeTextures must have run. Textures that cannot be
// mapped are left to whatever the model brings with it.
void writeObjectTextures(Writer& w, int k, const cObject* o) {
    for (size_t m = 0; m < o->meshes.size(); ++m)
        for (size_t p = 0; p < o->meshes[m].parts.size(); ++p) {
            int base = o->meshes[m].parts[p].baseTexture;
            if (base == 0) continue;
            int t = w.texture(base);
            if (t < 0) continue;  // the model loads it itself
            w.command("object", "mattex", k, {float(m), float(p), float(t)});
        }
    // The other slots are set for every part of the meshes with coordinates.
    struct Slot {
        int kind;
        int16_t MeshPart::*field;
    };
    // Pairs the number the deftex command takes for a slot with the field that holds it, so one
    // loop serves all three. The command sets a whole object, which is why the value must be the
    // same on every part counted.
    const Slot slots[] = {{1, &MeshPart::envMap}, {2, &MeshPart::lightmap}, {4, &MeshPart::normalMap}};
    for (const Slot& s : slots) {
        // Here -1 means that no part has been seen yet. If the parts hold 5 and 0 in turn, value
        // stays 5 and uniform turns false, so nothing is written. If all hold 5 and record 5 maps
        // to 3, object 0 gets "object deftex 0 3 1" for the first slot.
        int value = -1;
        bool uniform = true;
        for (const Mesh& m : o->meshes) {
            if (m.texCoordCount == 0) continue;
            for (const MeshPart& p : m.parts) {
                if (value == -1) value = p.*s.field;
                uniform = uniform && p.*s.field == value;
            }
        }
        // Covers both an object without counted parts (-1) and a first part without such a texture
        // (0).
        if (value <= 0) continue;
        int t = uniform ? w.texture(value) : -1;
        if (t < 0) continue;  // as the model gives it
        w.command("object", "deftex", k, {float(t), float(s.kind)});
    }
}

// The load must come first, since the commands after it address slot k and need the object to be
// there. The caller sees to it that k is the number the load will give. Values that need no
// conversion are written as stored; the others are turned back into what the command takes.
void writeObject(Writer& w, int k, const cObject* o) {
    w.line("load %s", o->name);
    const float* s = o->appliedScale;
    // The scale command takes one factor for all axes, so only an even scale can be written, and a
    // factor of 1 needs no line.
    if (s[0] == s[1] && s[1] == s[2]) {
        if (s[0] != 1.0f) w.command("object", "scale", k, {s[0]});
    } else {
        w.line("# object %d: scaled unevenly by the engine (%s %s %s); no command does that", k, num(s[0]).c_str(),
               num(s[1]).c_str(), num(s[2]).c_str());
    }
    // Written only where the winding differs from the model's own, because the load restores that
    // one. Clockwise becomes 1, counter-clockwise 0, and any other setting 2.
    if (o->frontFace != o->modelFrontFace) w.command("object", "cull", k, {o->frontFace == kGlCw ? 1.0f : o->frontFace == kGlCcw ? 0.0f : 2.0f});
    // The object stores z with the opposite sign to the command's, for the position and for the
    // third angle: a stored z of -4 is written as 4.
    w.command("object", "position", k, {o->position[0], o->position[1], -o->position[2]});
    w.command("object", "rotation", k, {o->rotation[0], o->rotation[1], -o->rotation[2]});
    if (o->useScale || o->scale[0] != 1.0f || o->scale[1] != 1.0f || o->scale[2] != 1.0f)
        w.command("object", "matrix", k, {float(o->useScale), o->scale[0], o->scale[1], o->scale[2]});
    if (o->fixed) w.command("object", "fixed", k, {float(o->fixed)});
    writeObjectMaterials(w, k, o);
    w.command("object", "alpha", k, {float(o->alpha)});
    w.command("object", "lighted", k, {o->unlit ? 0.0f : 1.0f});
    w.command("object", "smooth", k, {float(o->smooth)});
    w.command("object", "fog", k, {float(o->fog)});
    w.command("object", "drawmode", k, {o->primitive == 4 ? 1.0f : 0.0f});
    w.command("object", "lmmode", k, {float(o->lightmapModulate)});
    w.command("object", "envmode", k, {float(o->envAdd)});
    w.command("object", "bumplevel", k, {o->bumpLevel});
    w.command("object", "test", k, {float(o->frustumTest)});
    w.command("object", "mask", k, {float(o->depthWrite)});
    w.command("object", "transp", k, {float(o->alphaTest)});
    bool sameMode = true;
    for (const Mesh& m : o->meshes) sameMode = sameMode && m.blendMode == o->meshes[0].blendMode;
    // A mesh number of -1 addresses all meshes at once. When they share mode 0 nothing is written,
    // but when they differ each mesh gets its line, those with mode 0 included.
    if (sameMode) {
        if (o->meshes[0].blendMode != 0) w.command("object", "tmode", k, {-1.0f, float(o->meshes[0].blendMode)});
    } else {
        for (size_t m = 0; m < o->meshes.size(); ++m)
            w.command("object", "tmode", k, {float(m), float(o->meshes[m].blendMode)});
    }
    writeObjectTextures(w, k, o);
    const cEngine* e = o->engine;
    // Program numbers are GL names and mean nothing in another run, except for the engine's own
    // three, which are therefore the only ones written. An object may get both the vprog line and
    // the note below, for instance when it pairs a built-in vertex program with a loaded fragment
    // program.
    auto builtin = [&](int p) { return p == e->specularProgram || p == e->dot3Program || p == e->embossProgram; };
    if (o->vertexProgram >= 0 && builtin(o->vertexProgram)) w.command("object", "vprog", k, {float(o->vertexProgram)});
    if ((o->vertexProgram >= 0 && !builtin(o->vertexProgram)) || o->fragmentProgram >= 0 || o->glslProgram >= 0)
        w.line("# object %d: its loaded shader programs are left out (programs are not kept by name)", k);
    if (o->body)
        w.line("# object %d: its rigid body is left out (no command makes one): it stands where it was, still", k);
    w.command("object", "active", k, {float(o->active)});
}

// Keeps every written object at its old number. With "crate" in 0, nothing in 1 and "lamp" in 2,
// the script loads crate, crate and lamp, then deletes object 1. An object that cannot be loaded
// gets a note only when it lies below the last loadable one; after that it is passed over.
void writeObjects(Writer& w) {
    cEngine* e = w.e;
    auto usable = [](const cObject* o) { return dumpableObject(o); };
    std::vector<int> gaps = gapsOf<cObject>(e->objects, e->objectCount, usable);
    const char* standIn = nullptr;
    for (int i = 0; i < e->objectCount && !standIn; ++i)
        if (e->objects[i] && dumpableObject(e->objects[i])) standIn = e->objects[i]->name;
    if (!standIn) return;
    w.line("# objects");
    size_t g = 0;
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        // The cursor g works because both the gaps and the loop run upwards. Each gap is met once
        // and moves the cursor to the next.
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            if (o) w.line("# object %d: its model \"%s\" cannot be loaded by name; a stand-in keeps the slot", i, o->name);
            w.line("load %s", standIn);
            continue;
        }
        if (o && dumpableObject(o)) writeObject(w, i, o);
    }
    deleteStandIns(w, "cObject", gaps);
    w.line("# meshes changed in place (vertex commands, water and fluid ripples, baked lightmaps) are as the models give them");
}

// ---- lights ------------------------------------------------------------------

void writeLights(Writer& w) {
    cEngine* e = w.e;
    std::vector<int> gaps = gapsOf<cLight>(e->lights, e->lightCount, always<cLight>);
    if (e->lightCount == 0) return;
    w.line("# lights");
    size_t g = 0;
    // The second bound keeps the index inside the table even if the count is larger, as gapsOf
    // does for itself.
    for (int i = 0; i < e->lightCount && i < kLightSlots; ++i) {
        const cLight* l = e->lights[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cLight -1");
            continue;
        }
        if (!l) continue;
        w.line("new cLight %d", l->object);
        w.command("light", "diffuse", i, {l->diffuse[0], l->diffuse[1], l->diffuse[2]});
        w.command("light", "ambient", i, {l->ambient[0], l->ambient[1], l->ambient[2]});
        w.command("light", "specular", i, {l->specular[0], l->specular[1], l->specular[2]});
        // A light without an object stores z negated; one following an object does not.
        float z = lightTarget(l) ? l->position[2] : -l->position[2];
        w.command("light", "position", i, {l->position[0], l->position[1], z});
        if (e->glContext) {
            // These three settings are read back from GL, which needs the engine's context to be
            // current on this thread. The starting values are GL's defaults, and a setting still
            // at its default gets no line. A cutoff of 180 means the light is no spotlight.
            float exponent = 0, cutoff = 180, attenuation = 1;
            glGetLightfv(l->glLight, GL_SPOT_EXPONENT, &exponent);
            glGetLightfv(l->glLight, GL_SPOT_CUTOFF, &cutoff);
            glGetLightfv(l->glLight, GL_CONSTANT_ATTENUATION, &attenuation);
            if (exponent != 0.0f) w.command("light", "exponent", i, {exponent});
            if (cutoff != 180.0f) w.command("light", "cutoff", i, {cutoff});
            if (attenuation != 1.0f) w.command("light", "attenuation", i, {attenuation});
            if (cutoff != 180.0f) w.line("# light %d: its spot direction is left out (GL keeps it in eye space)", i);
        }
        w.command("light", "active", i, {float(l->active)});
    }
    deleteStandIns(w, "cLight", gaps);
}

// ---- shadows and CSG -----------------------------------------------------------

void writeShadows(Writer& w) {
    cEngine* e = w.e;
    if (e->shadowCount == 0) return;
    std::vector<int> gaps = gapsOf<cShadow>(e->shadows, e->shadowCount, always<cShadow>);
    w.line("# shadows");
    size_t g = 0;
    for (int i = 0; i < e->shadowCount; ++i) {
        const cShadow* s = e->shadows[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cShadow -1 -1");
            continue;
        }
        if (!s) continue;
        // Both numbers are object slots. They stay valid because writeObjects kept the numbering,
        // which is also why shadows have to come after the objects.
        w.line("new cShadow %d %d", s->castingObject, s->geometryObject);
        w.command("shadow", "color", i, {s->color[0], s->color[1], s->color[2], s->color[3]});
        if (s->noLight) w.command("shadow", "nolight", i, {1});
        if (s->showVolume) w.command("shadow", "volume", i, {1});
        if (s->length != 100) w.command("shadow", "setlen", i, {float(s->length)});
        // The active command is written without a value and just for active shadows; an inactive
        // one gets no line. CSG pairs below are treated the same way.
        if (s->active) w.line("shadow active %d", i);
    }
    deleteStandIns(w, "cShadow", gaps);
}

void writeCsgs(Writer& w) {
    cEngine* e = w.e;
    if (e->csgCount == 0) return;
    std::vector<int> gaps = gapsOf<cCSG>(e->csgs, e->csgCount, always<cCSG>);
    w.line("# CSG pairs");
    size_t g = 0;
    for (int i = 0; i < e->csgCount; ++i) {
        const cCSG* c = e->csgs[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cCSG -1 -1");
            continue;
        }
        if (!c) continue;
        w.line("new cCSG %d %d", c->objectA, c->objectB);
        w.command("csg", "opmode", i, {float(c->opmode)});
        if (c->active) w.line("csg active %d", i);
    }
    deleteStandIns(w, "cCSG", gaps);
}

// ---- particles, water, fluid ---------------------------------------------------

void writeParticles(Writer& w) {
    cEngine* e = w.e;
    if (e->particleCount == 0) return;
    std::vector<int> gaps = gapsOf<cParticle>(e->particles, e->particleCount, always<cParticle>);
    w.line("# particle systems (the particles themselves start afresh)");
    size_t g = 0;
    for (int i = 0; i < e->particleCount; ++i) {
        const cParticle* p = e->particles[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cParticle -1");
            continue;
        }
        if (!p) continue;
        w.line("new cParticle %d", p->object);
        w.command("particle", "total", i, {float(p->count)});
        w.command("particle", "rgb1", i, {p->rgb1[0], p->rgb1[1], p->rgb1[2]});
        w.command("particle", "rgb2", i, {p->rgb2[0], p->rgb2[1], p->rgb2[2]});
        w.command("particle", "size", i, {p->size});
        w.command("particle", "test", i, {float(p->test)});
        w.command("particle", "blend", i, {float(p->blend)});
        // Texture 0 means the system uses none, which needs neither a command nor a note.
        if (p->texture != 0) {
            int t = w.texture(p->texture);
            if (t >= 0)
                w.command("particle", "texture", i, {float(t)});
            else
                w.line("# particle %d: its texture is one the engine made, left out", i);
        }
        w.command("particle", "life", i, {float(p->lifeMax)});
        w.command("particle", "dead", i, {float(p->dead)});
        w.command("particle", "direct", i, {p->direct[0], p->direct[1], p->direct[2]});
        w.command("particle", "accel", i, {p->accel[0], p->accel[1], p->accel[2]});
        w.command("particle", "radius", i, {p->radius});
        w.command("particle", "speed", i, {float(p->interval)});
        // The stored extents are twice the command's numbers: a stored width of 4 is written as 2.
        // Without the halving, each dump and replay would double the volume.
        w.command("particle", "volume", i, {p->volume[0] / 2, p->volume[1] / 2, p->volume[2] / 2});
        w.command("particle", "casual", i, {float(p->casual)});
        // The flag is the reverse of the command's: particles kept in world space are written as
        // 0, the others as 1.
        w.command("particle", "space", i, {p->worldSpace ? 0.0f : 1.0f});
        for (int k = 0; k < p->pointCount; ++k) {
            w.command("particle", "add", i, {float(p->object), float(p->points[k].mesh), float(p->points[k].vertex)});
            const float* o = p->offsets[k];
            // An offset refers to its emitting point by number, so it must follow the "add" line
            // that creates point k. Points with a zero offset need no line.
            if (o[0] != 0.0f || o[1] != 0.0f || o[2] != 0.0f) w.command("particle", "offset", i, {float(k), o[0], o[1], o[2]});
        }
        w.command("particle", "position", i, {p->position[0], p->position[1], -p->position[2]});
        w.command("particle", "rotation", i, {p->rotation[0], p->rotation[1], p->rotation[2]});
        w.command("particle", "active", i, {float(p->active)});
    }
    deleteStandIns(w, "cParticle", gaps);
}

// Writes the settings of each surface but not its wave state. The object goes into the "new" line,
// and a mesh other than 0 needs the defobj line as well.
void writeWaters(Writer& w) {
    cEngine* e = w.e;
    if (e->waterCount == 0) return;
    std::vector<int> gaps = gapsOf<cWater>(e->waters, e->waterCount, always<cWater>);
    w.line("# water surfaces (their ripples start afresh)");
    size_t g = 0;
    for (int i = 0; i < e->waterCount; ++i) {
        const cWater* s = e->waters[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cWater -1");
            continue;
        }
        if (!s) continue;
        w.line("new cWater %d", s->object);
        if (s->mesh != 0) w.command("water", "defobj", i, {float(s->object), float(s->mesh)});
        w.command("water", "speed", i, {float(s->stepInterval), float(s->waveInterval)});
        w.command("water", "wave", i, {float(s->waveMode), s->waveHeight, s->stiffness});
        w.command("water", "coord", i, {float(s->waveX), float(s->waveZ)});
        w.command("water", "active", i, {float(s->active)});
    }
    deleteStandIns(w, "cWater", gaps);
}

// Like the water writer, but it also brings back the impulses, which are kept in the cells of the
// grid and not in a list of their own.
void writeFluids(Writer& w) {
    cEngine* e = w.e;
    if (e->fluidCount == 0) return;
    std::vector<int> gaps = gapsOf<cFluide>(e->fluids, e->fluidCount, always<cFluide>);
    w.line("# fluid surfaces (their waves start afresh; one-off perturbations are left out)");
    size_t g = 0;
    for (int i = 0; i < e->fluidCount; ++i) {
        const cFluide* f = e->fluids[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cFluide -1");
            continue;
        }
        if (!f) continue;
        w.line("new cFluide %d", f->object);
        if (f->mesh != 0) w.command("fluid", "defobj", i, {float(f->object), float(f->mesh)});
        w.command("fluid", "speed", i, {float(f->interval)});
        w.command("fluid", "duration", i, {float(f->duration)});
        w.command("fluid", "wavetime", i, {f->waveTime});
        w.command("fluid", "waveweight", i, {f->waveWeight});
        // The check on gridSize guards the division and the remainder below. Cells are stored row
        // after row: with a grid size of 16, cell 37 is written as 2 and 5. Cells that are not
        // driven are passed over, which keeps the script short for large grids.
        for (size_t c = 0; c < f->cells.size() && f->gridSize > 0; ++c) {
            const FluidCell& cell = f->cells[c];
            if (!cell.driven) continue;
            w.command("fluid", "addimpulse", i,
                      {float(c / size_t(f->gridSize)), float(c % size_t(f->gridSize)), cell.amplitude, cell.frequency});
        }
        if (!f->waving) w.line("# fluid %d: its impulses had ended; they run again for their duration", i);
        w.command("fluid", "active", i, {float(f->active)});
    }
    deleteStandIns(w, "cFluide", gaps);
}

// ---- flares, texgfx, skybox ------------------------------------------------------

void writeFlares(Writer& w) {
    cEngine* e = w.e;
    if (e->flareCount == 0) return;
    std::vector<int> gaps = gapsOf<cFlare>(e->flares, e->flareCount, always<cFlare>);
    w.line("# lens flares");
    size_t g = 0;
    for (int i = 0; i < e->flareCount; ++i) {
        const cFlare* f = e->flares[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cFlare -1");
            continue;
        }
        if (!f) continue;
        w.line("new cFlare %d", f->object);
        w.command("flare", "test", i, {float(f->depthMode)});
        // The line appears when either value differs from 10 and 25, although it carries only the
        // interval.
        if (f->fadeInterval != 10 || f->fadeStep != 25) w.command("flare", "speed", i, {float(f->fadeInterval)});
        // Alpha is the glare's visibility, set by every draw: the fade starts afresh.
        w.command("flare", "color", i, {f->color[0], f->color[1], f->color[2], 1.0f});
        w.command("flare", "size", i, {f->size});
        // The texture commands follow the order of the stored list. A texture that cannot be
        // mapped leaves a note instead of a command, so the replayed list can be shorter.
        for (int k = 0; k < f->textureCount; ++k) {
            int t = w.texture(f->textures[k]);
            if (t >= 0)
                w.command("flare", "texture", i, {float(t)});
            else
                w.line("# flare %d: a glare texture the engine made is left out", i);
        }
        w.command("flare", "change", i, {float(f->textureInterval)});
        w.command("flare", "position", i, {f->position[0], f->position[1], -f->position[2]});
        for (int k = 0; k < f->anchorCount; ++k) {
            w.command("flare", "add", i, {float(f->object), float(f->anchors[k].mesh), float(f->anchors[k].vertex)});
            const float* o = f->anchorOffsets[k];
            if (o[0] != 0.0f || o[1] != 0.0f || o[2] != 0.0f) w.command("flare", "offset", i, {float(k), o[0], o[1], o[2]});
        }
        // The four lens values share one command, so one of them differing from 0, 1, 6 and
        // unfilled is enough to write them all.
        if (f->lensIntensity != 0.0f || f->washIntensity != 1.0f || f->lensSegments != 6 || f->lensFilled)
            w.command("flare", "lens", i, {f->lensIntensity, f->washIntensity, float(f->lensSegments), float(f->lensFilled)});
        w.command("flare", "set", i, {float(f->lensStyle)});
        w.command("flare", "active", i, {float(f->active)});
    }
    deleteStandIns(w, "cFlare", gaps);
}

void writeTexgfxs(Writer& w) {
    cEngine* e = w.e;
    if (e->texgfxCount == 0) return;
    std::vector<int> gaps = gapsOf<cTexgfx>(e->texgfxs, e->texgfxCount, always<cTexgfx>);
    w.line("# render to texture");
    size_t g = 0;
    for (int i = 0; i < e->texgfxCount; ++i) {
        const cTexgfx* t = e->texgfxs[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cTexgfx 0");
            continue;
        }
        if (!t) continue;
        // Only the low byte of the object number goes into the "new" line, and the defobj line
        // after it gives the full number. Object 300 becomes "new cTexgfx 44" followed by defobj
        // with 300.
        w.line("new cTexgfx %d", t->object & 0xff);
        w.command("texgfx", "defobj", i, {float(t->object), float(t->mesh), float(t->part)});
        int target = t->target;
        // A target above 1000 names texture record target - 1000 and must be renumbered like any
        // other reference: 1007 means record 7, and if that maps to 4 the line says 1004. Other
        // targets are written as they are.
        if (target > 1000 && target < 1000 + kTextureSlots) {
            int mapped = w.texture(target - 1000);
            if (mapped < 0) w.line("# texgfx %d: its target texture is one the engine made, kept by number", i);
            else target = 1000 + mapped;
        }
        w.command("texgfx", "target", i, {float(target)});
        for (int k = 0; k < t->frameCount; ++k) {
            int mapped = w.texture(t->frames[k]);
            if (mapped < 0) w.line("# texgfx %d: a frame texture the engine made is left out", i);
            else w.command("texgfx", "addtex", i, {float(mapped)});
        }
        if (t->animating) w.command("texgfx", "change", i, {float(t->frameInterval)});
        if (t->scrolling) {
            w.command("texgfx", "shift", i, {t->scrollU, t->scrollV, float(t->scrollInterval)});
            w.line("# texgfx %d: the coordinates scrolled so far start again from the model's", i);
        }
        // Camera values matter only for a surface that renders, so they are written just then.
        // Unlike an object's position, z keeps its sign here.
        if (t->rendering) {
            const float* p = t->cameraPosition;
            const float* a = t->cameraAngles;
            w.command("texgfx", "position", i, {p[0], p[1], p[2]});
            w.command("texgfx", "angle", i, {a[0], a[1], a[2]});
            w.command("texgfx", "reflect", i, {float(t->renderInterval), 0.0f, float(t->fieldOfView)});
        }
        w.command("texgfx", "active", i, {float(t->active)});
    }
    deleteStandIns(w, "cTexgfx", gaps);
}

// There is at most one skybox, so its commands carry no index and are written with line().
void writeSkybox(Writer& w) {
    cSkybox* s = w.e->skybox;
    if (!s) return;
    w.line("# skybox");
    w.line("new cSkybox");
    const char* top = s->baseTexture ? w.e->textures[s->baseTexture].name : "";
    size_t n = strlen(top);
    // The set name is recovered from the first face: "dusk_top" gives "dusk". The length must
    // exceed four, so a name that is nothing but the suffix yields an empty set and the note
    // instead of a command.
    std::string set = n > 4 && strcmp(top + n - 4, "_top") == 0 ? std::string(top, n - 4) : "";
    if (!set.empty() && validDumpName(w.e, set.c_str()))
        w.line("skybox %s", set.c_str());
    else
        w.line("# the skybox's faces have no set name to load them by");
    // The engine keeps half the edge length and the command takes all of it: a halfSize of 500 is
    // written as 1000.
    w.line("skybox size %d", s->halfSize * 2);
    w.line("skybox rotation %s %s %s", num(s->rotation[0]).c_str(), num(s->rotation[1]).c_str(), num(s->rotation[2]).c_str());
    w.line("skybox color %s %s %s", num(s->color[0]).c_str(), num(s->color[1]).c_str(), num(s->color[2]).c_str());
    w.line("skybox active %d", s->active ? 1 : 0);
}

// ---- framers and deforms ----------------------------------------------------------

void writeFramers(Writer& w) {
    cEngine* e = w.e;
    if (e->framerCount == 0) return;
    std::vector<int> gaps = gapsOf<cFramer>(e->framers, e->framerCount, always<cFramer>);
    w.line("# keyframe paths (each plays again from its first key)");
    size_t g = 0;
    for (int i = 0; i < e->framerCount; ++i) {
        const cFramer* f = e->framers[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cFramer -1");
            continue;
        }
        if (!f) continue;
        w.line("new cFramer %d", f->object);
        w.command("framer", "speed", i, {float(f->interval)});
        w.command("framer", "loop", i, {float(f->loop)});
        w.command("framer", "trimangle", i, {f->angleTension});
        w.command("framer", "trimpos", i, {f->posTension});
        w.command("framer", "freeangle", i, {float(f->freeAngle)});
        // A started path carries one closing key that "start" adds again.
        int keys = f->prepared && f->keyCount >= 3 ? f->keyCount - 1 : f->keyCount;
        // The second test keeps the index inside the key list if keyCount should be larger than
        // it.
        for (int k = 0; k < keys && size_t(k) < f->keys.size(); ++k) {
            const FramerKey& key = f->keys[size_t(k)];
            // addkey takes the time since the previous key, and frames then sets the absolute
            // time. Keys at 0, 20 and 50 give addkey values of 0, 20 and 30. A first key that does
            // not start at 0 is still right, because its frames line carries the true time.
            int dt = k == 0 ? 0 : key.time - f->keys[size_t(k) - 1].time;
            w.command("framer", "addkey", i, {float(dt)});
            w.command("framer", "frames", i, {float(k), float(key.time)});
            w.command("framer", "position", i, {float(k), key.position[0], key.position[1], key.position[2]});
            w.command("framer", "rotation", i, {float(k), key.rotation[0], key.rotation[1], key.rotation[2]});
        }
        // The start must follow the last key, since it closes the path. For a started path of five
        // stored keys, four are written and this line makes the fifth again.
        if (f->prepared) w.line("framer start %d", i);
        w.command("framer", "active", i, {float(f->active)});
    }
    deleteStandIns(w, "cFramer", gaps);
}

// Each kind of change is written only while its flag is on, so steps left behind by a change that
// is switched off are lost.
void writeDeforms(Writer& w) {
    cEngine* e = w.e;
    if (e->deformCount == 0) return;
    std::vector<int> gaps = gapsOf<cDeform>(e->deforms, e->deformCount, always<cDeform>);
    w.line("# deforms (their objects are written as they stand now)");
    size_t g = 0;
    for (int i = 0; i < e->deformCount; ++i) {
        const cDeform* d = e->deforms[i];
        if (g < gaps.size() && gaps[g] == i) {
            ++g;
            w.line("new cDeform -1");
            continue;
        }
        if (!d) continue;
        w.line("new cDeform %d", d->object);
        w.command("deform", "speed", i, {float(d->interval)});
        if (d->spinOn) w.command("deform", "spin", i, {d->spinStep[0], d->spinStep[1], d->spinStep[2]});
        if (d->moveOn) w.command("deform", "position", i, {d->moveStep[0], d->moveStep[1], d->moveStep[2]});
        if (d->blendOn)
            w.command("deform", "blend", i, {d->colorStep[0], d->colorStep[1], d->colorStep[2], d->colorStep[3]});
        if (d->scaleOn) w.command("deform", "scale", i, {d->scale[0], d->scale[1], d->scale[2], d->scaleStep});
        w.command("deform", "active", i, {float(d->active)});
    }
    deleteStandIns(w, "cDeform", gaps);
}

// ---- screen effects and the baker ---------------------------------------------------

void writeScreenEffects(Writer& w) {
    cEngine* e = w.e;
    // There is one of each of these effects, so the index is a fixed 0. It still has to be there,
    // because command() puts the values after it.
    if (cBlur* b = e->blur) {
        w.line("# blur");
        w.line("new cBlur");
        w.command("blur", "color", 0, {b->color[0], b->color[1], b->color[2], b->color[3]});
        w.command("blur", "duration", 0, {float(b->duration)});
        w.command("blur", "scale", 0, {b->scaleX, b->scaleY});
        w.command("blur", "active", 0, {float(b->active)});
    }
    if (cGlow* g = e->glow) {
        w.line("# glow");
        w.line("new cGlow");
        w.command("glow", "color", 0, {g->color[0], g->color[1], g->color[2], g->color[3]});
        w.command("glow", "settings", 0, {float(g->size), float(g->sampleCount), float(g->sampleOffset)});
        w.command("glow", "active", 0, {float(g->active)});
    }
    if (cBloom* b = e->bloom) {
        w.line("# bloom");
        w.line("new cBloom");
        // The threshold is what the bloom's color command sets, despite the name of the command.
        w.command("bloom", "color", 0, {b->threshold[0], b->threshold[1], b->threshold[2], b->threshold[3]});
        w.command("bloom", "fullscreen", 0, {float(b->fullScreen)});
        w.command("bloom", "settings", 0, {float(b->size), float(b->sampleCount), float(b->sampleOffset)});
        if (b->sampleWeight != 0.3f) w.line("# bloom: its sample weight %s is left out (no command sets it)", num(b->sampleWeight).c_str());
        w.command("bloom", "active", 0, {float(b->active)});
    }
    if (cRadio* r = e->radio) {
        w.line("# lightmap baker (the bake itself is not run again; baked maps come back by name)");
        w.line("new cRad");
        w.line("radio litpower %s", num(r->litPower).c_str());
        w.line("radio lmsize %d", r->lightmapSize);
        w.line("radio scrsize %d", r->sampleSize);
        w.line("radio lmangle %d", r->lightmapAngle);
        w.line("radio polydiv %d", r->polyDiv);
        w.line("radio darklevel %d", r->darkLevel);
        w.line("radio savemode %d", r->saveMode);
    }
}

}  // namespace

// Changes nothing in the engine through its own assignments and returns the finished text. A new
// writer belongs after the ones whose numbers it uses: after writeTextures if it calls
// Writer::texture(), after writeObjects if it names objects.
std::string sceneScript(cEngine* e) {
    Writer w(e);
    w.line("# Quorval scene: replay with quorvalctl -f on an engine started with --empty");
    writeScene(w);
    writeTextures(w);
    writeObjects(w);
    // After the models: in a scene built the usual way their maps came first.
    if (e->cubeMapTexture != 0) w.line("scene cubemap");
    writeLights(w);
    writeShadows(w);
    writeCsgs(w);
    writeParticles(w);
    writeWaters(w);
    writeFluids(w);
    writeFlares(w);
    writeTexgfxs(w);
    writeSkybox(w);
    writeFramers(w);
    writeDeforms(w);
    writeScreenEffects(w);
    return w.text;
}

// Returns a pointer into the caller's string, not a copy, so it lasts as long as that string.
// "dump:level1" gives "level1", while "dump" alone and "dumpster" give null and stay open to other
// commands. "dump:" gives an empty name, which is recognised here and then refused by
// validDumpName.
const char* dumpCommandName(const char* commandName) {
    if (!commandName || strncmp(commandName, "dump", 4) != 0) return nullptr;
    if (commandName[4] != ':' && commandName[4] != ' ') return nullptr;
    return commandName + 5;
}

// Serves file names in both directions: the dump to be written, and the textures and models that a
// script loads by name. With no slash or backslash allowed and no leading dot, a name cannot lead
// out of the data folder.
bool validDumpName(const cEngine* e, const char* name) {
    if (!name || !name[0] || name[0] == '.') return false;
    for (const char* c = name; *c; ++c) {
        // The ranges are spelled out instead of calling isalnum, whose answer depends on the
        // locale and which must not be given a negative char.
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                     *c == '-' || *c == '.';
        if (!plain) return false;
    }
    // The 4 is a dot and a three-letter extension, such as ".txt" or ".png". The comparison is
    // strict to leave one place for the terminator.
    return strlen(e->dataDir) + strlen(name) + 4 < size_t(kPathSize);
}

// Returns 1 when the file is written and 0 for any refusal or failure, which sceneCommand hands
// back as the command's result. The replace flag comes from the command's first number.
int dumpScene(cEngine* e, const char* name, bool replace) {
    if (!validDumpName(e, name)) {
        debugMessage("scene dump: refused name (a plain file name in the data folder is needed)");
        return 0;
    }
    char path[kPathSize];
    // Folder and name are joined without a separator, so dataDir must already end in one.
    int n = snprintf(path, sizeof path, "%s%s.txt", e->dataDir, name);
    if (n < 0 || n >= int(sizeof path)) return 0;
    std::string text = sceneScript(e);
    // The script is complete in memory before any file is touched, so a refused write costs
    // nothing but the time spent building it.
    int written = platform::writeFileAtomic(path, text.data(), text.size(), replace, e->dataDir);
    if (written != platform::FileOk) {
        debugMessage("scene dump: %s.txt not written (%s)", name, platform::fileResultText(written));
        return 0;
    }
    return 1;
}
