/*
 * Routes a command to its handler by kind number, and carries out the load, delete, create and
 * status kinds here. dispatch packs the loose arguments into a CommandArgs and calls one handler.
 * A component handler first finds its target in the engine's tables or single pointers, while the
 * other kinds go by keywords in the name. Two answers travel back separately: the return value
 * says whether the command was known, and *result carries its number. Create and delete change the
 * same engine slots that component and status commands read, so a slot number stays meaningful
 * only while its component exists.
 */
#include "command/dispatch.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "animation/deform.h"
#include "animation/fluid.h"
#include "animation/framer.h"
#include "animation/particle.h"
#include "animation/water.h"
#include "assets/texture.h"
#include "command/clear_scene.h"
#include "command/scene_commands.h"
#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "effects/bloom.h"
#include "effects/blur.h"
#include "effects/csg.h"
#include "effects/flare.h"
#include "effects/glow.h"
#include "effects/shadow.h"
#include "effects/skybox.h"
#include "effects/texgfx.h"
#include "interaction/input.h"
#include "interaction/picking.h"
#include "lighting/light.h"
#include "lighting/programs.h"
#include "lighting/radio.h"
#include "platform/files.h"
#include "scene/object.h"
#include "scene/object_commands.h"

// ---- component kinds -------------------------------------------------------

// A component kind whose command table is not wired in yet: an empty target
// is ignored as for every kind; a present one has no command it knows.
template <class T>
static int noCommandTable(const T* target, int* result) {
    *result = 0;
    return target ? CommandUnrecognised : CommandRecognised;
}

// Finds the component that the index value names and hands the command to that kind's own handler.
// A missing target counts as recognised with the result still 0 from dispatch, so a script may go
// on addressing a component that was deleted without getting an unknown-command answer.
static int componentCommand(cEngine* e, int kind, const CommandArgs& a, int* result) {
    // Worked out once for the table kinds. Skybox, radio, bloom, blur and glow exist once per
    // engine, so their cases ignore it.
    int i = indexArg(a.value);
    switch (kind) {
    case KindObject:
        if (cObject* o = tableAt(e->objects, i)) return objectCommand(o, a, result);
        return CommandRecognised;
    case KindLight:
        if (cLight* l = tableAt(e->lights, i)) return lightCommand(l, a, result);
        return CommandRecognised;
    case KindTexgfx:
        if (cTexgfx* t = tableAt(e->texgfxs, i)) return texgfxCommand(t, a, result);
        return CommandRecognised;
    case KindWater:
        if (cWater* w = tableAt(e->waters, i)) return waterCommand(w, a, result);
        return CommandRecognised;
    case KindParticle:
        if (cParticle* p = tableAt(e->particles, i)) return particleCommand(p, a, result);
        return CommandRecognised;
    case KindFlare:
        if (cFlare* f = tableAt(e->flares, i)) return flareCommand(f, a, result);
        return CommandRecognised;
    case KindSkybox:
        if (e->skybox) return skyboxCommand(e->skybox, a, result);
        return CommandRecognised;
    case KindFramer:
        if (cFramer* f = tableAt(e->framers, i)) return framerCommand(f, a, result);
        return CommandRecognised;
    case KindDeform:
        if (cDeform* d = tableAt(e->deforms, i)) return deformCommand(d, a, result);
        return CommandRecognised;
    case KindRadio: return radioCommand(e->radio, a, result);
    case KindBloom: return e->bloom ? bloomCommand(e->bloom, a, result) : CommandRecognised;
    case KindBlur: return e->blur ? blurCommand(e->blur, a, result) : CommandRecognised;
    case KindShadow:
        if (cShadow* s = tableAt(e->shadows, i)) return shadowCommand(s, a, result);
        return CommandRecognised;
    case KindCsg:
        if (cCSG* c = tableAt(e->csgs, i)) return csgCommand(c, a, result);
        return CommandRecognised;
    case KindFluid:
        if (cFluide* f = tableAt(e->fluids, i)) return fluidCommand(f, a, result);
        return CommandRecognised;
    case KindGlow: return e->glow ? glowCommand(e->glow, a, result) : CommandRecognised;
    // dispatch sends only kinds 1 to 16 here and each has a case above, so a new component kind
    // needs both a case here and a place inside dispatch's range check.
    default: return CommandRecognised;
    }
}

