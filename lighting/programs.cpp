/*
 * Builds, records and selects the vertex and fragment programs, both ARB assembly and GLSL. Three
 * built-in ARB vertex programs are compiled from the texts below and kept in their own engine
 * fields. ARB programs loaded from the data folder go into the programNames and programTargets
 * record, which later tells which target a number belongs to. GLSL programs are not recorded; GL
 * itself is asked whether a number is one. Functions that take a program number check it first, so
 * a stale or foreign number changes nothing.
 */
#include "lighting/programs.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/data_folder.h"
#include "core/engine.h"
#include "core/gl.h"
#include "platform/files.h"

// Shifts the second texture coordinate towards the light for an emboss pass. Local parameter 0
// carries the light position in object space in xyz and the size of the shift in w. With the
// vertex at the origin, the light at (0, 3, 4) and w = 0.01, the unit direction is (0, 0.6, 0.8)
// and the shift (0, 0.006, 0.008). The position_invariant option gives the same depth as the fixed
// pipeline, so a pass with this program lines up with one drawn without it.
const char* const kEmbossProgramText =
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "ATTRIB iPos   = vertex.position;\n"
    "PARAM mvp[4]  = { state.matrix.mvp };\n"
    "PARAM lPos    = program.local[0];\n"
    "OUTPUT oTex   = result.texcoord[1];\n"
    "TEMP tDist;\n"
    "ADD tDist, lPos, -iPos;\n"
    "DP3 tDist.w, tDist, tDist;\n"
    "RSQ tDist.w, tDist.w;\n"
    "MUL tDist, tDist, tDist.w;\n"
    "TEMP tOfs;\n"
    "MUL tOfs,tDist,lPos.w; \n"
    "ADD oTex,vertex.texcoord,tOfs;\n"
    "MOV oTex.w,1;\n"
    "MOV result.texcoord[0],vertex.texcoord[0];\n"
    "MOV result.color,vertex.color;\n"
    "END";

// Lines 2-24 shared by the DOT3 and specular programs (line 2 differs by one blank).
#define TANGENT_FRAME_LINES                       \
    "ATTRIB objS = vertex.texcoord[1];\n"         \
    "ATTRIB objT = vertex.color.secondary;\n"     \
    "PARAM mvinv[4] = { state.matrix.modelview.invtrans };\n" \
    "PARAM mv[4] = { state.matrix.modelview };\n" \
    "PARAM mvp[4] = { state.matrix.mvp };\n"      \
    "PARAM lPosT = state.light[0].position;\n"    \
    "OUTPUT oPos = result.position;\n"            \
    "TEMP eyeS, eyeT , eyeBinorm, eyePos, L;\n"   \
    "ATTRIB objN = vertex.normal;\n"              \
    "DP4 oPos.x, mvp[0], iPos;\n"                 \
    "DP4 oPos.y, mvp[1], iPos;\n"                 \
    "DP4 oPos.z, mvp[2], iPos;\n"                 \
    "DP4 oPos.w, mvp[3], iPos;\n"                 \
    "DP3 eyeS.x, mvinv[0], objS;\n"               \
    "DP3 eyeS.y, mvinv[1], objS;\n"               \
    "DP3 eyeS.z, mvinv[2], objS;\n"               \
    "DP3 eyeT.x, mvinv[0], objT;\n"               \
    "DP3 eyeT.y, mvinv[1], objT;\n"               \
    "DP3 eyeT.z, mvinv[2], objT;\n"               \
    "DP3 eyeBinorm.x, mvinv[0], objN;\n"          \
    "DP3 eyeBinorm.y, mvinv[1], objN;\n"          \
    "DP3 eyeBinorm.z, mvinv[2], objN;\n"

// GL keeps state.light[0].position in eye space, so the vertex has to be brought there before the
// two are subtracted. The lines use iPos, mv and eyePos and must follow their declarations. They
// write nothing but eyePos, so repeating them does no harm.
#define EYE_POSITION_LINES          \
    "DP4 eyePos.x, mv[0], iPos;\n"  \
    "DP4 eyePos.y, mv[1], iPos;\n"  \
    "DP4 eyePos.z, mv[2], iPos;\n"  \
    "DP4 eyePos.w, mv[3], iPos;\n"

