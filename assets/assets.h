#pragma once
// Bytes embedded into the binary at build time from the files in this folder.

extern const unsigned char builtinSceneImage[];  // scene.bin, made by tools/make_scene
extern const unsigned int builtinSceneImageSize;

// The packed overlay images (video/images.h), made by tools/make_overlays.
extern const unsigned char overlayTopBar[];          // topbar.img
extern const unsigned int overlayTopBarSize;
extern const unsigned char overlayBottomBar[];       // bottombar.img
extern const unsigned int overlayBottomBarSize;
extern const unsigned char overlayCentrePanel[];     // centrepanel.img
extern const unsigned int overlayCentrePanelSize;
extern const unsigned char overlayBottomBarInset[];  // bottombarinset.img
extern const unsigned int overlayBottomBarInsetSize;
extern const unsigned char overlayDigitFont[];       // digitfont.img
extern const unsigned int overlayDigitFontSize;
