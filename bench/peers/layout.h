// The peer workloads' scene, one description shared by every program that
// draws it (Quorval's command script, the OGRE, Irrlicht and bare-GL
// programs), so all sides place the same boxes under the same camera and
// light. Coordinates are GL world coordinates: y up, the camera looking
// towards -z. Quorval's commands store z negated; the script writer flips it.
#pragma once
#include <cmath>

namespace peers {

constexpr int kWidth = 1200, kHeight = 800;
constexpr int kSamples = 2;  // asked; llvmpipe gives 4

// The demo room's camera: at (0, 2000, 2000), pitched 40 degrees down.
constexpr float kCamera[3] = {0, 2000, 2000};
constexpr float kCameraPitch = -40.0f;  // degrees about x; negative looks down
constexpr float kFovY = 45.0f, kNear = 1.0f, kFar = 80000.0f;
constexpr float kClear[3] = {0.0f, 0.3f, 0.5f};

// One white point light, high above the room's near right corner. Quorval's
// light command lights the room so with z = -1800 (the shadows example's
// light); the script writer flips z for it as for the objects.
constexpr float kLight[3] = {900, 3500, 1800};
constexpr float kLightDiffuse = 1.0f, kLightAmbient = 0.5f, kLightSpecular = 0.2f;

// Floor and two walls: the "floor" slab (2000 x 40 x 2000, 16 texture tiles)
// at these places, the walls turned 90 degrees about z and x.
constexpr float kPlanes[3][3] = {{0, 0, 0}, {-1000, 1000, 0}, {0, 1000, -1000}};
constexpr float kPlaneTurn[3][3] = {{0, 0, 0}, {0, 0, -90}, {90, 0, 0}};
constexpr float kPlaneDiffuse[3] = {0.75f, 0.72f, 0.68f};
constexpr float kPlaneAmbient = 0.5f, kPlaneSpecular = 0.2f, kPlaneShininess = 10.0f;

// 256 boxes (the 100-unit "cube" scaled 0.6) on a 16 x 16 grid resting on
// the floor's top (y = 20), each turned about y by kSpin degrees a frame.
constexpr int kGrid = 16, kBoxes = kGrid * kGrid;
constexpr float kBoxScale = 0.6f, kBoxSpacing = 110.0f;
constexpr float kBoxY = 20.0f + 50.0f * kBoxScale;
constexpr float kSpin = 0.3f;
constexpr float kBoxAmbient = 0.5f, kBoxSpecular = 0.1f, kBoxShininess = 0.0f;

inline void boxPosition(int k, float out[3]) {
    out[0] = -0.5f * (kGrid - 1) * kBoxSpacing + float(k % kGrid) * kBoxSpacing;
    out[1] = kBoxY;
    out[2] = -0.5f * (kGrid - 1) * kBoxSpacing + float(k / kGrid) * kBoxSpacing;
}
inline float boxYaw(int k) { return float((k * 37) % 90); }
inline void boxColour(int k, float out[3]) {
    out[0] = 0.35f + 0.65f * float((k * 7) % 11) / 10.0f;
    out[1] = 0.35f + 0.65f * float((k * 5) % 13) / 12.0f;
    out[2] = 0.35f + 0.65f * float((k * 3) % 7) / 6.0f;
}

// Particles: 32,767 additive sprites ("particle", a soft round dot) from one
// point above the floor's middle. A particle lives 1 ... kLife moves (one
// move a frame), flies off with a velocity of up to kRadius a move on each
// axis and fades from kRgb1 to kRgb2 over its life.
constexpr int kParticles = 32767;
constexpr float kEmitter[3] = {0, 400, 0};
constexpr float kParticleHalfSize = 9.0f;  // quads 18 units across
constexpr int kLife = 90;
constexpr float kRadius = 4.0f;
constexpr float kRgb1[3] = {1.0f, 0.6f, 0.2f}, kRgb2[3] = {0.1f, 0.0f, 0.3f};

// Bloom: what is brighter than kThreshold spills twice (colour - threshold),
// blurred in a kBloomSize square texture.
constexpr float kThreshold = 0.6f;
constexpr int kBloomSize = 512;

}  // namespace peers
