// Mesh data as the model readers build it: meshes split into parts (one
// material each), and the normals, tangents and boxes derived from them.
#pragma once
#include <cstdint>
#include <vector>

class cEngine;

constexpr int kGlCcw = 0x901;
constexpr int kGlCw = 0x900;

// One triangle's entry in a part's shadow neighbour table.
struct FaceAdjacency {
    int32_t neighbour[3];  // triangle across edge e (index slot e to e + 1); -1 none
    uint8_t lit;           // faces the light being processed
};

struct MeshPart {
    std::vector<uint16_t> indices;      // faceCount x 3 vertex indices
    std::vector<float> faceNormals;     // faceCount x 3, unit face normals
    int32_t faceCount = 0;
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {1, 1, 1, 1};    // alpha 0: the part is not drawn
    float specular[4] = {0, 0, 0, 1};
    float shininess[4] = {0, 0, 0, 0};  // [0] is the GL shininess
    int16_t baseTexture = 0;
    int16_t embossMap = 0;
    int16_t embossInverse = 0;
    int16_t normalMap = 0;
    int16_t specularMap = 0;
    int16_t envMap = 0;
    int16_t lightmap = 0;
    uint8_t transparent = 0;
    std::vector<int32_t> lightmapCoords;  // faceCount x 3 corners x 4, or empty
    std::vector<float> tangents;          // faceCount x 3 corners x 3, or empty
    std::vector<float> binormals;         // faceCount x 3 corners x 3, or empty
    std::vector<FaceAdjacency> adjacency;  // shadow neighbour table, or empty
};

struct Mesh {
    std::vector<float> positions;  // vertexCount x 3
    std::vector<float> texCoords;  // texCoordCount x 2, indexed by vertex
    std::vector<MeshPart> parts;   // partCount
    std::vector<float> normals;    // vertexCount x 3
    int32_t vertexCount = 0;
    int32_t texCoordCount = 0;
    int32_t partCount = 0;
    float localBox[8][3] = {};
    float worldBox[8][3] = {};
    int16_t visible = 0;
    int32_t blendMode = 0;
    char name[12] = {};
};

// What a model file gives: the meshes, their boxes, the name and the flags the
// materials set. A scene object is one of these plus its placement.
struct ModelData {
    cEngine* engine = nullptr;
    int32_t meshCount = 0;
    std::vector<Mesh> meshes;
    uint8_t alpha = 0;         // some part is transparent
    uint8_t tangentSpace = 0;  // some part has a normal map
    int32_t frontFace = kGlCcw;
    float localBox[8][3] = {};
    char name[256] = {};

    explicit ModelData(cEngine* owner = nullptr) : engine(owner) {}

    void buildBoxes();
    // Normals of every mesh, and tangents when normal maps are in use.
    void buildNormals();
    void buildTangents();
};

// Face normals and averaged vertex normals of one mesh (clockwise winding
// flips the face normals).
void buildMeshNormals(Mesh& mesh, bool clockwise);
