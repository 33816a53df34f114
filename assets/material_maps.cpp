/*
 * Fills a part's texture slots by adding suffixes to the base texture name, with engine switches
 * deciding which companions are tried. Slot value 0 means no texture. All slots are cleared first,
 * so a null name leaves the part untextured.
 */
#include "assets/material_maps.h"

#include <GL/gl.h>

#include <string>

#include "assets/mesh.h"
#include "assets/texture.h"
#include "core/engine.h"

static int16_t loadCompanion(cEngine* e, const std::string& base, const char* suffix) {
    return int16_t(loadTexture(e, (base + suffix).c_str(), GL_REPEAT));
}

void loadMaterialMaps(ModelData* o, int mesh, int part, const char* name) {
    if (!o || !o->engine || mesh < 0 || mesh >= int(o->meshes.size())) return;
    Mesh& m = o->meshes[mesh];
    if (part < 0 || part >= int(m.parts.size())) return;
    cEngine* e = o->engine;
    MeshPart& p = m.parts[part];

    p.baseTexture = p.transparent = p.normalMap = p.specularMap = 0;
    p.embossMap = p.embossInverse = p.envMap = p.lightmap = 0;
    if (!name) return;
    std::string base(name);

    p.baseTexture = int16_t(loadTexture(e, name, GL_REPEAT));
    // Four channels mean the base texture has alpha: the part is marked, and so is the whole
    // model.
    if (p.baseTexture != 0 && e->textures[p.baseTexture].channels == 4) {
        p.transparent = 1;
        o->alpha = 1;
    }
    if (e->lightmaps) p.lightmap = loadCompanion(e, base, "_LITE");
    if (e->envMaps) p.envMap = loadCompanion(e, base, "_ENV");
    if (e->normalMaps) {
        p.normalMap = loadCompanion(e, base, "_NORMAL");
        // Without a "_NORMAL" map the "_SPECULAR" one fills both slots; when a normal map is
        // found, specularMap stays 0.
        if (p.normalMap == 0) p.normalMap = p.specularMap = loadCompanion(e, base, "_SPECULAR");
        if (p.normalMap != 0) o->tangentSpace = 1;
    }
    // Embossing is the fallback for a part without a normal map, including when normal maps are
    // switched off. The inverse is taken from the record right after the emboss map.
    if (e->programEffect && p.normalMap == 0) {
        p.embossMap = int16_t(loadEmbossTexture(e, (base + "_BUMP").c_str()));
        if (p.embossMap != 0) p.embossInverse = int16_t(p.embossMap + 1);
    }
}
