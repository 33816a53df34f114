#include "effects/screen_pass.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "assets/texture.h"
#include "core/camera.h"
#include "core/engine.h"
#include "core/extensions.h"
#include "core/gl.h"

bool effectTextureUsable(const cEngine* e, int index) {
    if (index <= 0 || index >= kTextureSlots) return false;
    const TextureRecord& t = e->textures[index];
    return t.loaded && t.glName != 0 && t.width > 0 && t.height > 0;
}

int effectTextureWidth(const cEngine* e, int index) {
    return index >= 0 && index < kTextureSlots ? e->textures[index].width : 0;
}

int effectTextureHeight(const cEngine* e, int index) {
    return index >= 0 && index < kTextureSlots ? e->textures[index].height : 0;
}

void releaseEffectTexture(cEngine* e, int* index) {
    if (*index != kNoTexture) deleteTexture(e, *index);
    *index = kNoTexture;
}

static int createZeroTexture(cEngine* e, int width, int height, int wrap) {
    std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[size_t(width) * height * 3]());
    if (!zeros) return kNoTexture;
    int index = createBufferTexture(e, zeros.get(), width, height, wrap);
    return index > 0 ? index : kNoTexture;
}

// A texture the effects render into: linear filters without mipmaps (only
// level 0 is ever filled, and it is read texel for texel or magnified, where
// a mipmap filter only costs software GL a level of detail per pixel), and
// no size cap, so it keeps exactly the size asked for.
static int createRenderTexture(cEngine* e, int width, int height, int wrap) {
    int filterMode = e->filterMode;
    uint8_t anisotropic = e->anisotropic, trilinear = e->trilinear;
    int16_t cap = e->textureSizeCap;
    e->filterMode = 1;
    e->anisotropic = 0;
    e->trilinear = 0;
    e->textureSizeCap = 0;
    int index = createZeroTexture(e, width, height, wrap);
    e->filterMode = filterMode;
    e->anisotropic = anisotropic;
    e->trilinear = trilinear;
    e->textureSizeCap = cap;
    return index;
}

int createWindowTexture(cEngine* e, int wrap) {
    int w = e->width, h = e->height;
    if (!fitRenderSize(&w) || !fitRenderSize(&h)) return kNoTexture;
    return createRenderTexture(e, w, h, wrap);
}

int createSquareTexture(cEngine* e, int size, int wrap) {
    if (size < 1) size = 1;
    // effectSquareSize already kept the size within the engine's cap.
    return createRenderTexture(e, size, size, wrap);
}

bool squareTextureOverhangs(const cEngine* e, int index) {
    int w = effectTextureWidth(e, index), h = effectTextureHeight(e, index);
    if (w <= e->width && h <= e->height) return false;
    int side = floorPowerOfTwo(e->width < e->height ? e->width : e->height);
    return side != w || side != h;
}

bool squareTextureReady(cEngine* e, int* texture, int size) {
    if (!effectTextureUsable(e, *texture)) {
        releaseEffectTexture(e, texture);
        *texture = createSquareTexture(e, effectSquareSize(e, size), GL_CLAMP);
        return *texture != kNoTexture;
    }
    if (squareTextureOverhangs(e, *texture) && !recreateRenderTexture(e, *texture, false)) {
        releaseEffectTexture(e, texture);
        return false;
    }
    return true;
}

void drawScreenQuad(float u, float v, float sx, float sy) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, v);
    glVertex2f(-sx, sy);
    glTexCoord2f(u, v);
    glVertex2f(sx, sy);
    glTexCoord2f(u, 0);
    glVertex2f(sx, -sy);
    glTexCoord2f(0, 0);
    glVertex2f(-sx, -sy);
    glEnd();
}

void copyIntoTexture(const cEngine* e, int texture, int w, int h) {
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
}

void EffectScope::begin(cEngine* e, bool fullViewport) {
    engine = e;
    viewportPushed = fullViewport && e->stereo;
    if (viewportPushed) {
        glPushAttrib(GL_VIEWPORT_BIT);
        glViewport(0, 0, e->width, e->height);
    }
    if (e->multisample) glDisable(GL_MULTISAMPLE_ARB);
}

void EffectScope::screenMatrices() {
    pushScreenSpace(engine, false);
    matricesPushed = true;
}

void EffectScope::end() {
    if (matricesPushed) {
        popScreenSpace();
        matricesPushed = false;
    }
    if (engine->multisample) glEnable(GL_MULTISAMPLE_ARB);
    if (viewportPushed) glPopAttrib();
    viewportPushed = false;
}

