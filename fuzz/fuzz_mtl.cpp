// Feeds arbitrary bytes to the OBJ material library parser: it must never
// crash, keep at most the materials it was allowed, and give colours in 0..1.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "assets/model_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ObjMaterial> out;
    readObjMaterials(reinterpret_cast<const char*>(data), size, out, 64);
    if (out.size() > 64) std::abort();
    for (const ObjMaterial& m : out) {
        for (int i = 0; i < 3; ++i)
            for (float v : {m.ambient[i], m.diffuse[i], m.specular[i]})
                if (!(v >= 0.0f && v <= 1.0f)) std::abort();
        if (!(m.opacity >= 0.0f && m.opacity <= 1.0f) || !(m.shininess >= 0.0f && m.shininess <= 128.0f)) std::abort();
    }
    return 0;
}