int dispatch(cEngine* e, int kind, const char* name, float value, float p1, float p2, float p3, float p4,
             int* result) {
    *result = 0;
    CommandArgs a;
    // The handlers match keywords in the name and build paths from it without a null check, so a
    // null name becomes an empty string first.
    a.name = name ? name : "";
    a.value = value;
    a.p1 = p1;
    a.p2 = p2;
    a.p3 = p3;
    a.p4 = p4;
    int outcome = CommandRecognised;
    // A kind that fits no branch, such as 20 or 60, calls nothing and keeps the recognised outcome
    // with result 0. The component range relies on KindObject and KindGlow staying the lowest and
    // highest component numbers.
    if (kind == KindScene)
        outcome = sceneCommand(e, a, result);
    else if (kind >= KindObject && kind <= KindGlow)
        outcome = componentCommand(e, kind, a, result);
    else if (kind == KindLoad)
        outcome = loadCommand(e, a, result);
    else if (kind == KindDelete)
        outcome = deleteCommand(e, a, result);
    else if (kind == KindCreate)
        outcome = createCommand(e, a, result);
    else if (kind == KindStatus)
        outcome = statusCommand(e, a, result);
    // A handler may have written a number before it gave up on the name. Clearing it here keeps
    // the promise that an unrecognised command reports 0, whichever handler ran.
    if (outcome != CommandRecognised) *result = 0;
    return outcome;
}

// ---- load ------------------------------------------------------------------

bool safeLoadName(const cEngine* e, const char* name) {
    // The longest probe ("vert"/"frag") must fit the path without truncation.
    char path[kPathSize];
    return dataPath(e, name, "frag", path, sizeof path);
}

// What a load name turned out to be; loadCommand picks the loader by it. Several extensions share
// a class, since the loaders get the bare name and not the file that was found.
enum LoadClass { LoadNone, LoadModel, LoadImage, LoadArb, LoadGlsl };

// The probes open nothing that could block (a FIFO, a device) and take only
// regular files inside the data folder within their sort's size bound.
static int probe(const cEngine* e, const char* name, const char* extension, size_t maxBytes) {
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s%s.%s", e->dataDir, name, extension);
    // snprintf returns the length it wanted to write, so n at or above the buffer size means the
    // path was cut. A cut path could name a different file, hence it counts as missing and is not
    // probed.
    if (n < 0 || n >= int(sizeof path)) return platform::FileMissing;
    int result = platform::probeFile(path, e->dataDir, maxBytes);
    // Missing is the normal answer while classifyLoad tries one extension after another, so only a
    // file that is there but refused gets a message.
    if (result != platform::FileOk && result != platform::FileMissing)
        debugMessage("load %s: %s refused (%s)", name, path, platform::fileResultText(result));
    return result;
}

// LoadNone with *refused set when a file of the name is there but may not be
// read (a directory, a FIFO, a link out of the data folder, too large).
static int classifyLoad(const cEngine* e, const char* name, bool* refused) {
    // Order decides when several files share a name: with both wall.png and wall.vert present, the
    // png row comes first and the name loads as a texture. Each row also carries the size bound
    // for its sort of file.
    static const struct {
        const char* extension;
        int kind;
        size_t maxBytes;
    } probes[] = {{"gfx", LoadModel, kMaxModelFileBytes},   {"3ds", LoadModel, kMaxModelFileBytes},
                  {"obj", LoadModel, kMaxModelFileBytes},   {"png", LoadImage, kMaxImageFileBytes},
                  {"jpg", LoadImage, kMaxImageFileBytes},   {"vp", LoadArb, kMaxProgramFileBytes},
                  {"fp", LoadArb, kMaxProgramFileBytes},    {"vert", LoadGlsl, kMaxProgramFileBytes},
                  {"frag", LoadGlsl, kMaxProgramFileBytes}};
    *refused = false;
    if (hasModelFile(e, name)) return LoadModel;  // every model format, before images
    for (const auto& p : probes) {
        int result = probe(e, name, p.extension, p.maxBytes);
        if (result == platform::FileOk) return p.kind;
        // A model that is there gets its object even when it cannot be read;
        // the reader refuses it without reading past its bound.
        if (result != platform::FileMissing && p.kind == LoadModel) return LoadModel;
        // The search goes on after a refusal. If wall.png is a directory but wall.vert is a
        // regular file, the name still loads as GLSL and the flag has no effect; it matters only
        // when no later row matches.
        if (result != platform::FileMissing) *refused = true;
    }
    return LoadNone;
}

