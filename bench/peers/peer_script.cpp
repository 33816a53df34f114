// Writes Quorval's side of a peer workload as a quorvalctl script, from the
// same layout the peer programs draw. Usage: peer_script WORKLOAD
// WORKLOAD: room, shadows, particles, particles-warm, bloom-scene,
// bloom-full, glow-base, glow, blur.
// The script expects an engine started with --empty and --size 1200x800.
// Results are checked by the runner: "load Plain" and "load particle" must answer 2 and every
// object, light, deform and shadow is created into the slot noted here.
#include <cstdio>
#include <cstring>

#include "layout.h"

using namespace peers;

namespace {

void camera() {
    printf("scene wantfps 1000\n");
    printf("scene color %g %g %g\n", kClear[0], kClear[1], kClear[2]);
    printf("scene clip %g %g\n", kNear, kFar);
    printf("scene fov %g\n", kFovY);
    // The camera's command position is its place with z negated.
    printf("scene position %g %g %g\n", kCamera[0], kCamera[1], -kCamera[2]);
    printf("scene rotation %g 0 0\n", kCameraPitch);
}

void light() {
    printf("new cLight -1\n");
    printf("light diffuse 0 %g %g %g\n", kLightDiffuse, kLightDiffuse, kLightDiffuse);
    printf("light ambient 0 %g %g %g\n", kLightAmbient, kLightAmbient, kLightAmbient);
    printf("light specular 0 %g %g %g\n", kLightSpecular, kLightSpecular, kLightSpecular);
    printf("light position 0 %g %g %g\n", kLight[0], kLight[1], -kLight[2]);
    printf("light active 0 1\n");
}

// Object slots: planes 0-2, boxes 3-258. Texture 2 is "Plain" (0 and 1 hold the font).
void room(bool lightmaps) {
    printf("load Plain\n");
    for (int k = 0; k < 3; ++k) {
        printf("load floor\n");
        printf("object texture %d 2\n", k);
        printf("object diffuse %d %g %g %g\n", k, kPlaneDiffuse[0], kPlaneDiffuse[1], kPlaneDiffuse[2]);
        printf("object ambient %d %g %g %g\n", k, kPlaneAmbient, kPlaneAmbient, kPlaneAmbient);
        printf("object specular %d %g %g %g\n", k, kPlaneSpecular, kPlaneSpecular, kPlaneSpecular);
        printf("object lighted %d 1\n", k);
        printf("object position %d %g %g %g\n", k, kPlanes[k][0], kPlanes[k][1], -kPlanes[k][2]);
        printf("object rotation %d %g %g %g\n", k, kPlaneTurn[k][0], kPlaneTurn[k][1], -kPlaneTurn[k][2]);
        printf("object active %d 1\n", k);
    }
    for (int k = 0; k < kBoxes; ++k) {
        const int slot = 3 + k;
        float p[3], c[3];
        boxPosition(k, p);
        boxColour(k, c);
        printf("load cube\n");
        printf("object scale %d %g\n", slot, kBoxScale);
        printf("object texture %d 2\n", slot);
        if (lightmaps) printf("object deftex %d 2 2\n", slot);
        printf("object diffuse %d %g %g %g\n", slot, c[0], c[1], c[2]);
        printf("object ambient %d %g %g %g\n", slot, kBoxAmbient, kBoxAmbient, kBoxAmbient);
        printf("object specular %d %g %g %g\n", slot, kBoxSpecular, kBoxSpecular, kBoxSpecular);
        printf("object lighted %d 1\n", slot);
        printf("object position %d %g %g %g\n", slot, p[0], p[1], -p[2]);
        printf("object rotation %d 0 %g 0\n", slot, boxYaw(k));
        printf("object active %d 1\n", slot);
        // One tick a loop pass (a frame takes far longer than 1 ms): each
        // box turns kSpin degrees a frame, so every shadow volume rebuilds.
        printf("new cDeform %d\n", slot);
        printf("deform object %d %d 1\n", k, slot);
        printf("deform spin %d 0 %g 0\n", k, kSpin);
        printf("deform active %d 1\n", k);
    }
}

void shadows() {
    for (int k = 0; k < kBoxes; ++k) {
        printf("new cShadow %d -1\n", 3 + k);
        printf("shadow active %d\n", k);
    }
}

// A new system starts two particles a frame, so one pool of 32,767 would
// take 16,384 frames to fill. The same particles come from 32 systems at
// one emitter instead; each fills in 512 frames. particles-warm starts them
// with quads of no size (nothing to rasterise) and the runner gives them
// their size once all are alive.
constexpr int kSystems = 32;

void particles(bool warm) {
    printf("load particle\n");
    int left = kParticles;
    for (int s = 0; s < kSystems; ++s) {
        int n = left / (kSystems - s);
        left -= n;
        printf("new cParticle -1\n");
        printf("particle position %d %g %g %g\n", s, kEmitter[0], kEmitter[1], -kEmitter[2]);
        printf("particle total %d %d\n", s, n);
        printf("particle texture %d 2\n", s);
        printf("particle blend %d 1\n", s);
        printf("particle size %d %g\n", s, warm ? 0.0f : kParticleHalfSize);
        printf("particle life %d %d\n", s, kLife);
        printf("particle radius %d %g\n", s, kRadius);
        printf("particle speed %d 1\n", s);
        printf("particle rgb1 %d %g %g %g\n", s, kRgb1[0], kRgb1[1], kRgb1[2]);
        printf("particle rgb2 %d %g %g %g\n", s, kRgb2[0], kRgb2[1], kRgb2[2]);
        printf("particle test %d 0\n", s);  // no depth test, as the peers' sprites
        printf("particle active %d 1\n", s);
    }
}

void particleSize() {
    for (int s = 0; s < kSystems; ++s) printf("particle size %d %g\n", s, kParticleHalfSize);
}

void bloom(int fullScreen) {
    printf("new cBloom\n");
    printf("bloom color 0 %g %g %g 1\n", kThreshold, kThreshold, kThreshold);
    printf("bloom settings 0 %d 4 4\n", kBloomSize);
    printf("bloom fullscreen 0 %d\n", fullScreen);
    printf("bloom active 0 1\n");
}

void glow() {
    printf("new cGlow\n");
    printf("glow color 0 1 1 1 0.35\n");
    printf("glow settings 0 %d 4 4\n", kBloomSize);
    printf("glow active 0 1\n");
}

void blur() {
    printf("new cBlur\n");
    printf("blur color 0 0.5 0.5 0.5 1\n");
    printf("blur duration 0 1\n");
    printf("blur scale 0 1 1\n");
    printf("blur active 0 1\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* w = argc == 2 ? argv[1] : "";
    if (!strcmp(w, "particle-size")) {
        particleSize();
        return 0;
    }
    const bool known = !strcmp(w, "room") || !strcmp(w, "shadows") || !strcmp(w, "particles") ||
                       !strcmp(w, "particles-warm") || !strcmp(w, "bloom-scene") || !strcmp(w, "bloom-full") ||
                       !strcmp(w, "glow-base") || !strcmp(w, "glow") || !strcmp(w, "blur");
    if (!known) {
        fprintf(stderr,
                "usage: peer_script room|shadows|particles|particles-warm|particle-size|"
                "bloom-scene|bloom-full|glow-base|glow|blur\n");
        return 2;
    }
    camera();
    if (!strncmp(w, "particles", 9)) {
        particles(!strcmp(w, "particles-warm"));
        return 0;
    }
    light();
    room(!strncmp(w, "glow", 4));
    if (!strcmp(w, "shadows")) shadows();
    if (!strcmp(w, "bloom-scene")) bloom(0);
    if (!strcmp(w, "bloom-full")) bloom(1);
    if (!strcmp(w, "glow")) glow();
    if (!strcmp(w, "blur")) blur();
    return 0;
}
