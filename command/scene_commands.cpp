#include "command/scene_commands.h"

#include <cstring>

#include "assets/cube_map.h"
#include "assets/texture.h"
#include "command/clear_scene.h"
#include "command/fade.h"
#include "command/scene_dump.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/gl.h"
#include "core/table.h"
#include "interaction/input.h"
#include "interaction/screenshot.h"
#include "lighting/programs.h"
#include "scene/object.h"
#include "scene/object_commands.h"

namespace {

using SceneHandler = void (*)(cEngine*, const CommandArgs&);

int iv(const CommandArgs& a) { return truncArg(a.value); }
int ip1(const CommandArgs& a) { return truncArg(a.p1); }

// Window sizes are 16-bit; larger requests stop at the largest.
int viewSize(int v) { return v > 32767 ? 32767 : v; }

void start(cEngine* e, const CommandArgs&) { e->running = 1; }
void stop(cEngine* e, const CommandArgs&) { e->running = 0; }
void draw(cEngine* e, const CommandArgs& a) { setDrawMode(e, iv(a) != 0); }

void fogRange(cEngine* e, const CommandArgs& a) {
    e->fogStart = a.value;
    e->fogEnd = a.p1;
    applyFog(e);
}

void colour(cEngine* e, const CommandArgs& a) { setClearColor(e, a.value, a.p1, a.p2, 0.0f); }
void fov(cEngine* e, const CommandArgs& a) { setPerspective(e, e->nearPlane, e->farPlane, a.value); }
void clip(cEngine* e, const CommandArgs& a) { setPerspective(e, a.value, a.p1, e->fov); }
void camera(cEngine* e, const CommandArgs& a) { setPerspective(e, a.value, a.p1, a.p2); }
void startFade(cEngine* e, const CommandArgs& a) { fade(e, a.value, a.p1, a.p2, a.p3, a.p4); }
void size(cEngine* e, const CommandArgs& a) { resizeView(e, viewSize(iv(a)), viewSize(ip1(a)), 0.0f); }
void save(cEngine* e, const CommandArgs&) { saveScreenshot(e); }
void cleanup(cEngine* e, const CommandArgs&) { clearScene(e); }

// Both records must exist in the table; the texture manager checks they are loaded.
void swapTextures(cEngine* e, const CommandArgs& a) {
    int x = indexArg(a.value), y = indexArg(a.p1);
    if (x < 0 || y < 0 || x >= kTextureSlots || y >= kTextureSlots) return;
    swapTextureNames(e, x, y);
}

void geometry(cEngine* e, const CommandArgs& a) { e->geometryOverlay = iv(a); }

void wantFps(cEngine* e, const CommandArgs& a) {
    e->wantFps = iv(a);
    e->frameDelay = 0;
    e->frameCount = 0;
    e->fps = 0;
}

void setSpinCommand(cEngine* e, const CommandArgs& a) { setSpin(e, a.value, a.p1); }
void spinCommand(cEngine* e, const CommandArgs& a) { spinCamera(e, a.value, a.p1); }
void position(cEngine* e, const CommandArgs& a) { setCameraPosition(e, a.value, a.p1, a.p2); }
void rotation(cEngine* e, const CommandArgs& a) { setCameraRotation(e, a.value, a.p1, a.p2); }
void filter(cEngine* e, const CommandArgs& a) { setFilterMode(e, iv(a)); }
void transparency(cEngine* e, const CommandArgs& a) { e->alphaThreshold = a.value; }
void keyboard(cEngine* e, const CommandArgs& a) { e->keyboardControl = iv(a) != 0; }

void speed(cEngine* e, const CommandArgs& a) {
    e->moveStep = a.value;
    e->turnStep = a.p1;
}

void focus(cEngine* e, const CommandArgs& a) { e->focus = iv(a); }
void collide(cEngine* e, const CommandArgs& a) { e->cameraCollision = iv(a) != 0; }

// A new shared cube map from the "CUBEMAP_*" faces; a failed load leaves the old one.
void cubeMap(cEngine* e, const CommandArgs&) { loadCubeMap(e, "CUBEMAP", true); }

// "glsl" selects the current GLSL program; the other names attach an ARB
// program to an object through the object's own "vprog"/"fprog" command, so
// both routes make the same checks. The name is reduced to that one keyword:
// a scene name may hold words the object table would match first.
void bindProgram(cEngine* e, const CommandArgs& a) {
    if (hasKeyword(a.name, "glsl")) {
        useGlslProgram(e, ip1(a));
        return;
    }
    cObject* o = tableAt(e->objects, indexArg(a.value));
    if (!o) return;
    CommandArgs objectArgs;
    objectArgs.name = hasKeyword(a.name, "fprog") ? "fprog" : "vprog";
    objectArgs.p1 = a.p1;
    int ignored = 0;
    objectCommand(o, objectArgs, &ignored);
}

// Programs are GL names: a negative or non-finite value names none.
void programParameter(cEngine* e, const CommandArgs& a) {
    int program = indexArg(a.value);
    if (!e->shaderPrograms || program < 0) return;
    setLocalParameter(e, !hasKeyword(a.name, "fpparm"), program, a.p1, a.p2, a.p3, a.p4);
}

struct SceneCommand {
    const char* keyword;
    SceneHandler run;
};

// Tried in this order; the first keyword found in the name runs.
const SceneCommand kSceneCommands[] = {
    {"start", start},         {"stop", stop},
    {"draw", draw},           {"fogrange", fogRange},
    {"fogcolor", colour},     {"fov", fov},
    {"clip", clip},           {"camera", camera},
    {"color", colour},        {"fade", startFade},
    {"size", size},           {"save", save},
    {"cleanup", cleanup},     {"swaptex", swapTextures},
    {"geometry", geometry},   {"wantfps", wantFps},
    {"setspin", setSpinCommand}, {"spincam", spinCommand},
    {"position", position},   {"rotation", rotation},
    {"tfilter", filter},      {"transp", transparency},
    {"keybd", keyboard},      {"speed", speed},
    {"focus", focus},         {"collide", collide},
    {"cubemap", cubeMap},     {"shader", bindProgram},
    {"vprog", bindProgram},   {"fprog", bindProgram},
    {"glsl", bindProgram},    {"shadparm", programParameter},
    {"vpparm", programParameter}, {"fpparm", programParameter},
};

}  // namespace

int sceneCommand(cEngine* e, const CommandArgs& a, int* result) {
    *result = 0;
    // "dump:NAME" comes first: the file name may hold any of the keywords below.
    if (const char* dumpName = dumpCommandName(a.name)) {
        *result = dumpScene(e, dumpName, truncArg(a.value) != 0);
        return CommandRecognised;
    }
    for (const SceneCommand& c : kSceneCommands) {
        if (!hasKeyword(a.name, c.keyword)) continue;
        c.run(e, a);
        return CommandRecognised;
    }
    return CommandUnrecognised;
}
