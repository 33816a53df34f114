// Entry points newer than OpenGL 1.1, resolved once after the main context is
// current. A name the driver does not know stays null; callers check the
// engine switch of its group or the pointer itself.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

class cEngine;

typedef int (*SwapIntervalProc)(int);
typedef int (*GetSwapIntervalProc)();

struct GlEntryPoints {
    // Buffer objects.
    PFNGLGENBUFFERSARBPROC glGenBuffersARB;
    PFNGLBINDBUFFERARBPROC glBindBufferARB;
    PFNGLBUFFERDATAARBPROC glBufferDataARB;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
    // Swap control (through the platform layer).
    SwapIntervalProc swapInterval;
    GetSwapIntervalProc getSwapInterval;
    // Multitexture.
    PFNGLMULTITEXCOORD1FVARBPROC glMultiTexCoord1fvARB;
    PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fvARB;
    PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
    PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    // ARB programs.
    PFNGLGENPROGRAMSARBPROC glGenProgramsARB;
    PFNGLBINDPROGRAMARBPROC glBindProgramARB;
    PFNGLPROGRAMSTRINGARBPROC glProgramStringARB;
    PFNGLPROGRAMLOCALPARAMETER4FARBPROC glProgramLocalParameter4fARB;
    PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB;
    PFNGLISPROGRAMARBPROC glIsProgramARB;  // to refuse names that are no program
    // GLSL, core names.
    PFNGLATTACHSHADERPROC glAttachShader;
    PFNGLCOMPILESHADERPROC glCompileShader;
    PFNGLCREATEPROGRAMPROC glCreateProgram;
    PFNGLCREATESHADERPROC glCreateShader;
    PFNGLDELETESHADERPROC glDeleteShader;
    PFNGLLINKPROGRAMPROC glLinkProgram;
    PFNGLSHADERSOURCEPROC glShaderSource;
    PFNGLUSEPROGRAMPROC glUseProgram;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    PFNGLUNIFORM1IPROC glUniform1i;
    PFNGLUNIFORM1FPROC glUniform1f;
    PFNGLUNIFORM2FPROC glUniform2f;
    PFNGLUNIFORM3FPROC glUniform3f;
    PFNGLUNIFORM4FPROC glUniform4f;
    // GLSL queries: which names are programs, and why a compile or link failed.
    PFNGLISPROGRAMPROC glIsProgram;
    PFNGLGETSHADERIVPROC glGetShaderiv;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
    PFNGLGETPROGRAMIVPROC glGetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC glDeleteProgram;
    // GLSL, ARB object names.
    PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
    PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
    PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
    PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
    PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
    PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
    PFNGLUNIFORM1IARBPROC glUniform1iARB;
    PFNGLUNIFORM1FARBPROC glUniform1fARB;
    PFNGLUNIFORM2FARBPROC glUniform2fARB;
    // Framebuffer objects.
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
    // Framebuffer blits (GL_ARB_framebuffer_object or GL_EXT_framebuffer_blit); may be null with the rest set.
    PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer;
    // Point parameters.
    PFNGLPOINTPARAMETERFVPROC glPointParameterfv;
    PFNGLPOINTPARAMETERFPROC glPointParameterf;
    // Two-sided stencil: GL 2.0's separate operations, else GL_EXT_stencil_two_side.
    // Set only together with stencil wrapping (GL 1.4 or GL_EXT_stencil_wrap).
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate;
    PFNGLACTIVESTENCILFACEEXTPROC glActiveStencilFaceEXT;
    // Secondary colour.
    PFNGLSECONDARYCOLOR3FVPROC glSecondaryColor3fv;
    PFNGLSECONDARYCOLORPOINTEREXTPROC glSecondaryColorPointerEXT;
};

// Process-wide; null entries until probeExtensions resolves them.
extern GlEntryPoints ext;

// True when the GL extension string contains the name (substring search).
bool hasExtension(const char* name);

// Whether the driver named by GL_RENDERER and GL_VERSION stalls when it
// filters anisotropically: llvmpipe before Mesa 23.1 walks the whole footprint
// ellipse of a texel lookup, so a texture minified past its smallest mipmap
// (a face seen edge-on, a texture repeated many times per pixel) keeps a
// rasteriser thread busy for minutes. docs/llvmpipe-anisotropy.md has the
// reproducer.
bool anisotropyStalls(const char* renderer, const char* version);

int probeExtensions(cEngine* e);
