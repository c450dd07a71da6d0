// The mode menu's dealings with the machine: the VBE driver's mode list and the keyboard.
#include "app/menu.h"
#include "pc/platform.h"

int readMenuKey() {
    const int key = pc::readKey();
    // The up arrow arrives as 0 then 72 and becomes 328, which keeps it apart from the plain byte
    // 72, a capital H.
    return key == 0 ? 256 + pc::readKey() : key;
}

std::vector<std::string> collectVesaModes() {
    std::vector<ModeFields> modes;
    // Without a list, or with no mode that fits the table, only the VGA entry remains; 0xFFFF ends
    // the list.
    if (const uint16_t* list = vbeModeList())
        for (; *list != 0xFFFF; ++list)
            if (const ModeInfoBlock* info = vbeGetModeInfo(*list))
                modes.push_back({info->ModeAttributes, info->XResolution, info->YResolution, info->BitsPerPixel,
                                 info->RedFieldPosition, info->GreenFieldPosition, info->BlueFieldPosition});
    return menuEntries(availableModes(modes));
}

int chooseVideoMode(const std::vector<std::string>& entries) {
    pc::setCursorShape(pc::CursorShape::hidden);
    int selected = 0;
    drawLines(menuLines(entries, selected));
    for (;;) {
        const int key = readMenuKey();
        if (key == keyEnter) return selected;
        selected = menuSelectionAfter(selected, key, int(entries.size()));
        // The entries stay the same, so each redraw covers the last box exactly.
        drawLines(menuLines(entries, selected));
    }
}
