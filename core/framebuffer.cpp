/*
 * Builds, binds, fills and frees off-screen targets through the `ext` table, so a GL context must
 * be current. Both create functions empty the record, attach images to a new framebuffer object
 * and write the size only once the driver calls it complete; a failure on the way goes through
 * destroyRenderTarget. The framebuffer binding is read from GL before it is changed and put back
 * afterwards, which lets these calls sit in the middle of other drawing.
 */
#include "core/framebuffer.h"

#include "core/engine.h"
#include "core/gl.h"

// Leaves out glBlitFramebuffer, which can be null while the rest is set; blitInto tests that
// pointer itself.
bool framebuffersAvailable(const cEngine* e) {
    return e && e->framebufferObjects && ext.glGenFramebuffers && ext.glBindFramebuffer &&
           ext.glFramebufferTexture2D && ext.glGenRenderbuffers && ext.glBindRenderbuffer &&
           ext.glRenderbufferStorage && ext.glFramebufferRenderbuffer && ext.glCheckFramebufferStatus &&
           ext.glDeleteFramebuffers && ext.glDeleteRenderbuffers;
}

// Shadows and CSG need stencil in every view; a driver without packed
// depth-stencil still gets a depth buffer.
static bool packedDepthStencil() {
    return hasExtension("GL_ARB_framebuffer_object") || hasExtension("GL_EXT_packed_depth_stencil");
}

bool createRenderTarget(cEngine* e, RenderTarget* t, int width, int height, bool alpha, bool depth) {
    // The record is overwritten, not freed: a target that still holds GL objects has to go through
    // destroyRenderTarget first.
    if (!t) return false;
    *t = RenderTarget();
    if (!framebuffersAvailable(e) || width <= 0 || height <= 0) return false;
    GLint maxTexture = 0, maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // Both limits apply even to a target without depth, which makes no renderbuffer.
    if (width > maxTexture || height > maxTexture || width > maxRenderbuffer || height > maxRenderbuffer)
        return false;

    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // Empties GL's error queue, so that the check after the allocations sees only errors raised
    // here.
    while (glGetError() != GL_NO_ERROR) {
    }

    glGenTextures(1, &t->colorTexture);
    glBindTexture(GL_TEXTURE_2D, t->colorTexture);
    // GL's default minifying filter expects mipmaps; with only level 0 present the texture would
    // be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer reserves storage without filling it: the contents are undefined until
    // something is drawn or cleared.
    glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA8 : GL_RGB8, width, height, 0, alpha ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));

    bool packed = packedDepthStencil();
    if (depth) {
        ext.glGenRenderbuffers(1, &t->depthStencil);
        ext.glBindRenderbuffer(GL_RENDERBUFFER, t->depthStencil);
        ext.glRenderbufferStorage(GL_RENDERBUFFER, packed ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, width,
                                  height);
        ext.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // Storage the driver could not provide, colour or depth, shows as a GL error here;
    // completeness is tested separately below.
    bool allocated = glGetError() == GL_NO_ERROR;

    ext.glGenFramebuffers(1, &t->framebuffer);
    ext.glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    ext.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->colorTexture, 0);
    if (depth) {
        ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthStencil);
        // One packed renderbuffer serves both attachment points, so depth and stencil share their
        // storage.
        if (packed)
            ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depthStencil);
    }
    bool complete = ext.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Restored before the result is looked at, so success and failure both leave the caller's
    // framebuffer bound.
    ext.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));

    if (!allocated || !complete) {
        destroyRenderTarget(t);
        return false;
    }
    t->width = width;
    t->height = height;
    return true;
}

bool createTextureTarget(cEngine* e, RenderTarget* t, uint32_t texture, int width, int height,
                         const RenderTarget* depthOf) {
    if (!t) return false;
    *t = RenderTarget();
    if (!framebuffersAvailable(e) || texture == 0 || width <= 0 || height <= 0) return false;
    // Compared with the recorded size: a 512 x 512 `depthOf` is refused for a 256 x 256 texture,
    // and so is an empty record, whose size is 0 x 0.
    if (depthOf && (depthOf->width != width || depthOf->height != height)) return false;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    t->colorTexture = texture;
    // Ownership is given up before the first step that can fail; otherwise destroyRenderTarget on
    // the failure path would delete the caller's texture and the depth buffer of `depthOf`.
    t->ownsColor = false;
    // Also 0 when `depthOf` was made without depth; the new target then has colour only. The
    // buffer is shared, so `depthOf` has to outlive this target's use of it.
    t->depthStencil = depthOf ? depthOf->depthStencil : 0;
    t->ownsDepth = false;
    ext.glGenFramebuffers(1, &t->framebuffer);
    ext.glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    ext.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (t->depthStencil) {
        ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthStencil);
        if (packedDepthStencil())
            ext.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depthStencil);
    }
    bool complete = ext.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    ext.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    if (!complete || glGetError() != GL_NO_ERROR) {
        destroyRenderTarget(t);
        return false;
    }
    t->width = width;
    t->height = height;
    return true;
}

void bindRenderTarget(RenderTarget* t) {
    if (!t || !t->framebuffer) return;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // There is room for one saved binding per target. Different targets may nest if they are
    // unbound in reverse order, but binding the same one twice would save its own framebuffer as
    // the previous one.
    t->previousFramebuffer = previous;
    ext.glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
}

void unbindRenderTarget(RenderTarget* t) {
    if (!t || !t->framebuffer) return;
    ext.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(t->previousFramebuffer));
    t->previousFramebuffer = 0;
}

bool blitInto(const cEngine* e, RenderTarget* t, int width, int height) {
    if (!framebuffersAvailable(e) || !ext.glBlitFramebuffer || !t || !t->framebuffer || width <= 0 || height <= 0)
        return false;
    GLint sampleBuffers = 0;
    // Describes the framebuffer bound for drawing, so it has to be asked before `t` is bound; the
    // source is taken to be that same framebuffer.
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    GLenum filter = GL_LINEAR;
    // A multisampled source may only be scaled with the extension's own filters.
    if (sampleBuffers > 0 && (width != t->width || height != t->height)) {
        // With multisampling, 1280 x 720 into a target of that size is a plain resolve and keeps
        // GL_LINEAR; into 512 x 512 it needs this extension.
        if (!hasExtension("GL_EXT_framebuffer_multisample_blit_scaled")) return false;
        filter = GL_SCALED_RESOLVE_FASTEST_EXT;
    }
    GLint previousDraw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    // The scissor clips blits too; the whole target is meant.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    // Only the draw binding moves; the read binding stays on the caller's framebuffer, which is
    // the source of the blit.
    ext.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t->framebuffer);
    ext.glBlitFramebuffer(0, 0, width, height, 0, 0, t->width, t->height, GL_COLOR_BUFFER_BIT, filter);
    ext.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    return true;
}

void destroyRenderTarget(RenderTarget* t) {
    if (!t) return;
    // The pointer tests let an empty record pass even where the driver never supplied these entry
    // points.
    if (t->framebuffer && ext.glDeleteFramebuffers) ext.glDeleteFramebuffers(1, &t->framebuffer);
    if (t->ownsDepth && t->depthStencil && ext.glDeleteRenderbuffers) ext.glDeleteRenderbuffers(1, &t->depthStencil);
    if (t->ownsColor && t->colorTexture) glDeleteTextures(1, &t->colorTexture);
    *t = RenderTarget();
}
