// loadScene on arbitrary bytes: it either loads or ends through fatalError, and never reads or
// writes out of bounds. fatalError is turned into an exception here so the fuzzer can go on.
#include <cstddef>
#include <cstdint>

#include "scene/fatal.h"
#include "scene/scene.h"

namespace {
struct FatalErrorRaised {};
[[noreturn]] void raise() { throw FatalErrorRaised{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (setFatalErrorHandler(raise), true);
    (void)installed;
    static Scene scene;  // reused, as a view reset reuses the program's scene
    try {
        loadScene(scene, data, uint32_t(size));
    } catch (const FatalErrorRaised&) {
    }
    return 0;
}