void clearToBlack() {
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

EffectTargets* effectTargetsFor(cEngine* e, EffectTargets* t, int texture) {
    if (!framebuffersAvailable(e) || !effectTextureUsable(e, texture)) return nullptr;
    const TextureRecord& r = e->textures[texture];
    if (t->result.framebuffer && t->texture == r.glName && t->result.width == r.width && t->result.height == r.height)
        return t;
    releaseEffectTargets(t);
    if (!createRenderTarget(e, &t->work, r.width, r.height, false) ||
        !createTextureTarget(e, &t->result, r.glName, r.width, r.height, &t->work)) {
        releaseEffectTargets(t);
        return nullptr;
    }
    t->texture = r.glName;
    return t;
}

void releaseEffectTargets(EffectTargets* t) {
    destroyRenderTarget(&t->result);
    destroyRenderTarget(&t->work);
    t->texture = 0;
}

void renderIntoTexture(cEngine* e, int texture, void (*draw)(cEngine*), bool blackBackground, RenderTarget* into) {
    int tw = effectTextureWidth(e, texture), th = effectTextureHeight(e, texture);
    float aspect = e->height > 0 ? float(e->width) / float(e->height) : 1.0f;
    int16_t width = e->width, height = e->height;
    if (into) bindRenderTarget(into);
    resizeView(e, tw, th, aspect);
    // The clears of the pass need only the texture's corner of the window.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, tw, th);
    if (blackBackground)
        clearToBlack();
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (e->stereo) {
        setupRightEyeView(e);
        draw(e);
        setupLeftEyeView(e);
        draw(e);
        glViewport(0, 0, tw, th);
    } else {
        loadViewTransform(e);
        readBackView(e);  // culls against this view, also on the very first frame
        draw(e);
    }
    e->width = width;
    e->height = height;
    glEnable(GL_TEXTURE_2D);
    if (!into) copyIntoTexture(e, texture, tw, th);
}

// The fragment program of one blur direction: the same `count` shifted
// copies as sumShiftedCopies, in one pass. A copy shifted off a pixel adds
// nothing there, as the shifted quad does not cover it; the sum is kept in
// float and written once, where the blended copies round after each add.
// program.local[0] is one copy's shift in texture units, local[1] the weight.
// With `bright` every tap first goes through the bloom's bright pass,
// 2 x (texel - local[2]) clamped to 0..1, and a tap counts inside while it
// lies within (0, 0) ... local[3], the source's part that maps onto the
// effect texture.
static std::string blurProgramText(int count, bool bright) {
    std::string text =
        "!!ARBfp1.0\n"
        "PARAM shift = program.local[0];\n"
        "PARAM weight = program.local[1];\n";
    if (bright)
        text +=
            "PARAM threshold = program.local[2];\n"
            "PARAM bounds = program.local[3];\n";
    text +=
        "TEMP s, c, inside, below, sum;\n"
        "TEX sum, fragment.texcoord[0], texture[0], 2D;\n";
    const char* passBright = bright ? "SUB c.xyz, c, threshold;\nMUL_SAT c.xyz, c, {2.0, 2.0, 2.0, 2.0};\n" : "";
    if (bright) text += "SUB sum.xyz, sum, threshold;\nMUL_SAT sum.xyz, sum, {2.0, 2.0, 2.0, 2.0};\n";
    const char* upper = bright ? "bounds" : "{1.0, 1.0, 1.0, 1.0}";
    int centre = (count - 1) / 2;
    char line[768];
    for (int i = 0; i < count; ++i) {
        if (i == centre) continue;
        std::snprintf(line, sizeof line,
                      "MAD s, shift, {%d.0, %d.0, 0.0, 0.0}, fragment.texcoord[0];\n"
                      "TEX c, s, texture[0], 2D;\n"
                      "%s"
                      "SGE inside, s, {0.0, 0.0, 0.0, 0.0};\n"
                      "SLT below, s, %s;\n"
                      "MUL inside, inside, below;\n"
                      "MUL inside.x, inside.x, inside.y;\n"
                      "MAD sum, c, inside.x, sum;\n",
                      i - centre, i - centre, passBright, upper);
        text += line;
    }
    text += "MUL result.color, sum, weight;\nEND\n";
    return text;
}

bool blurProgramsAvailable(const cEngine* e) {
    return e->shaderPrograms && hasExtension("GL_ARB_fragment_program") && ext.glGenProgramsARB &&
           ext.glBindProgramARB && ext.glProgramStringARB && ext.glProgramLocalParameter4fARB &&
           ext.glDeleteProgramsARB;
}

// Cache key of the program with the bright pass: apart from every count.
constexpr int kBrightKey = 0x100;

// The program for `count` copies, built on first use into a small cache (the
// least recently built slot goes when it is full); 0 when the driver has no
// fragment programs or refuses this one.
static uint32_t blurProgramFor(cEngine* e, int count, bool bright = false) {
    if (!blurProgramsAvailable(e) || count <= 0 || count > kMaxSampleCount) return 0;
    const int key = bright ? count | kBrightKey : count;
    for (int i = 0; i < cEngine::kBlurProgramSlots; ++i)
        if (e->blurProgramCounts[i] == key) return e->blurPrograms[i];
    int slot = cEngine::kBlurProgramSlots - 1;
    if (e->blurPrograms[slot] != 0) ext.glDeleteProgramsARB(1, &e->blurPrograms[slot]);
    for (int i = slot; i > 0; --i) {
        e->blurPrograms[i] = e->blurPrograms[i - 1];
        e->blurProgramCounts[i] = e->blurProgramCounts[i - 1];
    }
    e->blurPrograms[0] = 0;
    e->blurProgramCounts[0] = int16_t(key);
    std::string text = blurProgramText(count, bright);
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    ext.glGenProgramsARB(1, &name);
    ext.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
    ext.glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
    bool refused = glGetError() != GL_NO_ERROR;
    ext.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    if (refused) {
        // Kept in the cache as refused (name 0): the blended copies stand
        // in, and the driver is not asked again every frame.
        const char* why = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
        debugMessage("blur program for %d samples%s refused: %s", count, bright ? " with the bright pass" : "",
                     why ? why : "");
        ext.glDeleteProgramsARB(1, &name);
        return 0;
    }
    e->blurPrograms[0] = name;
    return name;
}

bool brightBlurAvailable(cEngine* e, int count) { return blurProgramFor(e, count, true) != 0; }

// One direction's copies in a single pass through the fragment program;
// false, with nothing drawn, when there is none. With `bright` the pass reads
// its part of the source through the bright pass.
static bool sumShiftedSamples(cEngine* e, int count, float step, bool horizontal, float weight,
                              const BrightSource* bright) {
    uint32_t program = count > 0 ? blurProgramFor(e, count, bright != nullptr) : 0;
    if (program == 0) return false;
    // The vertex colour the blended copies use is clamped to 0..1.
    if (!(weight > 0)) weight = 0;
    if (weight > 1) weight = 1;
    // A copy shifted by d device units moves its texture by d / 2, in the
    // effect texture's units; the source's part stands for the whole of it.
    float u = bright ? bright->u : 1, v = bright ? bright->v : 1;
    float shift = -step * 0.5f;
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    ext.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    ext.glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, horizontal ? shift * u : 0,
                                     horizontal ? 0 : shift * v, 0, 0);
    ext.glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 1, weight, weight, weight, weight);
    if (bright) {
        const float* t = bright->threshold;
        ext.glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 2, t[0], t[1], t[2], 0);
        ext.glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 3, u, v, 1, 1);
    }
    glDisable(GL_BLEND);
    glLoadIdentity();
    drawScreenQuad(u, v, 1, 1);
    glEnable(GL_BLEND);
    ext.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    return true;
}