int loadCommand(cEngine* e, const CommandArgs& a, int* result) {
    *result = 0;
    // Checked before any path is built from the name for a lookup. A name that fails is reported
    // like a command nobody knows, with result 0.
    if (!safeLoadName(e, a.name)) return CommandUnrecognised;
    bool refused = false;
    // The loader's own return value becomes the result, so a loader that fails still leaves the
    // command recognised.
    switch (classifyLoad(e, a.name, &refused)) {
    case LoadModel: *result = createObject(e, a.name); break;
    // The cast keeps the low 16 bits as a signed number: a value of 40000 would reach the script
    // as -25536.
    case LoadImage: *result = int16_t(loadTexture(e, a.name, GL_REPEAT)); break;
    case LoadArb: *result = loadArbProgram(e, a.name); break;
    case LoadGlsl: *result = loadGlslProgram(e, a.name); break;
    default:
        // A refused file is a failed load (0), not a command nobody knows.
        return refused ? CommandRecognised : CommandUnrecognised;
    }
    return CommandRecognised;
}

// ---- delete ----------------------------------------------------------------

template <class T>
static void deleteSingle(T*& slot) {
    delete slot;
    slot = nullptr;
}

// Result 1 means that a keyword matched, not that something was removed: the destroy calls'
// outcome is not looked at, so naming an empty slot also gives 1.
int deleteCommand(cEngine* e, const CommandArgs& a, int* result) {
    *result = 1;
    const char* n = a.name;
    int i = indexArg(a.value);
    // Keywords match as substrings, so the order of this chain matters. "all" has to stay last: a
    // name like "cWater small" contains it too, and tested earlier it would clear the whole scene
    // instead of one water.
    if (hasKeyword(n, "cObject")) deleteObject(e, i);
    else if (hasKeyword(n, "cShadow")) destroyShadow(e, i);
    else if (hasKeyword(n, "cBlur")) destroyBlur(e);
    else if (hasKeyword(n, "cGlow")) destroyGlow(e);
    else if (hasKeyword(n, "cBloom")) destroyBloom(e);
    else if (hasKeyword(n, "cCSG")) destroyCsg(e, i);
    else if (hasKeyword(n, "cLight")) destroyLight(e, i);
    else if (hasKeyword(n, "cFlare")) destroyFlare(e, i);
    else if (hasKeyword(n, "cWater")) destroyWater(e, i);
    else if (hasKeyword(n, "cFluide")) destroyFluid(e, i);
    else if (hasKeyword(n, "cTexgfx")) destroyTexgfx(e, i);
    else if (hasKeyword(n, "cParticle")) destroyParticle(e, i);
    else if (hasKeyword(n, "cSkybox")) destroySkybox(e);
    else if (hasKeyword(n, "cDeform")) destroyDeform(e, i);
    else if (hasKeyword(n, "cFramer")) destroyFramer(e, i);
    else if (hasKeyword(n, "cRadio")) deleteRadio(e);
    else if (hasKeyword(n, "all")) clearScene(e);
    else {
        *result = 0;
        return CommandUnrecognised;
    }
    return CommandRecognised;
}

// ---- create ----------------------------------------------------------------

static int createRadioFor(cEngine* e, const CommandArgs&) { return createRadio(e); }

static int createLightFor(cEngine* e, const CommandArgs& a) {
    int slot = createLight(e);
    // The new light is tied to the object slot given by the index value. A negative slot means
    // that none was created, and testing it first keeps the table from being read out of bounds.
    if (slot >= 0 && e->lights[slot]) e->lights[slot]->object = indexArg(a.value);
    return slot;
}

