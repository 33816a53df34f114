// Live texture effects on one part of one mesh of a scene object: renders of
// the scene from another camera into one of the part's texture slots, or from
// the object's position into its cube map (live reflections); a cycle of
// textures through a slot; and scrolling texture coordinates.
#pragma once
#include <cstdint>

#include "core/command_args.h"
#include "core/framebuffer.h"

class cEngine;
class cObject;
struct Mesh;
struct MeshPart;

constexpr int kTexgfxFrames = 999;
constexpr int kTexgfxCubeTarget = 999;

class cTexgfx {
public:
    cEngine* engine = nullptr;
    int32_t object = 0;
    int32_t mesh = 0;
    int32_t part = 0;
    int32_t target = 0;
    uint8_t active = 0;

    uint8_t animating = 0;
    uint16_t frameCount = 0;
    int16_t frameInterval = 10;  // milliseconds; negative steps on every pass
    uint32_t nextFrameTime = 0;
    uint16_t frames[kTexgfxFrames] = {};
    uint16_t currentFrame = 0;

    uint8_t scrolling = 0;
    int16_t scrollInterval = 10;
    uint32_t nextScrollTime = 0;
    float scrollU = 0, scrollV = 0;

    uint8_t rendering = 0;
    float cameraPosition[3] = {0, 0, 0};  // camTranslation of a flat render; factors for a cube render
    float cameraAngles[3] = {0, 0, 0};
    int32_t fieldOfView = -1;  // -1 keeps the engine's
    int32_t renderInterval = 10;
    uint32_t nextRenderTime = 0;

    // Where renders are drawn when the driver has framebuffer objects; sized
    // to the destination and kept between renders.
    RenderTarget offscreen;

    explicit cTexgfx(cEngine* owner);
    ~cTexgfx();
    cTexgfx(const cTexgfx&) = delete;
    cTexgfx& operator=(const cTexgfx&) = delete;

    // Animation and scrolling, each at its own interval.
    void update();
    // A render from cameraPosition / cameraAngles into the slot `target` selects.
    void renderFlat();
    // Six renders from the object's position into its cube map.
    void renderCube();

    // The object, mesh and part named, or null when any does not exist.
    cObject* targetObject() const;
    Mesh* targetMesh() const;
    MeshPart* targetPart() const;
    // Texture index the render writes (flat targets).
    int renderDestination() const;

private:
    bool renderDue();
    // Binds a render target of w x h, or false to draw into the back buffer.
    bool beginOffscreen(int w, int h);
    void endOffscreen(bool offscreenBound);
};

// Slot index or -1 when the table is full; `object` is the index value's low 8 bits.
int createTexgfx(cEngine* e, int objectSlot);
// Always 1.
int destroyTexgfx(cEngine* e, int slot);

// Commands of kind 2.
int texgfxCommand(cTexgfx* t, const CommandArgs& a, int* result);
