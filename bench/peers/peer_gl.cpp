// The bare-GL side of the screen-effect workloads: the peer room drawn with
// buffer objects and fixed-function lighting, and the cheapest passes of each
// effect on top, as a GL program written for the job would do them.
// Usage: peer_gl room|bloom|glow|blur DATA_DIR [frames [picture.png]]
//   bloom: the scene into a 512 x 512 framebuffer object, a bright pass
//          (twice colour - threshold), a horizontal and a vertical blur,
//          added over the frame.
//   glow:  the boxes' light maps (the "Plain" texture, unlit) into the same
//          framebuffer object, two blur passes, added over the frame.
//   blur:  the last frame, kept in a texture, painted behind the next at half
//          strength (one resolve of the multisampled back buffer a frame).
// The window and context come from the engine's platform layer.
#define GL_GLEXT_PROTOTYPES 1
#include <FreeImage.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout.h"
#include "peer_mesh.h"
#include "platform/platform.h"

using namespace peers;

namespace {

// Names of a mesh's vertex and index buffers on the GL side, plus the number of indices to draw.
// Plain handles: copying a Vbo shares the buffers, and nothing here deletes them.
struct Vbo {
    GLuint vertices = 0, indices = 0;
    GLsizei count = 0;
};

// Packs position, normal and texture coordinate into 8 floats a vertex, so vertex 1 starts at byte
// 32. bindVbo describes this same layout, so the two must change together. Both buffers are still
// bound on return.
Vbo upload(const MeshData& d) {
    Vbo b;
    const int n = d.vertexCount();
    std::vector<float> interleaved;
    for (int i = 0; i < n; ++i) {
        interleaved.insert(interleaved.end(), {d.positions[i * 3], d.positions[i * 3 + 1], d.positions[i * 3 + 2],
                                               d.normals[i * 3], d.normals[i * 3 + 1], d.normals[i * 3 + 2],
                                               d.uvs[i * 2], d.uvs[i * 2 + 1]});
    }
    glGenBuffers(1, &b.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &b.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
    // Two bytes an index, matching the GL_UNSIGNED_SHORT that drawRoom passes to glDrawElements.
    // Indices of this width reach at most 65,536 vertices.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.indices.size() * 2), d.indices.data(), GL_STATIC_DRAW);
    b.count = GLsizei(d.indices.size());
    return b;
}

// The gl*Pointer calls record whichever array buffer is bound when they are made, so the binds
// come first. The index buffer must stay bound until the draws, which pass a null offset into it.
// drawRoom enables the client arrays.
void bindVbo(const Vbo& b) {
    glBindBuffer(GL_ARRAY_BUFFER, b.vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
    // The stride is 32 bytes: the position at byte 0, the normal at 12 and the texture coordinate
    // at 24.
    const GLsizei stride = 8 * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(6 * sizeof(float)));
}

// Returns 0 if the file cannot be loaded. FreeImage stores the bottom row first, as glTexImage2D
// expects, so v = 0 is the bottom of the picture and no flip is needed.
GLuint loadTexture(const std::string& path) {
    FIBITMAP* src = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
    if (!src) return 0;
    // One fixed layout of 4 bytes a pixel, whatever depth the file has. It matches the GL_BGRA
    // upload below, and its rows need no padding under GL's default alignment of 4.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(src);
    FreeImage_Unload(src);
    const int w = int(FreeImage_GetWidth(rgba)), h = int(FreeImage_GetHeight(rgba));
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, FreeImage_GetBits(rgba));
    // The minifying filter set above reads mipmaps; without the smaller levels the texture would
    // be incomplete and would not be applied.
    glGenerateMipmap(GL_TEXTURE_2D);
    FreeImage_Unload(rgba);
    return t;
}

// Builds one full-screen pass from the shared vertex shader and the given fragment shader. A
// compile error prints the log and ends the process. The sampler `t` is not set anywhere, so it
// keeps GL's initial value 0, the texture unit main binds its sources to.
GLuint program(const char* fragment) {
    // Passes positions straight through, ignoring the matrices, so fullQuad's corners at -1 and 1
    // land on the viewport's edges even while the camera is loaded.
    static const char* vertex =
        "#version 120\nvoid main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = gl_Vertex; }\n";
    GLuint p = glCreateProgram();
    const char* sources[2] = {vertex, fragment};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int k = 0; k < 2; ++k) {
        GLuint s = glCreateShader(kinds[k]);
        glShaderSource(s, 1, &sources[k], nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024];
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            fprintf(stderr, "peer_gl: shader: %s\n", log);
            exit(1);
        }
        glAttachShader(p, s);
    }
    glLinkProgram(p);
    return p;
}

