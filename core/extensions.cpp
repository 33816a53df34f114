/*
 * Asks the OpenGL context what it supports, fills the global table ext with function pointers and
 * lowers the engine's feature switches to match. probeExtensions drives it: it makes the context
 * current first, since the strings and lookups depend on it, and settles the shader switch before
 * the features that build on it. A feature switch can be turned off here but not on, so one
 * disabled beforehand stays disabled. Entries of ext can be null, and code calling through the
 * table has to allow for that.
 */
#include "core/extensions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "platform/platform.h"

GlEntryPoints ext = {};

// Needs a current context; when GL gives no extension list, the name counts as unsupported.
bool hasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return all && name && strstr(all, name) != nullptr;
}

// The argument is both the member of ext and, as a string, the name looked up, so a member must be
// spelled exactly like its GL function. The macro has no closing semicolon, which lets it stand
// between if and else.
#define RESOLVE(fn) ext.fn = reinterpret_cast<decltype(ext.fn)>(platform::getProcAddress(#fn))

static int swapIntervalThroughPlatform(int interval) { return platform::setSwapInterval(interval) ? 1 : 0; }
static int swapIntervalQuery() { return platform::getSwapInterval(); }

bool anisotropyStalls(const char* renderer, const char* version) {
    if (!renderer || !version || !strstr(renderer, "llvmpipe")) return false;
    const char* mesa = strstr(version, "Mesa ");
    int major = 0, minor = 0;
    // An llvmpipe that does not say which Mesa it is counts as affected.
    if (!mesa || sscanf(mesa + 5, "%d.%d", &major, &minor) != 2) return true;
    // The limit is Mesa 23.1: "2.1 Mesa 22.3.6" and 23.0 count as stalling, 23.1 and 24.0 do not.
    return major < 23 || (major == 23 && minor < 1);
}

// The ARB names where the driver offers GL_ARB_framebuffer_object, else the
// EXT ones (same signatures and enums); all null without either.
static bool resolveFramebuffers() {
    const char* suffix = nullptr;
    if (hasExtension("GL_ARB_framebuffer_object")) suffix = "";
    else if (hasExtension("GL_EXT_framebuffer_object")) suffix = "EXT";
    if (!suffix) {
        // Cleared explicitly, so that pointers from an earlier probe cannot survive.
        ext.glFramebufferTexture2D = nullptr;
        ext.glGenFramebuffers = nullptr;
        ext.glBindFramebuffer = nullptr;
        ext.glGenRenderbuffers = nullptr;
        ext.glBindRenderbuffer = nullptr;
        ext.glRenderbufferStorage = nullptr;
        ext.glFramebufferRenderbuffer = nullptr;
        ext.glDeleteRenderbuffers = nullptr;
        ext.glDeleteFramebuffers = nullptr;
        ext.glCheckFramebufferStatus = nullptr;
        ext.glBlitFramebuffer = nullptr;
        return false;
    }
    std::string s(suffix);
    // In the EXT case glGenFramebuffers is looked up as glGenFramebuffersEXT. The result lands in
    // the same member, so callers need not know which one they got.
    auto lookup = [&s](const char* name) { return platform::getProcAddress((std::string(name) + s).c_str()); };
    ext.glFramebufferTexture2D = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(lookup("glFramebufferTexture2D"));
    ext.glGenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(lookup("glGenFramebuffers"));
    ext.glBindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(lookup("glBindFramebuffer"));
    ext.glGenRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(lookup("glGenRenderbuffers"));
    ext.glBindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(lookup("glBindRenderbuffer"));
    ext.glRenderbufferStorage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(lookup("glRenderbufferStorage"));
    ext.glFramebufferRenderbuffer =
        reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(lookup("glFramebufferRenderbuffer"));
    ext.glDeleteRenderbuffers = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(lookup("glDeleteRenderbuffers"));
    ext.glDeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(lookup("glDeleteFramebuffers"));
    ext.glCheckFramebufferStatus =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(lookup("glCheckFramebufferStatus"));
    // The ARB extension includes blitting, while the EXT family has it as an extension of its own.
    // The test below leaves it out, so true can come with a null glBlitFramebuffer.
    ext.glBlitFramebuffer = s.empty() || hasExtension("GL_EXT_framebuffer_blit")
                                ? reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(lookup("glBlitFramebuffer"))
                                : nullptr;
    return ext.glFramebufferTexture2D && ext.glGenFramebuffers && ext.glBindFramebuffer && ext.glGenRenderbuffers &&
           ext.glBindRenderbuffer && ext.glRenderbufferStorage && ext.glFramebufferRenderbuffer &&
           ext.glDeleteRenderbuffers && ext.glDeleteFramebuffers && ext.glCheckFramebufferStatus;
}

