// Feeds arbitrary bytes to the 3ds model reader on an engine record without a
// window and checks that whatever it accepts is consistent.
#include <cstdint>
#include <cstdlib>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "scene/object.h"

static void check(const cObject& o) {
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cEngine* engine = new cEngine();
    cObject o(engine);
    TextureNames names;
    if (read3dsModel(&o, data, size, &names)) {
        check(o);
        if (names.size() != o.meshes.size()) std::abort();
    } else if (o.meshCount != 0 || !o.meshes.empty()) {
        std::abort();
    }
    return 0;
}
