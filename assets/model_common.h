// Helpers shared by the model readers (not part of the public reader API).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/model_readers.h"

// Hands freshly parsed meshes to the object (only after the whole file parsed).
void setMeshes(ModelData* o, std::vector<Mesh>&& meshes);
// Leaves the object without meshes so the next format starts clean.
void clearMeshes(ModelData* o);
// Images are loaded only when the object's engine has a GL context; without one
// the texture slots stay 0 and only the names are kept.
bool canLoadTextures(const ModelData* o);
// Fills the texture slots of one part from the base name the file gives.
void applyMaterialMaps(ModelData* o, int mesh, int part, const std::string& name);

// Every allocation a reader makes for a model is charged here before it is
// made, against kModelMemoryPerFileByte times the file's size plus
// kModelMemoryBase; the file's own bytes, which the caller holds, count as one
// of the multiples. So a small hostile file cannot claim a large block.
class ModelBudget {
public:
    explicit ModelBudget(uint64_t fileBytes) : left_(kModelMemoryBase + (kModelMemoryPerFileByte - 1) * fileBytes) {}
    // Charges `count` items of `bytes` each; false (and nothing charged) when
    // they do not fit what is left.
    bool take(uint64_t count, uint64_t bytes) {
        if (bytes != 0 && count > left_ / bytes) return exhausted_ = true, false;
        left_ -= count * bytes;
        return true;
    }
    bool exhausted() const { return exhausted_; }

private:
    uint64_t left_;
    bool exhausted_ = false;
};

// The first non-finite value in `v`, or -1.
long firstNonFinite(const float* v, size_t count);
// Normals the importers derive from finite but huge coordinates can still
// overflow; a model whose normals are not all finite is refused (`what` names
// the format in the message).
bool normalsAreFinite(const ModelData* o, const char* what);

// One "newmtl" entry of an OBJ material library. Colours the file does not
// give keep the values below; texture names are as the file gives them,
// folder separators turned into '/'.
struct ObjMaterial {
    std::string name;
    float ambient[3] = {0.2f, 0.2f, 0.2f};
    float diffuse[3] = {0.8f, 0.8f, 0.8f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    float opacity = 1.0f;
    bool hasDiffuse = false;
    std::string diffuseMap, bumpMap, specularMap;
};
// Parses a material library ("newmtl", "Ka", "Kd", "Ks", "Ns", "d", "Tr",
// "map_Kd", "map_bump"/"bump", "map_Ks"); unknown statements are skipped.
// At most `maxMaterials` entries are kept. False when the text is not a
// library at all (binary bytes, or no "newmtl").
bool readObjMaterials(const char* text, size_t size, std::vector<ObjMaterial>& out, size_t maxMaterials);