static const char* glText(GLenum name) {
    // GL can return null, for instance without a current context, and these texts are printed with
    // %s.
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// Major and minor of GL_VERSION ("2.1 Mesa ..."); 1.1 when it cannot be read.
static void glVersion(int* major, int* minor) {
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // sscanf may have filled major alone, so both are set together.
    if (!v || sscanf(v, "%d.%d", major, minor) != 2) *major = 1, *minor = 1;
}

// Counting front and back faces in one pass needs wrapping counts: the faces
// come in any order, and a saturating decrement below zero would lose one.
static void resolveTwoSidedStencil() {
    int major = 1, minor = 1;
    glVersion(&major, &minor);
    // Both start as null and at most one is resolved afterwards, so the non-null pointer tells
    // which method is available, if either is.
    ext.glStencilOpSeparate = nullptr;
    ext.glActiveStencilFaceEXT = nullptr;
    // Wrapping counts are core since OpenGL 1.4, glStencilOpSeparate since 2.0. A 1.5 driver
    // passes this test but still needs the two-sided extension below.
    bool wrap = major > 1 || (major == 1 && minor >= 4) || hasExtension("GL_EXT_stencil_wrap");
    if (!wrap) return;
    if (major >= 2)
        RESOLVE(glStencilOpSeparate);
    else if (hasExtension("GL_EXT_stencil_two_side"))
        RESOLVE(glActiveStencilFaceEXT);
}

int probeExtensions(cEngine* e) {
    platform::makeCurrent(e->deviceContext, e->glContext);

    // Settled first, because the program lookups and the normal maps below depend on it.
    if (e->shaderPrograms)
        e->shaderPrograms = hasExtension("GL_ARB_fragment_program") && hasExtension("GL_ARB_vertex_program");

    RESOLVE(glGenBuffersARB);
    RESOLVE(glBindBufferARB);
    RESOLVE(glBufferDataARB);
    RESOLVE(glBufferSubDataARB);
    RESOLVE(glDeleteBuffersARB);

    // GLX lists its swap control in its own string, not in GL's: the platform
    // layer sets the interval on every display it supports.
    ext.swapInterval = swapIntervalThroughPlatform;
    ext.getSwapInterval = swapIntervalQuery;

    if (hasExtension("GL_ARB_multitexture")) {
        RESOLVE(glMultiTexCoord1fvARB);
        RESOLVE(glMultiTexCoord2fvARB);
        RESOLVE(glMultiTexCoord2fARB);
        RESOLVE(glMultiTexCoord3fvARB);
        RESOLVE(glActiveTextureARB);
        RESOLVE(glClientActiveTextureARB);
    }

    // The switch tested only for ARB assembly programs, yet the GLSL functions, under both their
    // core and their ARB object names, are looked up on it too. glIsProgramARB belongs to the
    // first kind, glIsProgram to the second.
    if (e->shaderPrograms) {
        RESOLVE(glGenProgramsARB);
        RESOLVE(glBindProgramARB);
        RESOLVE(glProgramStringARB);
        RESOLVE(glProgramLocalParameter4fARB);
        RESOLVE(glDeleteProgramsARB);
        RESOLVE(glIsProgramARB);

        RESOLVE(glAttachShader);
        RESOLVE(glCompileShader);
        RESOLVE(glCreateProgram);
        RESOLVE(glCreateShader);
        RESOLVE(glDeleteShader);
        RESOLVE(glLinkProgram);
        RESOLVE(glShaderSource);
        RESOLVE(glUseProgram);
        RESOLVE(glGetUniformLocation);
        RESOLVE(glUniform1i);
        RESOLVE(glUniform1f);
        RESOLVE(glUniform2f);
        RESOLVE(glUniform3f);
        RESOLVE(glUniform4f);
        RESOLVE(glIsProgram);
        RESOLVE(glGetShaderiv);
        RESOLVE(glGetShaderInfoLog);
        RESOLVE(glGetProgramiv);
        RESOLVE(glGetProgramInfoLog);
        RESOLVE(glDeleteProgram);

        RESOLVE(glCreateProgramObjectARB);
        RESOLVE(glUseProgramObjectARB);
        RESOLVE(glCreateShaderObjectARB);
        RESOLVE(glShaderSourceARB);
        RESOLVE(glCompileShaderARB);
        RESOLVE(glGetObjectParameterivARB);
        RESOLVE(glAttachObjectARB);
        RESOLVE(glGetInfoLogARB);
        RESOLVE(glLinkProgramARB);
        RESOLVE(glGetUniformLocationARB);
        RESOLVE(glUniform1iARB);
        RESOLVE(glUniform1fARB);
        RESOLVE(glUniform2fARB);
    }

    // Resolved even with the switch off, so the pointers are set or cleared either way.
    bool framebuffers = resolveFramebuffers();
    if (e->framebufferObjects) e->framebufferObjects = framebuffers;
    RESOLVE(glPointParameterfv);
    RESOLVE(glPointParameterf);
    resolveTwoSidedStencil();

    if (e->multisample) e->multisample = hasExtension("GL_ARB_multisample");
    if (e->multisample) {
        glEnable(GL_MULTISAMPLE_ARB);
        // Without the NV extension this hint would raise GL_INVALID_ENUM.
        if (hasExtension("GL_NV_multisample_filter_hint")) glHint(GL_MULTISAMPLE_FILTER_HINT_NV, GL_FASTEST);
    } else {
        glDisable(GL_MULTISAMPLE_ARB);
    }

    // Held back for every filter mode, so the "filter" command cannot bring it back either.
    e->anisotropyHeldBack = hasExtension("GL_EXT_texture_filter_anisotropic") &&
                            anisotropyStalls(glText(GL_RENDERER), glText(GL_VERSION));
    if (e->anisotropyHeldBack)
        debugMessage("anisotropic filtering held back: %s (%s) stalls on strongly minified textures",
                     glText(GL_RENDERER), glText(GL_VERSION));
    if (e->anisotropic) {
        e->anisotropic = hasExtension("GL_EXT_texture_filter_anisotropic") && !e->anisotropyHeldBack;
        // The degree is zeroed only when filtering was wanted and refused; with the switch already
        // off it keeps its value.
        if (!e->anisotropic) e->anisotropy = 0;
    }

    if (e->compressedTextures) e->compressedTextures = hasExtension("GL_EXT_texture_compression_s3tc");

    if (e->normalMaps) {
        // Reads shaderPrograms as settled above, so without ARB programs normal maps go too, even
        // if the other three extensions are listed.
        e->normalMaps = e->shaderPrograms && hasExtension("GL_ARB_texture_env_combine") &&
                        hasExtension("GL_ARB_texture_env_dot3") && hasExtension("GL_EXT_secondary_color");
        if (e->normalMaps) {
            RESOLVE(glSecondaryColor3fv);
            RESOLVE(glSecondaryColorPointerEXT);
        }
    }

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The cap is only lowered: 4096 with a driver limit of 2048 becomes 2048, and 0 stays 0. The
    // limit fits int16_t here because it is below a value that already does.
    if (e->textureSizeCap > maxSize) e->textureSizeCap = int16_t(maxSize);
    return 1;
}
