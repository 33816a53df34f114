// Feeds arbitrary bytes to the 3ds model reader on an engine record without a
// window and checks that whatever it accepts is consistent and survives a
// round trip through the binary model file.
#include <cstdint>
#include <cstdlib>

#include "assets/model_readers.h"
#include "core/engine.h"
#include "fuzz/model_check.h"
#include "scene/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cEngine* engine = new cEngine();
    cObject o(engine);
    TextureNames names;
    if (read3dsModel(&o, data, size, &names)) {
        checkLoadedModel(o);
        if (names.size() != o.meshes.size()) std::abort();
        checkGfxRoundTrip(o, &names);
    } else {
        checkRejectedModel(o);
    }
    return 0;
}
