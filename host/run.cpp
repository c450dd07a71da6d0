// Placeholder until the emulated PC and its host land: loads the built-in scene and exits.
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
