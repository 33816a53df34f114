/*
 * Applies one script command to an object. objectCommand offers the keyword to three handlers in
 * turn, and the first that knows it ends the search. A handler reports that the keyword was known,
 * not that anything changed, so a bad vertex index or an unloaded texture still counts as a
 * recognised command. Simple switches are written straight into the object's fields, while
 * materials, textures and scaling go through its methods.
 */
#include "scene/object_commands.h"

#include <cstddef>

#include "core/camera.h"
#include "core/engine.h"
#include "lighting/programs.h"
#include "scene/object.h"

// Any nonzero value switches on, so 0.5 and -1 both give 1.
static uint8_t flag(float p) { return p != 0.0f ? 1 : 0; }

template <class F>
static void forEachPart(cObject* o, F f) {
    for (Mesh& m : o->meshes)
        for (MeshPart& p : m.parts) f(p);
}

// The third value is stored negated, for angles as well as positions: 1 2 3 becomes 1, 2, -3. The
// target has to be the object's own position or rotation, because updatePlacement reads those.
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
    // Both the count and the real array length are checked. Vertex 2 uses floats 6 to 8, so the
    // array needs at least 9. Negative k is refused before the cast, which would turn it into a
    // huge index.
    if (k < 0 || k >= m.vertexCount || size_t(k) * 3 + 2 >= m.positions.size()) return nullptr;
    return &m.positions[size_t(k) * 3];
}

static void setVertexRange(cObject* o, const CommandArgs& a, int axis) {
    int first = truncArg(a.p1), end = truncArg(a.p2);
    // The end is exclusive: 2 and 5 write vertices 2, 3 and 4. Valid indices have no gaps, so
    // testing the first and last covers the whole range, and a range that is partly outside writes
    // nothing.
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
        // Every negative number detaches the program. Other numbers must name an existing GLSL
        // program, or the object keeps the one it has.
        if (program < -1) program = -1;
        if (program == -1 || isGlslProgram(e, program)) o->glslProgram = program;
        return;
    }
    // Only a program of the kind named: a fragment program bound as the vertex
    // stage (or the reverse) would draw with whatever the other stage last held.
    bool fragment = hasKeyword(a.name, "fprog");
    // Both "shader" and "vprog" reach this as the vertex stage. Negative numbers are refused, so
    // unlike "glsl" these keywords cannot detach a program.
    if (!e->shaderPrograms || program <= -1 || !isArbProgram(e, program, !fragment)) return;
    if (fragment)
        o->fragmentProgram = program;
    else
        o->vertexProgram = program;
}

static void lightmapReset(cObject* o) {
    // The swap frees the memory, which clear() would keep. With the coordinates gone, layersOf no
    // longer sees the part as baked and the light map is drawn as a second texture layer where the
    // driver has multitexture.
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
        o->setDiffuse(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "ambient")) {
        o->setAmbient(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "specular")) {
        o->setSpecular(a.p1, a.p2, a.p3);
    } else if (hasKeyword(n, "blend")) {
        o->setOpacity(a.p1);
    } else if (hasKeyword(n, "alpha")) {
        // Sets the object's flag alone; the transparent flags of its parts stay as they are.
        o->alpha = flag(a.p1);
    } else if (hasKeyword(n, "lighted")) {
        // The field has the opposite sense: "lighted 1" stores unlit as 0.
        o->unlit = a.p1 == 0.0f ? 1 : 0;
    } else if (hasKeyword(n, "smooth")) {
        o->smooth = flag(a.p1);
    } else if (hasKeyword(n, "fog")) {
        o->fog = flag(a.p1);
    } else if (hasKeyword(n, "drawmode")) {
        // 4 is GL_TRIANGLES and 1 is GL_LINES. The index list is the same for both, so as lines it
        // is read in pairs: two triangles, six indices, give three lines.
        o->primitive = a.p1 != 0.0f ? 4 : 1;
    } else if (hasKeyword(n, "lmmode")) {
        o->lightmapModulate = flag(a.p1);
    } else if (hasKeyword(n, "envmode")) {
        o->envAdd = flag(a.p1);
    } else if (hasKeyword(n, "bumplevel")) {
        o->bumpLevel = a.p1;
    } else if (hasKeyword(n, "shininess")) {
        // Every part, as the built-in scene sets it; a written-out scene needs it back.
        o->setShininess(a.p1, a.p2, a.p3);
    } else {
        return false;
    }
    return true;
}

// Textures and per-part materials: keywords 15-27.
static bool materialCommand(cObject* o, const CommandArgs& a) {
    const char* n = a.name;
    if (hasKeyword(n, "texture")) {
        o->setTextureSlot(truncArg(a.p1), 0);
    } else if (hasKeyword(n, "deftex")) {
        o->setTextureSlot(truncArg(a.p1), truncArg(a.p2));
    } else if (hasKeyword(n, "mattex")) {
        o->setPartTexture(truncArg(a.p1), truncArg(a.p2), truncArg(a.p3));
    } else if (hasKeyword(n, "matcolr")) {
        // The -1 arguments tell setPartColor to keep those components, so a value of exactly -1 in
        // p3 changes nothing either.
        o->setPartColor(truncArg(a.p1), truncArg(a.p2), a.p3, -1.0f, -1.0f, -1.0f);
    } else if (hasKeyword(n, "matcolg")) {
        o->setPartColor(truncArg(a.p1), truncArg(a.p2), -1.0f, a.p3, -1.0f, -1.0f);
    } else if (hasKeyword(n, "matcolb")) {
        o->setPartColor(truncArg(a.p1), truncArg(a.p2), -1.0f, -1.0f, a.p3, -1.0f);
    } else if (hasKeyword(n, "matcola")) {
        o->setPartColor(truncArg(a.p1), truncArg(a.p2), -1.0f, -1.0f, -1.0f, a.p3);
    } else if (hasKeyword(n, "cull")) {
        o->setCulling(truncArg(a.p1));
    } else if (hasKeyword(n, "test")) {
        o->frustumTest = flag(a.p1);
    } else if (hasKeyword(n, "mask")) {
        o->depthWrite = flag(a.p1);
    } else if (hasKeyword(n, "transp")) {
        o->alphaTest = flag(a.p1);
    } else if (hasKeyword(n, "tmode")) {
        o->setBlendMode(truncArg(a.p1), truncArg(a.p2));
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
        // This scale is applied with glScalef when drawing and leaves the vertices alone, whereas
        // "scale" above rewrites them and adds up over repeated calls.
        o->useScale = flag(a.p1);
        o->scale[0] = a.p2;
        o->scale[1] = a.p3;
        o->scale[2] = a.p4;
    } else if (hasKeyword(n, "fixed")) {
        // In pushModelTransform, 2 or more replaces the view with the identity, and other nonzero
        // values undo the camera's translation. Any nonzero value also skips the frustum test.
        o->fixed = int16_t(truncArg(a.p1));
    } else if (hasKeyword(n, "lmreset")) {
        lightmapReset(o);
    } else if (hasKeyword(n, "vertex")) {
        // Components are stored as given; z is not negated here as it is in place.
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

// The object must not be null, since the handlers use it unchecked. The result is 0 whatever the
// keyword.
int objectCommand(cObject* o, const CommandArgs& a, int* result) {
    *result = 0;
    if (switchCommand(o, a) || materialCommand(o, a) || geometryCommand(o, a)) return CommandRecognised;
    return CommandUnrecognised;
}
