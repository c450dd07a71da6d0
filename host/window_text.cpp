#include "host/window_text.h"

// Until the PC's text font is available here: each cell in its background colour, with a bar
// of its foreground colour where it holds a visible character.
void renderTextScreen(const pc::TextScreen& screen, std::vector<uint8_t>& rgb, int& width, int& height) {
    width = 80 * 8;
    height = 25 * 16;
    rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            uint8_t character = screen.cells[(row * 80 + column) * 2];
            uint8_t attribute = screen.cells[(row * 80 + column) * 2 + 1];
            bool visible = character != 0 && character != ' ' && character != 255;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) {
                    bool ink = visible && y >= 4 && y < 12 && x >= 1 && x < 7;
                    const auto& colour = pc::textPalette[ink ? attribute & 15 : (attribute >> 4) & 7];
                    uint8_t* p = &rgb[((static_cast<size_t>(row) * 16 + y) * width + column * 8 + x) * 3];
                    p[0] = colour[0];
                    p[1] = colour[1];
                    p[2] = colour[2];
                }
        }
}