// Puts the unit vector from the vertex to light 0, in tangent space, into the colour for a DOT3
// combine with a normal map. The last MAD maps -1..1 to 0..1, so a light straight along the
// normal, (0, 0, 1), becomes (0.5, 0.5, 1). The mesh must supply its tangents in texture
// coordinate 1 and the secondary colour. That is why both output coordinates are copied from
// coordinate 0.
const char* const kDot3ProgramText =
    "!!ARBvp1.0\n"
    "ATTRIB iPos = vertex.position ;\n"
    TANGENT_FRAME_LINES
    EYE_POSITION_LINES
    "ADD L, lPosT, -eyePos;\n"
    "DP3 L.w, L, L;\n"
    "RSQ L.w, L.w;\n"
    "MUL L, L, L.w;\n"
    "OUTPUT oColor = result.color;\n"
    "TEMP dist;\n"
    "ADD L, lPosT, -eyePos;\n"
    "DP3 L.w, L, L;\n"
    "RSQ L.w, L.w;\n"
    "RCP dist.w, L.w;\n"
    "MUL L, L, L.w;\n"
    "TEMP tangL;\n"
    "DP3 tangL.x, L, eyeS;\n"
    "DP3 tangL.y, L, eyeT;\n"
    "DP3 tangL.z, L, eyeBinorm;\n"
    "MAD oColor, tangL, .5, .5;\n"
    "MOV result.texcoord[0],vertex.texcoord[0];\n"
    "MOV result.texcoord[1],vertex.texcoord[0];\n"
    "END";

// Same frame and colour packing as the DOT3 program, but for the half vector between light and
// viewer. The eye is the origin of eye space, so the view vector is the negated vertex position.
// With L = (1, 0, 0) and V = (0, 0, 1), H is about (0.71, 0, 0.71).
const char* const kSpecularProgramText =
    "!!ARBvp1.0\n"
    "ATTRIB iPos = vertex.position;\n"
    TANGENT_FRAME_LINES
    EYE_POSITION_LINES
    "OUTPUT oColor = result.color;\n"
    EYE_POSITION_LINES
    "ADD L, lPosT, -eyePos;\n"
    "DP3 L.w, L, L;\n"
    "RSQ L.w, L.w;\n"
    "MUL L, L, L.w;\n"
    "TEMP V, H;\n"
    "ADD V, 0, -eyePos;\n"
    "DP3 V.w, V, V;\n"
    "RSQ V.w, V.w;\n"
    "MUL V, V, V.w;\n"
    "ADD H, L, V;\n"
    "DP3 H.w, H, H;\n"
    "RSQ H.w, H.w;\n"
    "MUL H, H, H.w;\n"
    "TEMP tangH;\n"
    "DP3 tangH.x, H, eyeS;\n"
    "DP3 tangH.y, H, eyeT;\n"
    "DP3 tangH.z, H, eyeBinorm;\n"
    "MAD oColor, tangH, .5, .5;\n"
    "MOV result.texcoord[0],vertex.texcoord[0];\n"
    "MOV result.texcoord[1],vertex.texcoord[0];\n"
    "END";

// True only when each entry point called without a further check is present. glDeleteProgramsARB
// is not among them, so its callers test it themselves.
static bool arbAvailable(const cEngine* e) {
    return e && e->glContext && e->shaderPrograms && ext.glGenProgramsARB && ext.glBindProgramARB &&
           ext.glProgramStringARB && ext.glProgramLocalParameter4fARB;
}

static bool glslAvailable(const cEngine* e) {
    return e && e->glContext && e->shaderPrograms && ext.glCreateShader && ext.glShaderSource &&
           ext.glCompileShader && ext.glCreateProgram && ext.glAttachShader && ext.glLinkProgram &&
           ext.glUseProgram;
}

// Callers pass a positive number. Released slots hold 0 and may lie below programCount, so looking
// up 0 could hit such a hole.
static int recordedSlot(const cEngine* e, int program) {
    for (int i = 0; i < e->programCount; ++i)
        if (e->programNames[i] == program) return i;
    return -1;
}

// Returns 0 for a number that is no usable ARB program. The built-in programs are compared
// separately because they are not in the record, and the test for positive numbers keeps -1 from
// matching a built-in that failed to build.
uint32_t arbProgramTarget(const cEngine* e, int program) {
    if (program <= 0 || !arbAvailable(e)) return 0;
    if (program == e->dot3Program || program == e->specularProgram || program == e->embossProgram)
        return GL_VERTEX_PROGRAM_ARB;
    int slot = recordedSlot(e, program);
    return slot < 0 ? 0 : e->programTargets[slot];
}

bool isArbProgram(const cEngine* e, int program, bool vertex) {
    uint32_t target = arbProgramTarget(e, program);
    return target != 0 && target == (vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB);
}

// Lowest free record slot for a new program, or -1 when the record is full.
static int recordProgram(cEngine* e, int program, uint32_t target) {
    for (int i = 0; i < kTableSize; ++i) {
        if (e->programNames[i] != 0) continue;
        e->programNames[i] = program;
        e->programTargets[i] = target;
        // programCount is one past the highest slot in use, not the number of programs. With slots
        // 0 to 2 taken and slot 1 released it stays 3, and the next program fills slot 1.
        if (i >= e->programCount) e->programCount = i + 1;
        return i;
    }
    return -1;
}

