// A rippling water surface: one mesh of a scene object taken as a square grid
// of n x n vertices in row-major order, its inner vertices coupled to their
// eight neighbours like springs. Heights and normals are written straight
// into the object's mesh, which object drawing then shows.
#pragma once
#include <cstdint>
#include <vector>

#include "core/command_args.h"

class cEngine;
struct Mesh;

enum WaveMode { WaveBlock = 0, WaveLine = 1, WaveVertex = 2 };

class cWater {
public:
    uint8_t active = 0;
    int32_t object = 0;
    int32_t mesh = 0;
    int16_t gridSize = 16;
    int16_t stepInterval = 10;
    int16_t waveInterval = 10;
    int16_t waveX = -1;  // negative: a random column
    int16_t waveZ = -1;  // negative: a random row
    int16_t waveMode = WaveBlock;
    float waveHeight = 30.0f;
    cEngine* engine = nullptr;
    int32_t vertexCount = 0;
    uint32_t nextWave = 0;
    uint32_t nextStep = 0;
    uint8_t defined = 0;
    float stiffness = 0.02f;
    std::vector<float> velocities;
    std::vector<float> forces;

    explicit cWater(cEngine* owner);

    // Binds the surface to a mesh of an object. Refused (0, nothing changes)
    // when the object or mesh does not exist or holds fewer than 2 x 2
    // vertices; 1 otherwise.
    int defineObject(int object, int mesh);
    // The first part's triangles as grid cells, two per cell; 0 when the
    // surface has no mesh.
    int sortTriangles();
    void step();
    void makeWave();
    void computeNormals();

    // The bound mesh while it still is what defineObject saw, else null.
    Mesh* surface() const;
};

// Vertex normals of the n x n grid at the start of a mesh's arrays, from the
// central differences of its neighbours (shared with the fluid).
void computeGridNormals(Mesh& m, int n);
// The first part's indices as the cells of an n x n grid; 0 when it has none.
int sortGridTriangles(Mesh& m, int n);

// Lowest free slot with a new inactive surface, or -1 when the table is full.
int createWater(cEngine* e);
int destroyWater(cEngine* e, int slot);
// Generic "new cWater": creates and binds mesh 0 of the object the index value names.
int newWaterCommand(cEngine* e, const CommandArgs& a);
int waterCommand(cWater* w, const CommandArgs& a, int* result);
