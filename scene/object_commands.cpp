#include "scene/object_commands.h"

#include <cstddef>

#include "core/camera.h"
#include "core/engine.h"
#include "lighting/programs.h"
#include "scene/object.h"

static uint8_t flag(float p) { return p != 0.0f ? 1 : 0; }

static MeshPart* partAt(cObject* o, int mesh, int part) {
    if (mesh < 0 || mesh >= int(o->meshes.size())) return nullptr;
    Mesh& m = o->meshes[size_t(mesh)];
    if (part < 0 || part >= int(m.parts.size())) return nullptr;
    return &m.parts[size_t(part)];
}

template <class F>
static void forEachPart(cObject* o, F f) {
    for (Mesh& m : o->meshes)
        for (MeshPart& p : m.parts) f(p);
}

static void setRgb(float* c, const CommandArgs& a) {
    c[0] = a.p1;
    c[1] = a.p2;
    c[2] = a.p3;
}

static void setOpacity(cObject* o, float alpha) {
    forEachPart(o, [&](MeshPart& p) {
        p.diffuse[3] = alpha;
        if (alpha < 1.0f) p.transparent = 1;
    });
    if (alpha < 1.0f) o->alpha = 1;
}

// One diffuse component of one part; -1 leaves a component as it is.
static void setPartColour(cObject* o, const CommandArgs& a, int component) {
    MeshPart* p = partAt(o, truncArg(a.p1), truncArg(a.p2));
    if (!p || a.p3 == -1.0f) return;
    p->diffuse[component] = a.p3;
    if (component == 3 && a.p3 < 1.0f) {
        p->transparent = 1;
        o->alpha = 1;
    }
}

// Index 0 clears a slot; any other must name a loaded record.
static bool usableTexture(const cEngine* e, int index) {
    if (index == 0) return true;
    return index > 0 && index <= 254 && e->textures[index].loaded;
}

static int16_t* textureSlot(MeshPart& p, int kind) {
    switch (kind) {
    case 1: return &p.envMap;
    case 2: return &p.lightmap;
    case 3: return &p.embossMap;
    case 4: return &p.normalMap;
    default: return &p.baseTexture;
    }
}

static void setTextureSlot(cObject* o, int texture, int kind) {
    if (!usableTexture(o->engine, texture)) return;
    for (Mesh& m : o->meshes) {
        if (m.texCoordCount == 0) continue;
        for (MeshPart& p : m.parts) *textureSlot(p, kind) = int16_t(texture);
    }
    if (kind == 4 && o->engine->normalMaps) {
        o->tangentSpace = 1;
        o->buildTangents();
    }
}

static void setPartTexture(cObject* o, const CommandArgs& a) {
    MeshPart* p = partAt(o, truncArg(a.p1), truncArg(a.p2));
    int texture = truncArg(a.p3);
    if (p && usableTexture(o->engine, texture)) p->baseTexture = int16_t(texture);
}

static void setCulling(cObject* o, int mode) {
    int want = mode == 0 ? kGlCcw : mode == 1 ? kGlCw : 0;
    if (want != 0 && o->frontFace != want) {
        o->frontFace = want;
        o->buildNormals();
        return;
    }
    o->frontFace = kNoCulling;
    o->frustumTest = 0;
}

static void setBlendMode(cObject* o, int mesh, int mode) {
    if (mode == 9) return;
    if (mesh == -1) {
        for (Mesh& m : o->meshes) m.blendMode = mode;
    } else if (mesh >= 0 && mesh < int(o->meshes.size())) {
        o->meshes[size_t(mesh)].blendMode = mode;
    }
}

static void place(cObject* o, float* target, const CommandArgs& a) {
    target[0] = a.p1;
    target[1] = a.p2;
    target[2] = -a.p3;
    updatePlacement(o);
    o->moved = 1;
}

// Vertex commands write the first mesh only, and only vertices it has.
static float* firstMeshVertex(cObject* o, int k) {
    if (o->meshes.empty()) return nullptr;
    Mesh& m = o->meshes[0];
    if (k < 0 || k >= m.vertexCount || size_t(k) * 3 + 2 >= m.positions.size()) return nullptr;
    return &m.positions[size_t(k) * 3];
}

static void setVertexRange(cObject* o, const CommandArgs& a, int axis) {
    int first = truncArg(a.p1), end = truncArg(a.p2);
    if (first >= end || !firstMeshVertex(o, first) || !firstMeshVertex(o, end - 1)) return;
    for (int k = first; k < end; ++k) firstMeshVertex(o, k)[axis] = a.p3;
}

static void setVertexAxis(cObject* o, const CommandArgs& a, int axis) {
    if (float* v = firstMeshVertex(o, truncArg(a.p1))) v[axis] = a.p2;
}

static void setPrograms(cObject* o, const CommandArgs& a) {
    int program = truncArg(a.p1);
    cEngine* e = o->engine;
    if (hasKeyword(a.name, "glsl")) {
        if (program < -1) program = -1;
        if (program == -1 || isGlslProgram(e, program)) o->glslProgram = program;
        return;
    }
    if (!e->shaderPrograms || program <= -1 || !isArbProgram(e, program)) return;
    if (hasKeyword(a.name, "fprog"))
        o->fragmentProgram = program;
    else
        o->vertexProgram = program;
}

static void lightmapReset(cObject* o) {
    forEachPart(o, [](MeshPart& p) { std::vector<int32_t>().swap(p.lightmapCoords); });
}

