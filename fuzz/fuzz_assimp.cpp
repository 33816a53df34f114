// Feeds arbitrary bytes to the models read through Assimp. The first byte
// picks the format the rest is read as; whatever is accepted must be a
// consistent object that survives a round trip through the binary model file.
#include <cstdint>
#include <cstdlib>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "fuzz/model_check.h"
#include "scene/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kFormats[] = {"gltf", "glb", "ply", "stl", "dae", "fbx", "off", "x", "ac", "md2"};
    if (size < 1) return 0;
    static cEngine* engine = new cEngine();
    const char* extension = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    cObject o(engine);
    TextureNames names;
    if (readAssimpModel(&o, data + 1, size - 1, extension, &names)) {
        checkLoadedModel(o);
        checkGfxRoundTrip(o, &names);
    } else {
        checkRejectedModel(o);
    }
    return 0;
}
