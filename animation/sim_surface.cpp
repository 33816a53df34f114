/*
 * Turns an object slot and mesh number into a mesh pointer, giving null when the slot, the mesh or
 * its arrays do not fit the request.
 */
#include "animation/sim_surface.h"

#include "assets/mesh.h"
#include "core/engine.h"
#include "core/table.h"
#include "scene/object.h"

Mesh* simMeshOf(cEngine* e, int object, int mesh) {
    cObject* o = tableAt(e->objects, object);
    if (!o || mesh < 0 || mesh >= o->meshCount || size_t(mesh) >= o->meshes.size()) return nullptr;
    Mesh& m = o->meshes[size_t(mesh)];
    // Callers index three floats per vertex without checking again, so a short position array is
    // refused here.
    if (m.vertexCount < 0 || m.positions.size() < size_t(m.vertexCount) * 3) return nullptr;
    return &m;
}

Mesh* boundSurface(cEngine* e, int object, int mesh, int vertexCount, size_t stateSize) {
    Mesh* m = simMeshOf(e, object, mesh);
    // An object loaded anew into the slot may have another vertex count.
    if (!m || m->vertexCount != vertexCount || stateSize != size_t(vertexCount)) return nullptr;
    if (m->normals.size() < size_t(vertexCount) * 3) m->normals.resize(size_t(vertexCount) * 3, 0.0f);
    return m;
}