// Switches and colours: keywords 1-14 of the command table.
static bool switchCommand(cObject* o, const CommandArgs& a) {
    const char* n = a.name;
    if (hasKeyword(n, "active")) {
        o->active = truncArg(a.p1) != 0 ? 1 : 0;
        // A newly shown object needs its visibility worked out at the next frame.
        if (o->active) o->moved = 1;
    } else if (hasKeyword(n, "update")) {
        o->moved = 1;
    } else if (hasKeyword(n, "diffuse")) {
        forEachPart(o, [&](MeshPart& p) { setRgb(p.diffuse, a); });
    } else if (hasKeyword(n, "ambient")) {
        forEachPart(o, [&](MeshPart& p) { setRgb(p.ambient, a); });
    } else if (hasKeyword(n, "specular")) {
        forEachPart(o, [&](MeshPart& p) { setRgb(p.specular, a); });
    } else if (hasKeyword(n, "blend")) {
        setOpacity(o, a.p1);
    } else if (hasKeyword(n, "alpha")) {
        if (a.p1 != 0.0f) o->alpha = 1;
    } else if (hasKeyword(n, "lighted")) {
        o->unlit = a.p1 == 0.0f ? 1 : 0;
    } else if (hasKeyword(n, "smooth")) {
        o->smooth = flag(a.p1);
    } else if (hasKeyword(n, "fog")) {
        o->fog = flag(a.p1);
    } else if (hasKeyword(n, "drawmode")) {
        o->primitive = a.p1 != 0.0f ? 4 : 1;
    } else if (hasKeyword(n, "lmmode")) {
        o->lightmapModulate = flag(a.p1);
    } else if (hasKeyword(n, "envmode")) {
        o->envAdd = flag(a.p1);
    } else if (hasKeyword(n, "bumplevel")) {
        o->bumpLevel = a.p1;
    } else {
        return false;
    }
    return true;
}

// Textures and per-part materials: keywords 15-27.
static bool materialCommand(cObject* o, const CommandArgs& a) {
    const char* n = a.name;
    if (hasKeyword(n, "texture")) {
        setTextureSlot(o, truncArg(a.p1), 0);
    } else if (hasKeyword(n, "deftex")) {
        setTextureSlot(o, truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "mattex")) {
        setPartTexture(o, a);
    } else if (hasKeyword(n, "matcolr")) {
        setPartColour(o, a, 0);
    } else if (hasKeyword(n, "matcolg")) {
        setPartColour(o, a, 1);
    } else if (hasKeyword(n, "matcolb")) {
        setPartColour(o, a, 2);
    } else if (hasKeyword(n, "matcola")) {
        setPartColour(o, a, 3);
    } else if (hasKeyword(n, "cull")) {
        setCulling(o, truncArg(a.p1));
    } else if (hasKeyword(n, "test")) {
        o->frustumTest = flag(a.p1);
    } else if (hasKeyword(n, "mask")) {
        o->depthWrite = flag(a.p1);
    } else if (hasKeyword(n, "transp")) {
        o->alphaTest = flag(a.p1);
    } else if (hasKeyword(n, "tmode")) {
        setBlendMode(o, truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "range")) {
        // Accepted for old scripts; nothing uses it.
    } else {
        return false;
    }
    return true;
}

// Placement, vertices and programs: keywords 28-41.
static bool geometryCommand(cObject* o, const CommandArgs& a) {
    const char* n = a.name;
    if (hasKeyword(n, "position")) {
        place(o, o->position, a);
    } else if (hasKeyword(n, "rotation")) {
        place(o, o->rotation, a);
    } else if (hasKeyword(n, "scale")) {
        o->scaleObject(a.p1, a.p1, a.p1);
    } else if (hasKeyword(n, "matrix")) {
        o->useScale = flag(a.p1);
        o->scale[0] = a.p2;
        o->scale[1] = a.p3;
        o->scale[2] = a.p4;
    } else if (hasKeyword(n, "fixed")) {
        o->fixed = int16_t(truncArg(a.p1));
    } else if (hasKeyword(n, "lmreset")) {
        lightmapReset(o);
    } else if (hasKeyword(n, "vertex")) {
        if (float* v = firstMeshVertex(o, truncArg(a.p1))) v[0] = a.p2, v[1] = a.p3, v[2] = a.p4;
    } else if (hasKeyword(n, "x_value") || hasKeyword(n, "y_value") || hasKeyword(n, "z_value")) {
        setVertexAxis(o, a, hasKeyword(n, "x_value") ? 0 : hasKeyword(n, "y_value") ? 1 : 2);
    } else if (hasKeyword(n, "x_array") || hasKeyword(n, "y_array") || hasKeyword(n, "z_array")) {
        setVertexRange(o, a, hasKeyword(n, "x_array") ? 0 : hasKeyword(n, "y_array") ? 1 : 2);
    } else if (hasKeyword(n, "shader") || hasKeyword(n, "vprog") || hasKeyword(n, "fprog") ||
               hasKeyword(n, "glsl")) {
        setPrograms(o, a);
    } else {
        return false;
    }
    return true;
}

int objectCommand(cObject* o, const CommandArgs& a, int* result) {
    *result = 0;
    if (switchCommand(o, a) || materialCommand(o, a) || geometryCommand(o, a)) return CommandRecognised;
    return CommandUnrecognised;
}
