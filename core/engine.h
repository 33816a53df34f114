// The one engine record: settings, window and GL handles, camera, timing,
// physics handles and one fixed table per component kind.
#pragma once
#include <cstdint>
#include <utility>

#include "core/texture_record.h"

namespace platform {
struct Window;
struct GlContext;
}

class btDiscreteDynamicsWorld;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;

class cObject;
class cShadow;
class cFlare;
class cCSG;
class cLight;
class cWater;
class cFluide;
class cTexgfx;
class cParticle;
class cSkybox;
class cBlur;
class cGlow;
class cBloom;
class cScreenshotWriter;
class cFrameChannel;
class cScript;
class cRadio;
class cDeform;
class cFramer;
struct Glyph;
struct KerningPair;

constexpr int kTableSize = 999;   // every multi-slot table
constexpr int kLightSlots = 8;
constexpr int kPathSize = 260;

// Indices into keyBindings.
enum KeyBinding {
    KeyBack, KeyForward, KeyTurnLeft, KeyTurnRight, KeyScreenshot, KeyQuit, KeyStereo,
    KeyEyeAngleDown, KeyEyeAngleUp, KeyEyeOffsetDown, KeyEyeOffsetUp, KeyFocusCycle,
    KeyDrawMode, KeyGeometryOverlay, KeyStats, KeyBindingCount
};

class cEngine {
public:
    // Physics handles.
    btDiscreteDynamicsWorld* world = nullptr;
    btDefaultCollisionConfiguration* collisionConfiguration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;

    // Input state.
    int32_t inputCode = 0;
    int16_t prevMouseY = 0, prevMouseX = 0;
    int16_t mouseY = 0, mouseX = 0;

    // Window geometry.
    int16_t height = 800, width = 1200;
    int16_t top = 140, left = 360;

    // Frame timing and display switches.
    int32_t wantFps = 1000;
    int32_t frameDelay = 0;
    int32_t fps = 0;
    int32_t frameCount = 0;
    int32_t fullscreen = 0;
    int16_t textureSizeCap = 0;
    float moveStep = 10.0f;
    float turnStep = 1.0f;
    float eyeAngle = 0.3f;
    float eyeOffset = 0.4f;
    int32_t filterMode = 6;
    uint8_t stereo = 0;
    uint8_t anisotropic = 1;
    int32_t anisotropy = 2;
    uint8_t anisotropyHeldBack = 0;  // the driver stalls on it: never handed to GL
    uint8_t trilinear = 1;
    uint8_t vsync = 1;
    uint8_t multisample = 1;
    int32_t samples = 2;
    uint8_t envMaps = 1;
    uint8_t stencilEffects = 1;
    uint8_t fogOn = 0;
    uint8_t shaderPrograms = 1;
    uint8_t programEffect = 1;
    uint8_t normalMaps = 1;
    uint8_t compressedTextures = 0;
    uint8_t flareReadBack = 1;
    uint8_t offscreenPass = 0;
    uint8_t framebufferObjects = 1;  // off-screen render targets; cleared when the driver has none
    float alphaThreshold = 0.0f;
    uint8_t showStats = 0;
    int32_t geometryOverlay = 0;
    uint8_t lightmaps = 1;
    int32_t cameraCollision = 0;
    int32_t keyboardControl = 1;
    uint8_t orthographic = 0;
    int32_t focus = -1;
    int32_t keyBindings[KeyBindingCount] = {40, 38, 37, 39, 71, 27, 83, 49, 50, 51, 52, 67, 68, 73, 70};

    // Component tables, in record order.
    cObject* objects[kTableSize] = {};
    cShadow* shadows[kTableSize] = {};
    cFlare* flares[kTableSize] = {};
    cCSG* csgs[kTableSize] = {};
    cLight* lights[kLightSlots] = {};
    cWater* waters[kTableSize] = {};
    cFluide* fluids[kTableSize] = {};
    cTexgfx* texgfxs[kTableSize] = {};
    cParticle* particles[kTableSize] = {};
    cSkybox* skybox = nullptr;
    cBlur* blur = nullptr;
    cGlow* glow = nullptr;
    cBloom* bloom = nullptr;
    cScript* script = nullptr;
    cRadio* radio = nullptr;
    cDeform* deforms[kTableSize] = {};
    cFramer* framers[kTableSize] = {};

