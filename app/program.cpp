// The whole run: start screen, mode choice, scene and targets, the refinement loop, and the
// way back to text mode with the closing screen. Resources are taken in that order and given
// back in the reverse order.

#include "app/program.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/benchmark.h"
#include "app/closing.h"
#include "app/menu.h"
#include "app/mouse.h"
#include "app/refine.h"
#include "app/texts.h"
#include "app/workers.h"
#include "pc/platform.h"
#include "render/random.h"
#include "scene/fatal.h"
#include "video/vbe.h"
#include "video/vga.h"

namespace {

constexpr char warnedOemString[] = "3dfx Interactive, Inc.";

// Text attributes: background in the high nibble, foreground in the low, bit 7 blink.
constexpr uint8_t attributeNormal = 7;     // light grey on black, as DOS starts
constexpr uint8_t attributeTitleBar = 79;  // white on red
constexpr uint8_t attributeWarning = 132;  // blinking red on black

constexpr int textColumns = 80;
constexpr size_t titleBarIndent = 11;  // spaces before the title on the start screen's bar

// How long the start screen's notices stay before the program goes on.
constexpr unsigned mouseNoticeSeconds = 1;
constexpr unsigned controlsNoticeSeconds = 2;
constexpr unsigned closingScreenSeconds = 2;

// The preview renders a sixteenth of the width and height (1/256 of the pixels), so that the
// view follows navigation at once; it is stretched over the screen.
constexpr int32_t previewDivisor = 16;

[[noreturn]] void fatalThroughProgramOutput() {
    pc::stdoutPrintf("Error\n");
    pc::exitProgram(1);
}

void showStartScreen() {
    pc::clearScreen();
    pc::setTextAttribute(attributeTitleBar);
    std::string bar = std::string(titleBarIndent, ' ') + titleText + "   " + noticeText;
    bar.resize(textColumns, ' ');
    pc::consoleWrite(bar.c_str());
    pc::setTextAttribute(attributeNormal);
    pc::stdoutPrintf("%s\n", submissionText);

    mouseInit();
    if (mouseState.present) {
        pc::stdoutPrintf("Mouse available (LMB drag = look around, RMB drag = navigate/fly)\n");
        pc::waitSeconds(mouseNoticeSeconds);
    } else {
        pc::stdoutPrintf("No mouse driver found\n");
    }
    pc::stdoutPrintf("Keyboard controls: WASD = Move / QE = Levitate / IJKL = Rotate / R = Reset\n");
    pc::waitSeconds(controlsNoticeSeconds);
}

// The menu, or the fallback notice when the VESA BIOS does not answer. Returns the mode set,
// or null for VGA mode 13h.
VideoMode* chooseAndSetMode() {
    const VbeInfoBlock* info = vbeGetInfo();
    if (!info) {
        pc::stdoutPrintf("Could not query VBE information.\n");
        pc::stdoutPrintf("Consider loading UNIVBE. Please report the card you are using.\n");
        pc::stdoutPrintf("Falling back to VGA mode 13h (320x200, 8bpp).\n");
        pc::stdoutPrintf("PRESS ANY KEY TO CONTINUE.\n");
        while (pc::keyWaiting()) pc::readKey();  // keys typed before the prompt do not count
        pc::readKey();
        return nullptr;
    }
    const char* oem = vbeOemString(*info);
    pc::stdoutPrintf("VBE 2.0 OEM String: %s\n", oem ? oem : "");
    if (oem && std::strcmp(oem, warnedOemString) == 0) {
        pc::setTextAttribute(attributeWarning);
        pc::consoleWrite("Voodoo detected, please make sure VESAFIX 1.8 by Orvik is loaded!\r\n");
        pc::setTextAttribute(attributeNormal);
    }
    const std::vector<std::string> entries = collectVesaModes();
    const int chosen = chooseVideoMode(entries);
    pc::setCursorShape(pc::CursorShape::normal);
    int width = 0, height = 0, bitsPerPixel = 0;
    if (std::sscanf(entries[size_t(chosen)].c_str(), "%dx%d (%d bpp)", &width, &height, &bitsPerPixel) != 3)
        return nullptr;
    return vbeInit(uint16_t(width), uint16_t(height), uint8_t(bitsPerPixel));
}

}  // namespace

FatalErrorsThroughProgram::FatalErrorsThroughProgram() { setFatalErrorHandler(fatalThroughProgramOutput); }
FatalErrorsThroughProgram::~FatalErrorsThroughProgram() { setFatalErrorHandler(nullptr); }

int programMain() {
    const FatalErrorsThroughProgram fatalErrors;

    showStartScreen();
    pc::enableFlatAccess();  // the mode 13h frame is written through it; the answer does not matter
    currentMode = chooseAndSetMode();
    const bool vesaActive = currentMode != nullptr;
    if (!vesaActive) vgaInit();
    mouseInit();  // once more, for the graphics mode now on the screen

    std::optional<ModeSize> modeSize;
    if (vesaActive) modeSize = ModeSize{currentMode->width, currentMode->height};
    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, modeSize);

    const int32_t width = scene.header.renderWidth;
    const int32_t height = scene.header.renderHeight;
    RenderTarget full(scene, width, height);
    RenderTarget preview(scene, width / previewDivisor, height / previewDivisor);
    std::vector<vec3> accumulation = full.pixels;

    mousePoll();
    NavigationState navigation = startNavigation(camera, mouseState.x, mouseState.y);
    TileGrid grid = makeTileGrid(width, height);
    // With several render threads, they start with the targets, before the clock does.
    std::optional<TileWorkers> workers;
    if (renderAhead()) workers.emplace(scene, width, height, renderThreads());
    RefinementState refinement;
    refinement.timerBase = pc::clockTicks();

    BenchmarkWorld world{scene, camera, full, preview, accumulation, grid, modeSize, workers ? &*workers : nullptr};
    runRefinementLoop(world, navigation, refinement);
    workers.reset();  // nothing renders ahead past the loop

    std::vector<int32_t>().swap(grid.tileOrder);  // freed, not only emptied (assigning {} keeps the allocation)
    mouseReset();
    std::optional<ModeDescription> mode;
    if (vesaActive) {
        mode = ModeDescription{currentMode->width, currentMode->height, int(currentMode->bitsPerPixel)};
        vbeShutdown();
    }
    pc::setTextMode3();
    showClosingScreen(refinement.score, refinement.blendWeight, mode);
    pc::waitSeconds(closingScreenSeconds);
    return 0;  // the targets, the accumulation and the scene go in the reverse order of their making
}

// One line for each program-wide variable of the program, in the order of the layers. The render
// thread count and the ray query stay: they are settings the host makes before every run.
void programReset() {
    programRandom() = Random{};
    vbeReset();
    currentMode = nullptr;
    mouseState = MouseState{};
    vgaLevels = VgaLevels{};
    sortTilesAcross = sortTilesDown = 1;
}