// Only recorded programs are deleted, so a number belonging to a built-in one is left alone.
// Without a context the record entry is still cleared.
void releaseArbProgram(cEngine* e, int program) {
    int slot = program > 0 ? recordedSlot(e, program) : -1;
    if (slot < 0) return;  // built-in, already gone, or never ours
    if (e->glContext && ext.glDeleteProgramsARB) {
        GLuint name = GLuint(program);
        ext.glDeleteProgramsARB(1, &name);
    }
    // After clearing the slot, the count drops past all trailing holes. If slot 1 was released
    // earlier and slot 2 goes now, it falls from 3 to 1.
    e->programNames[slot] = 0;
    e->programTargets[slot] = 0;
    while (e->programCount > 0 && e->programNames[e->programCount - 1] == 0) --e->programCount;
}

bool isGlslProgram(const cEngine* e, int program) {
    if (program <= 0 || !glslAvailable(e)) return false;
    return ext.glIsProgram && ext.glIsProgram(GLuint(program));
}

// The whole file as text with a terminating NUL; false when it cannot be
// read. Only regular files inside the data folder, at most
// kMaxProgramFileBytes: no real program is near that, and the driver would
// hold the engine for seconds compiling a huge one.
static bool readText(const cEngine* e, const char* path, std::vector<char>& text) {
    std::vector<uint8_t> bytes;
    if (readDataFile(e, path, kMaxProgramFileBytes, &bytes) != platform::FileOk) return false;
    text.assign(bytes.begin(), bytes.end());
    text.push_back('\0');
    return true;
}

// The text must end with the NUL that readText appends; the search leaves it out.
static bool contains(const std::vector<char>& text, const char* word) {
    std::string_view all(text.data(), text.size() - 1);
    return all.find(word) != std::string_view::npos;
}

// The limit keeps this from looping forever where glGetError never stops reporting an error, as
// can happen without a current context.
static void clearGlErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Loads ARB assembly into a new program; false when the driver rejected it.
static bool buildArbProgram(GLenum target, const char* text, GLsizei length, GLuint* name) {
    // An older error still pending would be taken below for a rejection of this program.
    clearGlErrors();
    // The name is created before the text is checked, so on failure the caller has to delete it.
    // In either case this function leaves the program bound.
    ext.glGenProgramsARB(1, name);
    ext.glBindProgramARB(target, *name);
    ext.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, length, text);
    // GL_INVALID_OPERATION is how the driver answers a program text it cannot load. The position
    // and message it leaves go to the debug channel.
    if (glGetError() != GL_INVALID_OPERATION) return true;
    GLint at = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &at);
    const char* why = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    debugMessage("ARB program rejected at %d: %s", at, why ? why : "");
    return false;
}

void buildBuiltinPrograms(cEngine* e) {
    // -1 stands for a program that is not available, whether ARB support is missing or the driver
    // refused the text.
    e->dot3Program = e->specularProgram = e->embossProgram = -1;
    if (arbAvailable(e)) {
        int32_t* slots[3] = {&e->dot3Program, &e->specularProgram, &e->embossProgram};
        const char* texts[3] = {kDot3ProgramText, kSpecularProgramText, kEmbossProgramText};
        for (int i = 0; i < 3; ++i) {
            GLuint name = 0;
            bool ok = buildArbProgram(GL_VERTEX_PROGRAM_ARB, texts[i], GLsizei(strlen(texts[i])), &name);
            if (ok) {
                *slots[i] = int32_t(name);
            } else if (ext.glDeleteProgramsARB) {
                ext.glDeleteProgramsARB(1, &name);
            }
        }
        // Each build left its program bound; binding 0 makes sure none of them stays current.
        ext.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    }
    if (e->dot3Program == -1) e->normalMaps = 0;
    if (e->shaderPrograms && e->embossProgram == -1) e->programEffect = 0;
}

// Tries the "vp" file first and then "fp". The extension only finds the file: the target comes
// from the marker inside the text, so a fragment program stored as "vp" still loads as one. On
// success the program is left bound but its target is not enabled.
int loadArbProgram(cEngine* e, const char* name) {
    char path[kPathSize];
    std::vector<char> text;
    bool found = (dataPath(e, name, "vp", path, sizeof path) && readText(e, path, text)) ||
                 (dataPath(e, name, "fp", path, sizeof path) && readText(e, path, text));
    if (!found) return -1;
    GLenum target;
    if (contains(text, "!!ARBvp"))
        target = GL_VERTEX_PROGRAM_ARB;
    else if (contains(text, "!!ARBfp"))
        target = GL_FRAGMENT_PROGRAM_ARB;
    else
        return -1;
    if (!arbAvailable(e)) return -1;
    GLuint program = 0;
    bool built = buildArbProgram(target, text.data(), GLsizei(text.size() - 1), &program);
    // A rejected text, or one the record has no room for, leaves no program behind:
    // an object holding it would draw nothing.
    if (!built || recordProgram(e, int(program), target) < 0) {
        // The name goes back even when the build succeeded but the record was full; otherwise
        // nothing would remember it. Turning off both targets returns drawing to the fixed
        // pipeline.
        if (ext.glDeleteProgramsARB) ext.glDeleteProgramsARB(1, &program);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        return -1;
    }
    return int(program);
}

