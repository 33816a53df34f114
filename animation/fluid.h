// A liquid surface: one mesh of a scene object taken as an n x n grid carrying
// the 2D wave equation, held at rest along its border, excited by impulse
// vertices that oscillate for a limited time and by one-off perturbations.
// Heights and normals are written into the object's mesh.
#pragma once
#include <cstdint>
#include <vector>

#include "core/command_args.h"

class cEngine;
struct Mesh;

struct FluidCell {
    float velocity;
    float height;
    float amplitude;
    float frequency;  // angular, times the phase clock
    uint8_t driven;
};

class cFluide {
public:
    std::vector<FluidCell> cells;
    cEngine* engine = nullptr;
    uint32_t endTime = 0;   // 0: set at the next update
    uint32_t nextStep = 0;  // 0: set at the next update
    uint8_t waving = 1;
    int32_t interval = 10;
    int32_t object = 0;
    int32_t mesh = 0;
    int32_t vertexCount = 0;
    int32_t gridSize = 0;
    int32_t duration = 2000;
    float waveWeight = 0.0002f;
    float time = 0;
    float waveTime = 0.004f;
    uint8_t defined = 0;
    uint8_t active = 0;

    explicit cFluide(cEngine* owner) : engine(owner) {}

    // Binds the surface once. Refused (0, the fluid stays unbound and a later
    // call may bind it) when the object or mesh does not exist or its grid
    // has no inner vertex (n < 3); 1 when bound, also by an earlier call.
    int defineObject(int object, int mesh);
    // Grid positions outside 0 ... n - 1 are ignored (0).
    int addImpulse(int row, int column, float amplitude, float frequency);
    int addPerturbation(int row, int column, float height);
    int sortFaces();
    void update();

    // The bound mesh while it still is what defineObject saw, else null.
    Mesh* surface() const;
};

// Lowest free slot with a new inactive fluid bound to mesh 0 of the object,
// or -1 when the table is full.
int createFluid(cEngine* e, int object);
int destroyFluid(cEngine* e, int slot);
int newFluidCommand(cEngine* e, const CommandArgs& a);
int fluidCommand(cFluide* f, const CommandArgs& a, int* result);
