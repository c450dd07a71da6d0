// Placeholders for the commands whose layers have not landed yet; each moves to its own file.
#include <cstdio>

#include "assets/assets.h"
#include "host/options.h"
#include "scene/scene.h"

int runProgram(const HostOptions&) {
    Scene scene;
    loadScene(scene, builtinSceneImage, builtinSceneImageSize);
    std::printf("lumenrun: the built-in scene loaded (%zu objects, %zu triangles)\n", scene.objects.size(),
                scene.triangles.size());
    return 0;
}

int runRenderCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --render is not available yet\n");
    return 2;
}

int runBenchCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --bench is not available yet\n");
    return 2;
}

int runCompareCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --compare is not available yet\n");
    return 2;
}
