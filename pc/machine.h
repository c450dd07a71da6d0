#pragma once
// The host's side of the emulated PC: power it on with a card profile, feed it keys and mouse
// positions, look at its screen, hear about what the program does, and run the program on it.
// The DOS program itself uses pc/platform.h only. There is one machine per process.
//
// Threads: the program runs on one thread (the one that calls runOnMachine); observer callbacks
// arrive on that thread. keyboardPush, keyboardPushExtended, mouseSet and takeSnapshot may be
// called from any thread. takeSnapshot holds the video lock while it copies, and the program
// holds the same lock while it writes video memory in bulk (a VESA frame copy, a mode 13h
// frame, console output, a mode set), so a snapshot never shows a half-made change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The video BIOS the machine has.
enum class Card {
    vbe2,    // VBE 2.0, every size and depth the program offers, plus modes it must not offer
    vbe12,   // a VBE 1.2 BIOS
    nolfb,   // VBE 2.0 without any mode the program can offer
    novbe,   // no VBE at all: 4F00h fails
    voodoo,  // VBE 2.0 with the OEM string "3dfx Interactive, Inc."
    rgb555,  // VBE 2.0 whose 16-bit modes are all 5:5:5
    noset,   // VBE 2.0 that refuses every mode set
};
// The cards' names on the command line, in the order of Card: "vbe2", "vbe12", ...
const std::vector<std::string>& cardNames();
// "vbe2" -> Card::vbe2 and so on; false for an unknown name.
bool parseCard(const std::string& name, Card& card);

// Faults of the machine, for runs that exercise the program's failure paths (--fault).
enum class Fault {
    none,
    nomemory,    // the run-time's heap (allocateMemory) refuses every allocation
    mousegone,   // the mouse driver answers its first reset, then is gone (reset returns 0)
    clockstill,  // the interval timer does not advance
    clockjump,   // the interval timer jumps an hour ahead once, at its 50th reading
};
// The faults' names on the command line, in the order of Fault: "none", "nomemory", ...
const std::vector<std::string>& faultNames();
// "nomemory" -> Fault::nomemory and so on ("none" too); false for an unknown name.
bool parseFault(const std::string& name, Fault& fault);

struct MachineProfile {
    Card card = Card::vbe2;
    bool mouse = true;       // a mouse driver answers interrupt 33h
    bool skipWaits = false;  // whole-second waits return at once
    Fault fault = Fault::none;
};

// Powers the machine on: memory cleared, text mode 3 with a blank screen (attribute 7, cursor
// at column 1, row 1, normal shape), the default palette, an empty keyboard buffer, the mouse at
// (0, 0) with no buttons, no descriptors or mappings, the clock from 0, no observer.
void machineReset(const MachineProfile& profile);

// Input, from any thread.
void keyboardPush(uint8_t byte);
void keyboardPushExtended(uint8_t scanCode);  // an extended key: 0, then its scan code
// The mouse driver's position (clamped to 0..639, 0..199) and buttons (1 left, 2 right, 4 middle).
void mouseSet(int x, int y, uint16_t buttons);
// The bytes in the keyboard buffer now.
size_t keysWaiting();

// What is on the screen.
enum class VideoKind { text, vga13, vesa };

struct VideoState {
    VideoKind kind = VideoKind::text;
    uint16_t mode = 3;             // BIOS mode number (3, 13h) or VBE mode number
    int width = 80, height = 25;   // pixels; characters in text mode
    int bitsPerPixel = 4;          // 8 in mode 13h; the mode's depth in VESA (15, 16, 24, 32, 8)
    int bytesPerPixel = 0;         // 1, 2, 3 or 4 in graphics modes
    // VESA direct colour: the channels' mask sizes and field positions within a pixel.
    uint8_t redSize = 0, redPosition = 0, greenSize = 0, greenPosition = 0, blueSize = 0, bluePosition = 0;
    uint32_t modeSets = 0;         // counts every mode set since reset
};

struct TextScreen {
    std::array<uint8_t, 80 * 25 * 2> cells{};  // (character, attribute) pairs, row by row, as at B8000h
    int cursorColumn = 1, cursorRow = 1;       // 1-based
    bool cursorVisible = true;
};

// A copy of the screen taken under the video lock. The vectors keep their storage between calls.
struct ScreenSnapshot {
    VideoState video;
    std::vector<uint8_t> frame;   // graphics: the visible frame, width x height x bytesPerPixel, rows back to back
    std::array<uint8_t, 768> dac{};  // 256 x (red, green, blue), 6-bit values
    TextScreen text;              // the text screen memory (kept while a graphics mode is on)
    uint64_t frames = 0;          // frames presented since reset
};
void takeSnapshot(ScreenSnapshot& snapshot);

// A graphics snapshot as the monitor shows it: width x height 8-bit RGB triples, top row
// first; mode 13h through the DAC (6-bit values scaled by v * 255 / 63). Empty in text mode.
void snapshotRgb(const ScreenSnapshot& snapshot, std::vector<uint8_t>& rgb);

// The 16 text colours as 8-bit RGB.
extern const std::array<std::array<uint8_t, 3>, 16> textPalette;

// What the program does, as the host needs to know it. Every callback runs on the program's
// thread, with no lock of the machine held; a callback may push keys, move the mouse, take
// snapshots, or end the run with exitProgram.
class MachineObserver {
public:
    virtual ~MachineObserver() = default;
    // A frame reached the screen: a copy of at least the visible frame to offset 0 of the linear
    // frame buffer (each vbeFlip), or vgaFrameComplete in mode 13h.
    virtual void framePresented() {}
    // keyWaiting or readKey found the keyboard buffer empty; once per call. Keys pushed here are
    // seen by that same call.
    virtual void keyboardEmpty() {}
    // readKey is about to wait: the buffer is still empty after keyboardEmpty.
    virtual void keyReadBlocks() {}
    // A whole-second wait begins (also when waits are skipped).
    virtual void waitBegins(unsigned /*seconds*/) {}
    // Called about every 10 ms while the program waits for a key or for time to pass, so a host
    // that runs on the program's thread can take its input.
    virtual void waiting() {}
    // A mode set is about to replace the text mode on the screen; the text is still there.
    virtual void leavingTextScreen() {}
    // A mode set has happened (graphics or text); see takeSnapshot.
    virtual void videoModeSet() {}
    virtual void completePass(const float* /*pixels*/, uint32_t /*floatCount*/, uint32_t /*passesSinceRestart*/) {}
    // The program has ended with `status` (returned, or exitProgram).
    virtual void programExit(int /*status*/) {}
};
void setMachineObserver(MachineObserver* observer);  // nullptr for none

// Runs `program` as the DOS program and returns its status: what it returned, or the status
// given to exitProgram (by the program, a fatal error, a stopped fault or an observer). Outside
// runOnMachine, exitProgram ends the process with that status.
int runOnMachine(int (*program)());

}  // namespace pc