// Only reports. A shader that failed to compile is still attached, and the failure then shows when
// the program is linked.
static void reportShader(GLuint shader, const char* path) {
    if (!ext.glGetShaderiv || !ext.glGetShaderInfoLog) return;
    GLint ok = GL_TRUE;
    ext.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return;
    // The buffer starts zeroed and the driver gets one byte less than its size, so the text is
    // terminated even if the driver writes nothing.
    char log[900] = {};
    ext.glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    debugMessage("GLSL compile failed: %s\n%s", path, log);
}

// False, with the driver's log on the debug channel, when the program did not link.
static bool linked(GLuint program, const char* name) {
    // Without this query the result cannot be known, and the program is taken as linked.
    if (!ext.glGetProgramiv) return true;
    GLint ok = GL_TRUE;
    ext.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return true;
    char log[900] = {};
    if (ext.glGetProgramInfoLog) ext.glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
    debugMessage("GLSL link failed: %s\n%s", name, log);
    return false;
}

// A compiled shader of one stage from the file, or 0 when there is no such file.
static GLuint compileShaderFile(const cEngine* e, const char* name, const char* extension, GLenum stage) {
    char path[kPathSize];
    std::vector<char> text;
    if (!dataPath(e, name, extension, path, sizeof path) || !readText(e, path, text)) return 0;
    GLuint shader = ext.glCreateShader(stage);
    const GLchar* source = text.data();
    // The length is passed explicitly and leaves out the closing NUL.
    GLint length = GLint(text.size() - 1);
    ext.glShaderSource(shader, 1, &source, &length);
    ext.glCompileShader(shader);
    reportShader(shader, path);
    return shader;
}

// One stage is enough: with only a "vert" or only a "frag" file, the fixed pipeline does the other
// stage. Returns -1 when both are missing or linking fails.
int loadGlslProgram(cEngine* e, const char* name) {
    if (!glslAvailable(e)) return -1;
    GLuint vertex = compileShaderFile(e, name, "vert", GL_VERTEX_SHADER);
    GLuint fragment = compileShaderFile(e, name, "frag", GL_FRAGMENT_SHADER);
    if (!vertex && !fragment) return -1;
    GLuint program = ext.glCreateProgram();
    if (vertex) ext.glAttachShader(program, vertex);
    if (fragment) ext.glAttachShader(program, fragment);
    ext.glLinkProgram(program);
    bool usable = linked(program, name);
    // The program keeps its shaders; the names go once nothing else needs them.
    if (ext.glDeleteShader) {
        if (vertex) ext.glDeleteShader(vertex);
        if (fragment) ext.glDeleteShader(fragment);
    }
    // A program the driver rejects is no program: selecting it would draw nothing.
    if (!usable) {
        if (ext.glDeleteProgram) ext.glDeleteProgram(program);
        return -1;
    }
    // Linking does not make the program current: the scene keeps drawing with
    // the fixed pipeline until an object or "glsl" selects a program.
    return int(program);
}

// Local parameters belong to the program object, so the value stays with it until it is set again.
// The program has to be bound to receive it and remains bound afterwards, but the target is not
// enabled.
void setLocalParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d) {
    if (!isArbProgram(e, program, vertex)) return;
    GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    ext.glBindProgramARB(target, GLuint(program));
    ext.glProgramLocalParameter4fARB(target, 0, a, b, c, d);
}

// Also enables the target, so what is drawn next uses the program until the caller disables it.
// The emboss program reads this parameter 0 as light position and shift.
void useProgramWithParameter(cEngine* e, bool vertex, int program, float a, float b, float c, float d) {
    if (!isArbProgram(e, program, vertex)) return;
    GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    glEnable(target);
    ext.glBindProgramARB(target, GLuint(program));
    ext.glProgramLocalParameter4fARB(target, 0, a, b, c, d);
}

// -1 (none) and 0 select the fixed pipeline; names that are no program change nothing.
void useGlslProgram(cEngine* e, int program) {
    // Guards the glUseProgram pointer for the calls below. Since -1 is also what a failed
    // loadGlslProgram returns, passing its result straight on selects the fixed pipeline.
    if (!glslAvailable(e)) return;
    if (program == -1 || program == 0)
        ext.glUseProgram(0);
    else if (isGlslProgram(e, program))
        ext.glUseProgram(GLuint(program));
}