// A framer or deform acts on the object named by the index value; a
// negative slot makes the framer move the camera.
static int createFramerFor(cEngine* e, const CommandArgs& a) {
    int slot = createFramer(e);
    // The slot is tested before the table is indexed; a negative one goes back to the script
    // unchanged as the result.
    if (slot >= 0) e->framers[slot]->object = truncArg(a.value);
    return slot;
}

static int createDeformFor(cEngine* e, const CommandArgs& a) {
    int slot = createDeform(e);
    // The object number is stored in 16 bits, so a truncated value of 70000 would be kept as 4464.
    if (slot >= 0) e->deforms[slot]->object = int16_t(truncArg(a.value));
    return slot;
}

// Casting object = index value, geometry object = p1 (negative: the casting one).
static int createShadowFor(cEngine* e, const CommandArgs& a) { return createShadow(e, indexArg(a.value), truncArg(a.p1)); }

// Object A = index value, object B = p1. An index value that names no slot
// (not finite) must not become slot 0 when narrowed.
static int createCsgFor(cEngine* e, const CommandArgs& a) {
    int32_t objectA = indexArg(a.value);
    // -1 stays -1 in a signed type of any width, so it still names no object after narrowing.
    return createCsg(e, objectA == kNoIndex ? -1 : objectA, truncArg(a.p1));
}

// The object slot comes from the index value's low 8 bits.
static int createTexgfxFor(cEngine* e, const CommandArgs& a) { return createTexgfx(e, truncArg(a.value)); }
static int createSkyboxFor(cEngine* e, const CommandArgs&) { return createSkybox(e); }

static int createFlareFor(cEngine* e, const CommandArgs& a) {
    int slot = createFlare(e);
    if (slot >= 0) e->flares[slot]->object = indexArg(a.value);
    return slot;
}
// Bloom, glow and blur, like the skybox and radio, take nothing from the arguments. The wrappers
// give them the signature that the creators table needs.
static int createBloomFor(cEngine* e, const CommandArgs&) { return createBloom(e); }
static int createGlowFor(cEngine* e, const CommandArgs&) { return createGlow(e); }
static int createBlurFor(cEngine* e, const CommandArgs&) { return createBlur(e); }

int createCommand(cEngine* e, const CommandArgs& a, int* result) {
    static const struct {
        const char* keyword;
        int (*create)(cEngine*, const CommandArgs&);
    } creators[] = {
        {"cFramer", createFramerFor},
        {"cDeform", createDeformFor},
        {"cParticle", newParticleCommand},
        {"cLight", createLightFor},
        {"cFlare", createFlareFor},
        {"cWater", newWaterCommand},
        {"cBloom", createBloomFor},
        {"cGlow", createGlowFor},
        {"cBlur", createBlurFor},
        {"cShadow", createShadowFor},
        {"cCSG", createCsgFor},
        {"cFluide", newFluidCommand},
        {"cTexgfx", createTexgfxFor},
        {"cSkybox", createSkyboxFor},
        {"cRad", createRadioFor},
    };
    *result = 0;
    // The first keyword found in the name decides. "cRad" is a substring of "cRadio", so the
    // longer spelling that deleteCommand expects creates a radio as well.
    for (const auto& c : creators) {
        if (!hasKeyword(a.name, c.keyword)) continue;
        *result = c.create(e, a);
        // Recognised even if the creator made nothing; the script learns that from the result, for
        // instance a negative slot.
        return CommandRecognised;
    }
    return CommandUnrecognised;
}

// ---- status ----------------------------------------------------------------

// The component's active flag; 0 for an empty slot and for kinds whose
// record has no such flag yet.
template <class T>
static auto activeFlag(const T* c, int) -> decltype(int(c->active)) {
    return c ? int(c->active) : 0;
}
// Fallback for a type without an active member. There the decltype of the overload above fails to
// compile for T, which silently drops that overload and leaves this one.
template <class T>
static int activeFlag(const T*, long) {
    return 0;
}
template <class T>
static int activeOf(const T* c) {
    // The literal 0 is an int, so the int overload is the better match wherever it exists; the
    // long one needs a conversion and wins only when it is alone. Without the second parameter the
    // two calls would be ambiguous.
    return activeFlag(c, 0);
}