    // Camera and view.
    float fov = 60.0f;
    float camTranslation[3] = {0, 0, 0};
    float camRotation[3] = {0, 0, 0};
    float orbitElevation = 0, orbitAzimuth = 90, orbitRadius = 0;
    float camScale[3] = {1, 1, 1};

    // Paths.
    char dataDir[kPathSize] = "/";
    char programDir[kPathSize] = "/";

    // Built-in programs and frame state.
    int32_t specularProgram = -1, dot3Program = -1, embossProgram = -1;
    // The blur's fragment programs, one per sample count in use (glow and
    // bloom may differ); 0 where none is built yet.
    static constexpr int kBlurProgramSlots = 4;
    uint32_t blurPrograms[kBlurProgramSlots] = {};
    int16_t blurProgramCounts[kBlurProgramSlots] = {};
    // Loaded ARB programs and the target each was built for, so an object
    // only ever takes a program of the kind it asks for.
    int32_t programNames[kTableSize] = {};
    uint32_t programTargets[kTableSize] = {};
    int32_t programCount = 0;
    uint32_t tickNow = 0;
    uint32_t lastSecondTick = 0;
    uint32_t lastFrameTick = 0;
    int32_t drawMode = 4;
    float fogStart = 1.0f, fogEnd = 1.0f;
    float clearColor[4] = {0, 0, 0, 1};
    float farPlane = 80000.0f;
    float nearPlane = 1.0f;
    int32_t viewport[4] = {0, 0, 0, 0};
    uint8_t running = 0;

    // Texture table.
    TextureRecord textures[kTextureSlots];

    // View matrices and counters.
    uint8_t frustumDirty = 1;
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float frustumPlanes[6][4] = {};
    // Opaque objects go nearest first, so the rasteriser's depth test skips
    // the shading of what they hide; 0 keeps the record order (tests compare).
    uint8_t nearestFirst = 1;
    std::pair<float, int32_t> drawRun[kTableSize] = {};  // depth and slot, scratch of that pass
    // Particles whose sprite fades to nothing at its rim are drawn single-
    // sampled; 1 multisamples them as everything else (tests compare).
    uint8_t sampleSoftSprites = 0;
    int32_t drawnCount = 0;
    int32_t objectCount = 0, shadowCount = 0, csgCount = 0, lightCount = 0, flareCount = 0,
            waterCount = 0, fluidCount = 0, texgfxCount = 0, particleCount = 0,
            deformCount = 0, framerCount = 0;
    platform::GlContext* glContext = nullptr;
    platform::Window* window = nullptr;
    platform::Window* deviceContext = nullptr;  // the window whose surface is drawn to

    // On-screen font.
    int16_t fontTexture = 0;
    Glyph* glyphs = nullptr;
    KerningPair* kerning = nullptr;
    int32_t glyphCount = 0;
    int32_t kerningCount = 0;

    int32_t cubeMapTexture = 0;
    float fadeColor[4] = {1, 1, 1, 1};
    uint32_t fadeNextTick = 0;
    float fadeStep = 0.0f;
    uint8_t fadeActive = 0;
    int32_t screenshotRequests = 0;  // taken from the next finished frame, before its swap
    cScreenshotWriter* screenshotWriter = nullptr;  // encodes and writes them off the frame loop
    cFrameChannel* frameChannel = nullptr;  // finished frames for other processes, on request

    // Not part of the record's layout: how this engine was started.
    uint8_t hiddenWindow = 0;   // never map the window (tests, headless use)
    uint8_t builtinScene = 1;   // build the demonstration scene at start-up
    uint8_t headless = 0;       // the offscreen video driver, no display needed
    // Counts the frusta read back that differ from the one before: an object's
    // visibility worked out under another count is out of date.
    uint32_t viewGeneration = 0;
    // Sets every object's moved flag; installed at start-up by the scene,
    // which the camera cannot see.
    void (*markObjectsMoved)(cEngine* e) = nullptr;
    // Draws the scene and its flares and particles into the current view;
    // installed at start-up by the frame pipeline for views rendered off screen.
    void (*renderSceneView)(cEngine* e) = nullptr;
};

// The one engine of the process; null before start-up and after shut-down.
extern cEngine* gEngine;

struct WindowPlacement {
    int16_t top, left, height, width;
};

// Seeds the random numbers and the clock; start-up does the rest.
void initEngine(cEngine* e);
// The view moved: the frustum is recomputed and every object counts as moved.
void markViewChanged(cEngine* e);

// printf-style diagnostics to the debug channel, at most 1024 characters,
// a line feed appended.
void debugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
