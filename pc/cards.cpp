// The card profiles. The default card lists every size and depth the program offers, mixed with
// modes it must leave out (8-bit, 5:5:5, no linear frame buffer, 640x400, 1280x1024), in an
// order unlike the menu's, with two numbers for 1024x768x32 and a banked-only twin of
// 800x600x32 after its linear one. The other profiles each change one thing.

#include "pc/detail/cards.h"

namespace pc::detail {

namespace {

CardMode rgb32(uint16_t number, uint16_t w, uint16_t h, bool linear = true) {
    return {number, w, h, 32, 8, 16, 8, 8, 8, 0, 8, 24, linear};
}
CardMode rgb24(uint16_t number, uint16_t w, uint16_t h, bool linear = true) {
    return {number, w, h, 24, 8, 16, 8, 8, 8, 0, 0, 0, linear};
}
CardMode rgb565(uint16_t number, uint16_t w, uint16_t h, bool linear = true) {
    return {number, w, h, 16, 5, 11, 6, 5, 5, 0, 0, 0, linear};
}
// A 5:5:5 mode reported with `reported` bits per pixel (15, or 16 as many BIOSes say).
CardMode rgb555(uint16_t number, uint16_t w, uint16_t h, uint8_t reported, bool linear = true) {
    return {number, w, h, reported, 5, 10, 5, 5, 5, 0, 1, 15, linear};
}
CardMode indexed8(uint16_t number, uint16_t w, uint16_t h, bool linear = true) {
    return {number, w, h, 8, 0, 0, 0, 0, 0, 0, 0, 0, linear};
}

std::vector<CardMode> fullModeList() {
    return {
        rgb24(0x112, 640, 480),       indexed8(0x101, 640, 480),    rgb565(0x117, 1024, 768),
        rgb555(0x110, 640, 480, 16),  rgb32(0x138, 1024, 768),      rgb32(0x129, 640, 480),
        rgb565(0x114, 800, 600),      indexed8(0x100, 640, 400),    rgb32(0x13A, 640, 400),
        rgb24(0x118, 1024, 768),      rgb32(0x120, 320, 240),       rgb24(0x121, 320, 240),
        rgb565(0x122, 320, 240),      rgb555(0x123, 320, 240, 15),  rgb555(0x113, 800, 600, 15),
        rgb555(0x116, 1024, 768, 16), rgb565(0x111, 640, 480),      rgb24(0x115, 800, 600),
        rgb32(0x12A, 800, 600),       rgb32(0x13B, 800, 600, false), indexed8(0x107, 1280, 1024),
        rgb32(0x13C, 1280, 1024),     indexed8(0x105, 1024, 768),   rgb32(0x12C, 1024, 768),
        indexed8(0x103, 800, 600),
    };
}

CardProfile fullCard() {
    CardProfile p;
    p.oem = "Lumen Emulated VGA";
    p.vendor = "Lumenrun PC";
    p.product = "VBE 2.0 linear frame buffer card";
    p.revision = "Revision 2.0";
    p.modes = fullModeList();
    return p;
}

CardProfile vbe12Card() {
    CardProfile p;
    p.version = 0x0102;
    p.oem = "Lumen Emulated VGA (VBE 1.2)";
    p.modes = {indexed8(0x101, 640, 480), rgb565(0x111, 640, 480), rgb24(0x112, 640, 480),
               rgb565(0x114, 800, 600), rgb24(0x115, 800, 600), rgb32(0x129, 640, 480)};
    return p;
}

CardProfile noLinearCard() {
    CardProfile p = fullCard();
    p.oem = "Lumen Emulated VGA (banked)";
    p.product = "VBE 2.0 banked card";
    p.modes = {rgb32(0x129, 640, 480, false), indexed8(0x101, 640, 480), rgb565(0x114, 800, 600, false),
               rgb24(0x118, 1024, 768, false), rgb32(0x13A, 640, 400),   rgb565(0x11A, 1280, 1024),
               rgb555(0x110, 640, 480, 16),    rgb32(0x120, 320, 240, false)};
    return p;
}

CardProfile noVbeCard() {
    CardProfile p;
    p.vbe = false;
    return p;
}

CardProfile warnedOemCard() {
    CardProfile p = fullCard();
    p.oem = "3dfx Interactive, Inc.";
    p.vendor = "Lumenrun PC";
    p.product = "OEM string test card";
    return p;
}

// Every 16-bit mode of the full card, laid out 5:5:5 and still reported as 16 bits.
CardProfile rgb555Card() {
    CardProfile p = fullCard();
    p.oem = "Lumen Emulated VGA (5:5:5)";
    for (CardMode& m : p.modes)
        if (m.bitsPerPixel == 16) m = rgb555(m.number, m.width, m.height, 16, m.linear);
    return p;
}

CardProfile refusingCard() {
    CardProfile p = fullCard();
    p.oem = "Lumen Emulated VGA (no mode set)";
    p.refusesModeSet = true;
    return p;
}

}  // namespace

const CardProfile& cardProfile(Card card) {
    static const CardProfile profiles[] = {fullCard(),      vbe12Card(),  noLinearCard(), noVbeCard(),
                                           warnedOemCard(), rgb555Card(), refusingCard()};
    return profiles[int(card)];
}

}  // namespace pc::detail
