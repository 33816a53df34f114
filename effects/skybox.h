// The scene's background: six textured faces of a large cube around the eye,
// turning with the camera but never moving with it.
#pragma once
#include <cstdint>

#include "core/command_args.h"

class cEngine;

class cSkybox {
public:
    uint8_t active = 0;
    float rotation[3] = {0, 0, 0};  // degrees about x, y, z after the camera's rotation
    cEngine* engine = nullptr;
    uint16_t baseTexture = 0;        // top face; the other five are the records after it
    int32_t halfSize = 40000;
    float color[4] = {1, 1, 1, 1};

    explicit cSkybox(cEngine* owner);
    // Texture index of the top face, 0 when it did not load. All six faces
    // are attempted whatever the earlier ones gave.
    int loadFaces(const char* name);
    // The faces to draw: a top texture in the last five records would take
    // the others from beyond the table, so such a set is refused.
    bool facesUsable() const;
    void draw();
};

// Single-slot lifetime: 1 when created, 0 when a skybox exists.
int createSkybox(cEngine* e);
// Always 1, also without a skybox.
int destroySkybox(cEngine* e);

// Commands of kind 7: "active", "size", "rotation", "color", anything else a
// face set name.
int skyboxCommand(cSkybox* s, const CommandArgs& a, int* result);
