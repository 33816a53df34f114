#include "app/data_check.h"

#include <cstring>
#include <string>

#include "assets/case_lookup.h"
#include "assets/texture.h"
#include "core/engine.h"
#include "scene/object.h"

namespace {

// The first of name.ext1, name.ext2, ... that exists (any letter case), or "".
std::string firstExisting(const cEngine* e, const std::string& name, const std::vector<std::string>& extensions) {
    std::vector<std::string> names;
    for (const std::string& x : extensions) names.push_back(x.empty() ? name : name + "." + x);
    for (const std::string& n : names)
        if (isRegularFile(std::string(e->dataDir) + n)) return n;
    std::string found = findFileIgnoringCase(e->dataDir, names);
    return found.empty() ? found : found.substr(strlen(e->dataDir));
}

// "missing from the data folder DIR: WHAT "NAME" (CANDIDATES): EFFECT", or,
// when a candidate is there and gave nothing, "cannot use DIR FILE: EFFECT".
void report(const cEngine* e, const char* what, const std::string& name, const std::vector<std::string>& extensions,
            const char* effect) {
    std::string file = firstExisting(e, name, extensions);
    if (!file.empty()) {
        debugMessage("cannot use %s%s: %s", e->dataDir, file.c_str(), effect);
        return;
    }
    std::string candidates;
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) candidates += i + 1 == extensions.size() ? " or " : ", ";
        candidates += extensions[i].empty() ? name : name + "." + extensions[i];
    }
    debugMessage("missing from the data folder %s: %s \"%s\" (%s): %s", e->dataDir, what, name.c_str(),
                 candidates.c_str(), effect);
}

// True when an object of the demo was created under this model name and got
// no face to draw: no file, one that did not read, or one without faces.
bool demoModelMissing(const cEngine* e, const char* name) {
    for (int i = 0; i < e->objectCount; ++i) {
        const cObject* o = e->objects[i];
        if (!o || strcmp(o->name, name) != 0) continue;
        long faces = 0;
        for (const Mesh& m : o->meshes)
            for (const MeshPart& p : m.parts) faces += p.faceCount;
        if (faces == 0) return true;
    }
    return false;
}

}  // namespace

void reportMissingData(cEngine* e) {
    static const std::vector<std::string> models = {"gfx", "3ds", "obj"};
    static const std::vector<std::string> images = {"", "jpg", "png"};
    if (e->builtinScene) {
        if (demoModelMissing(e, "floor"))
            report(e, "model", "floor", models, "the demo room has no floor and no walls");
        if (demoModelMissing(e, "cube")) report(e, "model", "cube", models, "the demo has no falling boxes");
        int plain = findTexture(e, "Plain");
        if (plain < 0 || !e->textures[plain].loaded)
            report(e, "texture", "Plain", images, "the demo room is drawn without its texture");
    }
    const char* noText = "no statistics text and no annotation labels";
    if (!e->textures[e->fontTexture].loaded || e->fontTexture == 0) report(e, "font image", "font", images, noText);
    if (e->glyphCount == 0) report(e, "font glyph file", "font", {"fnt"}, noText);
}
