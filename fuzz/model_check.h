// What every model reader guarantees about an object it filled, and about one
// whose file it rejected; a fuzz target aborts on any breach.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "scene/object.h"

inline void checkLoadedModel(const cObject& o) {
    if (size_t(o.meshCount) != o.meshes.size()) std::abort();
    for (const Mesh& m : o.meshes) {
        if (m.positions.size() != size_t(m.vertexCount) * 3 || m.normals.size() != m.positions.size()) std::abort();
        if (m.texCoordCount < m.vertexCount || m.texCoords.size() != size_t(m.texCoordCount) * 2) std::abort();
        if (m.parts.size() != size_t(m.partCount)) std::abort();
        for (const MeshPart& p : m.parts) {
            if (p.indices.size() != size_t(p.faceCount) * 3 || p.faceNormals.size() != p.indices.size()) std::abort();
            for (uint16_t i : p.indices)
                if (i >= m.vertexCount) std::abort();
        }
    }
}

// A rejected file leaves no meshes behind, so the next format starts clean.
inline void checkRejectedModel(const cObject& o) {
    if (o.meshCount != 0 || !o.meshes.empty()) std::abort();
}