void blurTexture(cEngine* e, int texture, int count, int offset, float weight, EffectTargets* targets,
                 const BrightSource* bright) {
    int w = effectTextureWidth(e, texture), h = effectTextureHeight(e, texture);
    // The sum starts from black whatever the scene's clear colour: a cleared
    // background would be added over the frame as light. The unshifted copy
    // stands in for that clear (a clear in the corner is a full draw on
    // software GL); it covers the corner whole, so no depth test is needed.
    bool replace = count > 0;
    // The bright pass rides on the first direction only where that pass
    // exists as a program; otherwise the caller draws it first.
    if (bright && (count <= 0 || !brightBlurAvailable(e, count))) bright = nullptr;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, weight);
    float step = float(offset) / float(w);
    for (bool horizontal : {true, false}) {
        const BrightSource* through = horizontal ? bright : nullptr;
        if (targets) {
            // Texture -> work, then work -> texture.
            bindRenderTarget(horizontal ? &targets->work : &targets->result);
            glBindTexture(GL_TEXTURE_2D, horizontal ? e->textures[texture].glName : targets->work.colorTexture);
        }
        if (through) glBindTexture(GL_TEXTURE_2D, through->texture);
        if (!replace) clearToBlack();
        // The texture is square: the vertical step equals the horizontal one.
        if (!sumShiftedSamples(e, count, step, horizontal, weight, through))
            sumShiftedCopies(count, step, horizontal, replace);
        if (targets)
            unbindRenderTarget(horizontal ? &targets->work : &targets->result);
        else
            copyIntoTexture(e, texture, w, h);
    }
}

void endTexturePass(EffectScope* scope) {
    scope->end();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
}

void addTextureOverFrame(const cEngine* e, int texture) {
    pushScreenSpace(e, false);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, e->textures[texture].glName);
    drawScreenQuad(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    popScreenSpace();
}

int effectSquareSize(const cEngine* e, int size) {
    // A size from a command can be anything; the texture stays within what
    // the render sizes allow.
    if (size < 64) size = 64;
    if (size > 4096) size = 4096;
    if (e->textureSizeCap > 0 && e->textureSizeCap < size) size = e->textureSizeCap;
    return size;
}

bool sampleCountAccepted(int32_t count) { return count >= 0 && count <= kMaxSampleCount; }

void sumShiftedCopies(int count, float step, bool horizontal, bool replace) {
    // With an even count the copies are not centred: for 4 they sit at -1 ... 2 steps.
    int centre = (count - 1) / 2;
    auto drawCopy = [&](int i) {
        float d = float(i - centre) * step;
        glLoadIdentity();
        glTranslatef(horizontal ? d : 0, horizontal ? 0 : d, 0);
        drawScreenQuad(1, 1, 1, 1);
    };
    if (replace && count > 0) {
        glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
        drawCopy(centre);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (int i = 0; i < count; ++i)
        if (!replace || i != centre) drawCopy(i);
}
