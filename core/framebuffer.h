// Off-screen render targets: a framebuffer object with its own colour texture
// and a depth-and-stencil renderbuffer, of any size the driver allows. What is
// drawn there needs no window pixels, so a target larger than the window, or a
// window partly off screen or covered, still renders whole.
#pragma once
#include <cstdint>

class cEngine;

struct RenderTarget {
    uint32_t framebuffer = 0;
    uint32_t colorTexture = 0;  // GL_TEXTURE_2D, RGBA, linear, clamped to edge
    uint32_t depthStencil = 0;  // renderbuffer: depth with stencil where the driver packs them
    int width = 0;
    int height = 0;
    int32_t previousFramebuffer = 0;  // bound before bindRenderTarget, restored by unbind
    // False for a texture or buffer borrowed from elsewhere (createTextureTarget):
    // destroyRenderTarget then leaves it alone.
    bool ownsColor = true;
    bool ownsDepth = true;
};

// True when the probe found framebuffer objects (GL_ARB_framebuffer_object or
// GL_EXT_framebuffer_object) and the engine's switch allows them.
bool framebuffersAvailable(const cEngine* e);

// Makes a target of width x height. False (t left empty, nothing allocated)
// when framebuffers are unavailable, the size is not positive or beyond the
// driver's limits, or the driver refuses the combination.
// With `alpha` false the colour texture is RGB: sampled, it gives alpha 1,
// as a copy into an RGB texture does. Without `depth` the target has colour only.
bool createRenderTarget(cEngine* e, RenderTarget* t, int width, int height, bool alpha = true, bool depth = true);

// A target that draws into level 0 of a 2D texture the caller keeps (of
// width x height), with the depth-and-stencil buffer of `depthOf` (of the same
// size) or none. False, t left empty, when the driver refuses it.
bool createTextureTarget(cEngine* e, RenderTarget* t, uint32_t texture, int width, int height,
                         const RenderTarget* depthOf);

// Draws and reads go to the target until unbind; the viewport is the caller's.
void bindRenderTarget(RenderTarget* t);
// Back to the framebuffer bound before bindRenderTarget.
void unbindRenderTarget(RenderTarget* t);

// The lower-left width x height of the framebuffer bound now (for reading
// and drawing alike), filtered linearly into the whole of `t`; a multisampled source is resolved on the
// way, only as often as `t` has pixels (so a smaller target is a cheaper
// resolve). Scissor and bindings are left as they were. False, nothing
// drawn, where the driver has no blits or cannot scale a multisampled one;
// a driver that refuses the formats shows as a GL error.
bool blitInto(const cEngine* e, RenderTarget* t, int width, int height);

// Frees the GL objects; the record is empty afterwards. Safe on an empty record.
void destroyRenderTarget(RenderTarget* t);
