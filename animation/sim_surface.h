// The mesh a water or fluid simulation moves, looked up afresh each step: the
// object slot may have been emptied or loaded anew since the binding.
#pragma once

#include <cstddef>

class cEngine;
struct Mesh;

// The mesh an object slot holds, or null when the slot or the mesh is missing.
Mesh* simMeshOf(cEngine* e, int object, int mesh);

// The bound mesh while it still has the vertex count the simulation's state
// (`stateSize` entries) was made for, its normals grown to match; else null.
Mesh* boundSurface(cEngine* e, int object, int mesh, int vertexCount, size_t stateSize);
