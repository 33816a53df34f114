// A placed model of the scene: meshes split into parts (one material each),
// placement, render switches, per-object programs and derived data.
#pragma once
#include <cstdint>
#include <vector>

#include "assets/mesh.h"

class cEngine;
class btCollisionShape;
class btRigidBody;

constexpr int kNoCulling = 2;

// The model part (meshes, boxes, name, winding, material flags) is what the
// model readers fill; the rest is placement, switches and programs.
class cObject : public ModelData {
public:
    btCollisionShape* shape = nullptr;
    btRigidBody* body = nullptr;
    uint8_t isStatic = 1;
    float scale[3] = {1, 1, 1};
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float specularThreshold[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    int32_t primitive = 4;
    uint8_t active = 0;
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
    uint8_t csgMark = 0;
    int16_t fixed = 0;
    int32_t cubeMap = 0;
    float worldBox[8][3] = {};
    uint8_t moved = 1;
    uint32_t visibilityView = 0;  // the engine's view generation `visible` was worked out under
    float bumpLevel = 0.008f;
    // Kept so the scene can be written back as commands: the product of every
    // "scale" since the load (it changes the meshes themselves) and the
    // winding the model came with ("cull" switches relative to it).
    float appliedScale[3] = {1, 1, 1};
    int32_t modelFrontFace = kGlCcw;

    explicit cObject(cEngine* owner);
    ~cObject();
    cObject(const cObject&) = delete;
    cObject& operator=(const cObject&) = delete;

    int loadModel(const char* modelName);
    void releaseObject();
    void scaleObject(float sx, float sy, float sz);
    void updateVisibility();

    // Material setters of the object commands and the built-in scene. The
    // colour setters walk every part of every mesh.
    void setDiffuse(float r, float g, float b);                // alpha kept
    void setDiffuseRgba(float r, float g, float b, float a);   // transparency flags kept
    void setAmbient(float r, float g, float b);
    void setSpecular(float r, float g, float b);
    void setShininess(float s0, float s1, float s2);
    // Diffuse alpha of every part; below 1 the object and its parts turn transparent.
    void setOpacity(float a);
    // Diffuse components of one part; a component of exactly -1 stays. An
    // alpha below 1 makes the part transparent. 0 when the part does not exist.
    int setPartColor(int mesh, int part, float r, float g, float b, float a);
    // Texture slot kind (0 base, 1 env, 2 lightmap, 3 emboss, 4 normal, other:
    // base) of every part of the meshes with texture coordinates. 0 when the
    // index is not a loaded texture.
    int setTextureSlot(int texture, int kind);
    // Base texture of one part; 0 when the part or the texture does not exist.
    int setPartTexture(int mesh, int part, int texture);
    // blendMode of one mesh, or of all when mesh is -1; mode 9 changes nothing.
    int setBlendMode(int mesh, int mode);
    // 0: counter-clockwise, 1: clockwise; asking for the winding in force (or
    // any other value) switches culling and the frustum test off.
    void setCulling(int mode);

private:
    void clearMeshes();
    bool validPart(int mesh, int part) const;
};

// Model matrix and world boxes from position, rotation and the local boxes.
void updatePlacement(cObject* object);
// Sets every object's moved flag (the engine's markObjectsMoved).
void markObjectsMoved(cEngine* e);

int createObject(cEngine* e, const char* name);
// True when the data folder holds a model of that name in a format loadModel
// reads ("gfx", "3ds", "obj" or one read through Assimp).
bool hasModelFile(const cEngine* e, const char* name);
int deleteObject(cEngine* e, int slot);
