// A placed model of the scene: meshes split into parts (one material each),
// placement, render switches, per-object programs and derived data.
#pragma once
#include <cstdint>
#include <vector>

class cEngine;
class btCollisionShape;
class btRigidBody;

constexpr int kGlCcw = 0x901;
constexpr int kGlCw = 0x900;
constexpr int kNoCulling = 2;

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
    std::vector<int32_t> adjacency;       // shadow neighbour table, or empty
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

class cObject {
public:
    btCollisionShape* shape = nullptr;
    btRigidBody* body = nullptr;
    uint8_t isStatic = 1;
    float scale[3] = {1, 1, 1};
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float specularThreshold[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    int32_t meshCount = 0;
    std::vector<Mesh> meshes;
    int32_t primitive = 4;
    uint8_t active = 0;
    cEngine* engine = nullptr;
    uint8_t useScale = 0;
    int32_t vertexProgram = -1;
    int32_t fragmentProgram = -1;
    int32_t glslProgram = -1;
    int32_t sampleAngle = 120;
    int32_t sampleDepth = 1;
    uint8_t frustumTest = 1;
    uint8_t depthWrite = 1;
    uint8_t alphaTest = 0;
    uint8_t unlit = 1;
    uint8_t envAdd = 1;
    uint8_t lightmapModulate = 0;
    uint8_t fog = 1;
    uint8_t smooth = 1;
    int16_t visible = 0;
    uint8_t alpha = 0;
    uint8_t tangentSpace = 0;
    uint8_t csgMark = 0;
    int16_t fixed = 0;
    int32_t cubeMap = 0;
    int32_t frontFace = kGlCcw;
    float localBox[8][3] = {};
    float worldBox[8][3] = {};
    uint8_t moved = 1;
    float bumpLevel = 0.008f;
    char name[256] = {};

    explicit cObject(cEngine* owner);
    ~cObject();
    cObject(const cObject&) = delete;
    cObject& operator=(const cObject&) = delete;

    int loadModel(const char* modelName);
    void releaseObject();
    void buildBoxes();
    void buildNormals();
    void buildTangents();
    void scaleObject(float sx, float sy, float sz);
    void updateVisibility();
};

int createObject(cEngine* e, const char* name);
int deleteObject(cEngine* e, int slot);