// Works on each channel by itself. With a threshold of 0.6, a channel of 0.8 gives 2 * 0.2 = 0.4,
// and one of 0.5 is cut to 0.
const char* kBright =
    "#version 120\nuniform sampler2D t; uniform float threshold;\n"
    "void main() { vec3 c = texture2D(t, gl_TexCoord[0].st).rgb;\n"
    "  gl_FragColor = vec4(2.0 * max(c - vec3(threshold), 0.0), 1.0); }\n";
// Five taps, 2 texels apart, along `step`.
const char* kBlur =
    "#version 120\nuniform sampler2D t; uniform vec2 step;\n"
    "void main() { vec2 s = gl_TexCoord[0].st; vec4 c = texture2D(t, s) * 0.28;\n"
    "  c += (texture2D(t, s + step) + texture2D(t, s - step)) * 0.24;\n"
    "  c += (texture2D(t, s + 2.0 * step) + texture2D(t, s - 2.0 * step)) * 0.12;\n"
    "  gl_FragColor = c; }\n";

// An off-screen picture: a framebuffer object drawing into the texture `colour`, which later
// passes sample. `depth` stays 0 where no depth buffer was asked for.
struct Target {
    GLuint fbo = 0, colour = 0, depth = 0;
};

// Makes a square target and leaves the window's framebuffer bound again, so the caller must bind
// `fbo` before drawing into it.
Target makeTarget(int size, bool depth) {
    Target t;
    glGenTextures(1, &t.colour);
    glBindTexture(GL_TEXTURE_2D, t.colour);
    // GL's default minifying filter needs mipmaps, which this texture never gets, so a plain
    // linear filter is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The blur samples up to 4 texels beyond the edge. Clamping repeats the border there; with
    // GL's default wrapping, light from the opposite side would leak in.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour, 0);
    if (depth) {
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

// A quad over the whole target in clip space, the matrices left alone.
void fullQuad() {
    // Texture coordinates 0 to 1 span the quad exactly, so the source picture is stretched over
    // the viewport whatever the size of either.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
}

// The same quad drawn by the fixed pipeline (identity matrices).
void fixedQuad() {
    // Saves and restores both matrices, as the composite runs while the room's camera is loaded.
    // Without the identity matrices the quad would become a small square in the room. GL_MODELVIEW
    // is the current mode on return, which drawRoom's pushes rely on.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    fullQuad();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// What drawRoom needs. One slab mesh serves the floor and both walls, one cube mesh the 256 boxes,
// and `plain` textures them all. `yaw` holds each box's current turn in degrees, advanced by main
// once a frame.
struct Room {
    Vbo floor, cube;
    GLuint plain = 0;
    float yaw[kBoxes];
};

// Takes effect while lighting is on; colour tracking is not enabled, so glColor does not alter
// these values. Ambient light adds up from two sources: for a box, 0.5 * 0.5 from the light plus
// 0.5 * 0.2 from GL's default global ambient, 0.35 in all before texturing.
void material(const float diffuse[3], float ambient, float specular, float shininess) {
    const float d[4] = {diffuse[0], diffuse[1], diffuse[2], 1}, a[4] = {ambient, ambient, ambient, 1},
                s[4] = {specular, specular, specular, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, d);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, a);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, s);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

// Loads the camera and places the light for a viewport of the given size. It runs once for the
// small target and again for the window, as each needs its own viewport.
void viewAndLight(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio is the window's 1.5 even for the square 512 target. The scene is squeezed
    // there, and stretching the result over the window lines it up with the frame again.
    gluPerspective(kFovY, double(kWidth) / kHeight, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The view matrix undoes the camera's placement: the pitch of -40 becomes a turn of +40, and
    // the translation, given last, is applied to the points first.
    glRotatef(-kCameraPitch, 1, 0, 0);
    glTranslatef(-kCamera[0], -kCamera[1], -kCamera[2]);
    const float pos[4] = {kLight[0], kLight[1], kLight[2], 1};
    // GL transforms the position by the modelview matrix in force at this call. It must follow the
    // camera set-up, or the light would hang from the camera and not stay put in the room.
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
}

// The room; `lightmapsOnly` draws just the boxes, unlit, with their light map.
void drawRoom(const Room& r, bool lightmapsOnly) {
    // State is set afresh on each call, because the full-screen passes in between switch depth
    // testing and culling off.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, r.plain);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (lightmapsOnly) {
        glDisable(GL_LIGHTING);
        // White leaves the texture unchanged under GL's modulating texture environment; the boxes'
        // own colours play no part here.
        glColor4f(1, 1, 1, 1);
    } else {
        glEnable(GL_LIGHTING);
        bindVbo(r.floor);
        material(kPlaneDiffuse, kPlaneAmbient, kPlaneSpecular, kPlaneShininess);
        for (int k = 0; k < 3; ++k) {
            glPushMatrix();
            glTranslatef(kPlanes[k][0], kPlanes[k][1], kPlanes[k][2]);
            // The turn about y is left out, as it is 0 for all three slabs. Each wall has one turn
            // other than 0, so the order does not matter. Turning -90 about z points the left
            // wall's upper face along +x, into the room; 90 about x points the back wall's along
            // +z.
            glRotatef(kPlaneTurn[k][0], 1, 0, 0);
            glRotatef(kPlaneTurn[k][2], 0, 0, 1);
            glDrawElements(GL_TRIANGLES, r.floor.count, GL_UNSIGNED_SHORT, nullptr);
            glPopMatrix();
        }
    }
    bindVbo(r.cube);
    for (int k = 0; k < kBoxes; ++k) {
        float p[3], c[3];
        boxPosition(k, p);
        boxColour(k, c);
        // Needed per box, since colours differ; with lighting off, the material would have no
        // effect.
        if (!lightmapsOnly) material(c, kBoxAmbient, kBoxSpecular, kBoxShininess);
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        glRotatef(r.yaw[k], 0, 1, 0);
        glDrawElements(GL_TRIANGLES, r.cube.count, GL_UNSIGNED_SHORT, nullptr);
        glPopMatrix();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The quads drawn after the room rely on this: with lighting on, their strength would come
    // from the last box's material and not from glColor.
    glDisable(GL_LIGHTING);
}

// Reads the back buffer, so it must run before the swap, after which its contents are undefined.
// If no image can be allocated, it returns without writing a file.
void savePicture(const char* path) {
    FIBITMAP* image = FreeImage_Allocate(kWidth, kHeight, 24);
    if (!image) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    // FreeImage rows run bottom-up like GL's, each padded to 4 bytes.
    glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, FreeImage_GetBits(image));
    FreeImage_Save(FIF_PNG, image, path, 0);
    FreeImage_Unload(image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peer_gl room|bloom|glow|blur DATA_DIR [frames [picture.png]]\n");
        return 2;
    }
    const std::string mode = argv[1], data = argv[2];
    // Without a count, -1 runs until the window is closed. atol turns text that is no number into
    // 0, which draws no frame.
    const long frames = argc > 3 ? atol(argv[3]) : -1;
    const bool bloom = mode == "bloom", glow = mode == "glow", blur = mode == "blur";
    if (!bloom && !glow && !blur && mode != "room") {
        fprintf(stderr, "peer_gl: unknown workload %s\n", mode.c_str());
        return 2;
    }
    if (!platform::initVideo()) return 1;
    platform::PixelFormat format;
    format.depthBits = 24;
    format.samples = kSamples;
    platform::Window* window = platform::createWindow("peer_gl", 0, 0, kWidth, kHeight, false, format);
    platform::GlContext* context = window ? platform::createContext(window) : nullptr;
    // GL calls need a current context, so everything from the sample query to the uploads comes
    // after this.
    if (!context || !platform::makeCurrent(window, context)) {
        fprintf(stderr, "peer_gl: no GL window\n");
        return 1;
    }
    platform::showWindow(window);
    // The sample count asked for is a request; this reports what the driver gave, as it affects
    // the frame time.
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    fprintf(stderr, "peer_gl: %d samples per pixel\n", int(samples));
    // Swaps do not wait for the display's refresh, which would otherwise cap the frame rate.
    platform::setSwapInterval(0);
    FreeImage_Initialise();

    Room room;
    MeshData floorData, cubeData;
    if (!loadMesh(data + "/floor.obj", 1.0f, floorData) || !loadMesh(data + "/cube.obj", kBoxScale, cubeData)) {
        fprintf(stderr, "peer_gl: cannot read floor.obj and cube.obj in %s\n", data.c_str());
        return 1;
    }
    room.floor = upload(floorData);
    room.cube = upload(cubeData);
    room.plain = loadTexture(data + "/Plain.png");
    for (int k = 0; k < kBoxes; ++k) room.yaw[k] = boxYaw(k);

    const float white[4] = {kLightDiffuse, kLightDiffuse, kLightDiffuse, 1},
                ambient[4] = {kLightAmbient, kLightAmbient, kLightAmbient, 1},
                specular[4] = {kLightSpecular, kLightSpecular, kLightSpecular, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glDepthFunc(GL_LEQUAL);
    glClearColor(kClear[0], kClear[1], kClear[2], 1);

    Target a, b;
    GLuint bright = 0, blurProgram = 0, last = 0;
    if (bloom || glow) {
        // `a` receives the scene and needs a depth buffer; `b` receives full-screen quads alone
        // and does without.
        a = makeTarget(kBloomSize, true);
        b = makeTarget(kBloomSize, false);
        bright = program(kBright);
        blurProgram = program(kBlur);
    }
    if (blur) {
        glGenTextures(1, &last);
        glBindTexture(GL_TEXTURE_2D, last);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }

    bool running = true;
    for (long f = 0; running && (frames < 0 || f < frames); ++f) {
        platform::Event ev;
        while (platform::pollEvent(&ev))
            if (ev.type == platform::EventClose) running = false;
        // Turns by frame and not by time, so frame N shows the same picture at any speed: after
        // 100 frames a box has turned 30 degrees.
        for (float& y : room.yaw) y += kSpin;

        if (bloom || glow) {
            // Pre-pass: the scene (or the light maps) into the small target,
            // then bright pass (bloom) and two blur passes between a and b.
            glBindFramebuffer(GL_FRAMEBUFFER, a.fbo);
            viewAndLight(kBloomSize, kBloomSize);
            // Black, so that empty background adds no light in the composite. The room's clear
            // colour is put back before the window is cleared.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawRoom(room, glow);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glEnable(GL_TEXTURE_2D);
            // `source` is the picture to read and `into` the target to write; they swap after each
            // pass, as a texture must not be read while it is drawn into. Bloom goes a to b
            // (bright), b to a, a to b; glow goes a to b, b to a. `source` ends as the finished
            // picture.
            GLuint source = a.colour;
            Target* into = &b;
            if (bloom) {
                glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
                glUseProgram(bright);
                glUniform1f(glGetUniformLocation(bright, "threshold"), kThreshold);
                glBindTexture(GL_TEXTURE_2D, a.colour);
                fullQuad();
                source = b.colour;
                into = &a;
            }
            glUseProgram(blurProgram);
            const GLint step = glGetUniformLocation(blurProgram, "step");
            for (int pass = 0; pass < 2; ++pass) {
                glBindFramebuffer(GL_FRAMEBUFFER, into->fbo);
                // Two texels of the 512 wide target, 2/512, along s first and then along t. The
                // five taps lie at -4, -2, 0, 2 and 4 texels, and their weights, 0.28 + 2 * 0.24 +
                // 2 * 0.12, add up to 1, so an even area keeps its brightness.
                glUniform2f(step, pass == 0 ? 2.0f / kBloomSize : 0.0f, pass == 0 ? 0.0f : 2.0f / kBloomSize);
                glBindTexture(GL_TEXTURE_2D, source);
                fullQuad();
                source = into->colour;
                into = into == &a ? &b : &a;
            }
            // Back to the fixed pipeline, which lights the room and draws the composite.
            glUseProgram(0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClearColor(kClear[0], kClear[1], kClear[2], 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            viewAndLight(kWidth, kHeight);
            drawRoom(room, false);
            // Composite: the blurred light added over the frame.
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            // Plain addition, clipped at 1: a channel of 0.7 in the frame plus 0.4 of light shows
            // as 1.
            glBlendFunc(GL_ONE, GL_ONE);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, source);
            glColor4f(1, 1, 1, 1);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            // Weakens the glow: a full 1.0 in the blurred light map adds 0.35. Bloom keeps the
            // white set above.
            if (glow) glColor4f(0.35f, 0.35f, 0.35f, 1);
            fixedQuad();
            glDisable(GL_BLEND);
        } else {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (blur) {
                // Last frame behind this one, at half strength.
                glDisable(GL_DEPTH_TEST);
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, last);
                // The kept frame already holds its own faded predecessor, so trails halve each
                // time: where nothing covers it, a value of 1 shows as 0.5 a frame later, then
                // 0.25.
                glColor4f(0.5f, 0.5f, 0.5f, 1);
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                glDepthMask(GL_FALSE);
                fixedQuad();
                glDepthMask(GL_TRUE);
                glColor4f(1, 1, 1, 1);
            }
            viewAndLight(kWidth, kHeight);
            drawRoom(room, false);
            if (blur) {
                glBindTexture(GL_TEXTURE_2D, last);
                // Taken after the room is drawn and before the swap, so the copy holds this frame
                // together with the trail behind it.
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kWidth, kHeight);
            }
        }
        if (frames >= 0 && f == frames - 1 && argc > 4) savePicture(argv[4]);
        platform::swapBuffers(window);
    }
    FreeImage_DeInitialise();
    // The context is released before it is deleted, and deleted before its window.
    platform::makeCurrent(nullptr, nullptr);
    platform::deleteContext(context);
    platform::destroyWindow(window);
    platform::quitVideo();
    return 0;
}
