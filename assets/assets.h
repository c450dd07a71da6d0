#pragma once
// Bytes embedded into the binary at build time from the files in this folder.

extern const unsigned char builtinSceneImage[];  // scene.bin, made by tools/make_scene
extern const unsigned int builtinSceneImageSize;