static int objectStatus(cEngine* e, const char* n, int i, int* result) {
    static const char* const keys[] = {"cObjPX", "cObjPY", "cObjPZ", "cObjRX", "cObjRY", "cObjRZ"};
    const cObject* o = tableAt(e->objects, i);
    for (int k = 0; k < 6; ++k) {
        // The six keys are three positions followed by three rotations: "cObjRY" is k = 4 and
        // reads rotation[1].
        if (!hasKeyword(n, keys[k])) continue;
        // For an empty slot the result keeps the 0 that statusCommand stored, so a script cannot
        // tell it from an object at coordinate 0.
        if (o) *result = truncArg(k < 3 ? o->position[k] : o->rotation[k - 3]);
        return CommandRecognised;
    }
    return CommandUnrecognised;
}

static int cameraStatus(cEngine* e, const char* n, int* result) {
    static const char* const keys[] = {"cCamPX", "cCamPY", "cCamPZ", "cCamRX", "cCamRY", "cCamRZ"};
    // Same key layout as objectStatus, but the camera belongs to the engine itself, so no index is
    // needed and there is always a value to report.
    for (int k = 0; k < 6; ++k) {
        if (!hasKeyword(n, keys[k])) continue;
        *result = truncArg(k < 3 ? e->camTranslation[k] : e->camRotation[k - 3]);
        return CommandRecognised;
    }
    return CommandUnrecognised;
}

// The component kinds in keyword order; the first match answers.
static bool componentStatus(cEngine* e, const char* n, int i, int* result) {
    struct Entry {
        const char* keyword;
        int flag;
    };
    // Built anew on each call, because the flags are read from the live components while the table
    // is filled, before any keyword is compared. It therefore cannot be made static like the other
    // keyword tables.
    const Entry entries[] = {
        {"cFramer", activeOf(tableAt(e->framers, i))},     {"cDeform", activeOf(tableAt(e->deforms, i))},
        {"cParticle", activeOf(tableAt(e->particles, i))}, {"cLight", activeOf(tableAt(e->lights, i))},
        {"cFlare", activeOf(tableAt(e->flares, i))},       {"cWater", activeOf(tableAt(e->waters, i))},
        {"cFluide", activeOf(tableAt(e->fluids, i))},      {"cBloom", activeOf(e->bloom)},
        {"cGlow", activeOf(e->glow)},                      {"cBlur", activeOf(e->blur)},
        {"cShadow", activeOf(tableAt(e->shadows, i))},     {"cCSG", activeOf(tableAt(e->csgs, i))},
        {"cTextgfx", activeOf(tableAt(e->texgfxs, i))},    {"cSkybox", activeOf(e->skybox)},
        {"cObject", activeOf(tableAt(e->objects, i))},
    };
    for (const Entry& entry : entries) {
        if (!hasKeyword(n, entry.keyword)) continue;
        *result = entry.flag;
        return true;
    }
    return false;
}

int statusCommand(cEngine* e, const CommandArgs& a, int* result) {
    *result = 0;
    const char* n = a.name;
    int i = indexArg(a.value);
    // Component keywords are tried first and win over the later ones: "cLight selection" answers
    // with the light's flag. "cObjPX" does not contain "cObject", so the position and rotation
    // keys still get through to objectStatus.
    if (componentStatus(e, n, i, result)) return CommandRecognised;
    if (objectStatus(e, n, i, result) == CommandRecognised) return CommandRecognised;
    if (cameraStatus(e, n, result) == CommandRecognised) return CommandRecognised;
    // The index value serves as a key code here, compared as a float with the engine's current
    // input code; a fractional value such as 65.5 therefore equals no integer code.
    if (hasKeyword(n, "keystate")) {
        *result = (a.value == float(e->inputCode)) ? 1 : 0;
        return CommandRecognised;
    }
    // The pick runs during this call, and only once no earlier keyword has matched.
    if (hasKeyword(n, "selection")) {
        *result = pickCentre(e);
        return CommandRecognised;
    }
    return CommandUnrecognised;
}
