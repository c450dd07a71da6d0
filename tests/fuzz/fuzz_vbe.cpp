// The VBE driver and the mode menu against a video BIOS that answers from the fuzzer's bytes
// (pc/fuzz/bios_fuzz.h): controller and mode information with any contents, far pointers anywhere,
// mode lists without a terminator, OEM strings longer than OemData. The run does what the
// program does: read the information, build the menu, set the chosen entry's mode, present a
// frame and shut down. Every outcome must be a mode of exactly the asked size and depth or the
// VGA fallback (null); the machine stops any access outside memory, which fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/menu.h"
#include "app/program.h"
#include "pc/fuzz/bios_fuzz.h"
#include "pc/machine.h"
#include "video/vbe.h"

namespace {

uint8_t choice = 0;  // the menu entry the run chooses

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_vbe: %s\n", what);
    std::abort();
}

// A string inside the block's OemData, terminated there.
void checkOemText(const VbeInfoBlock& info, uint32_t field) {
    const char* text = vbeOemText(info, field);
    check(text != nullptr, "an OEM pointer does not point into OemData");
    const char* end = reinterpret_cast<const char*>(info.OemData) + sizeof info.OemData;
    check(std::memchr(text, 0, size_t(end - text)) != nullptr, "an OEM copy runs past OemData");
}

int program() {
    const VbeInfoBlock* info = vbeGetInfo();
    std::vector<std::string> entries{"VGA fallback"};
    if (info) {
        checkOemText(*info, info->OemStringPtr);
        if (info->VbeVersion >= 0x0200) {
            checkOemText(*info, info->OemVendorNamePtr);
            checkOemText(*info, info->OemProductNamePtr);
            checkOemText(*info, info->OemProductRevPtr);
        }
        const uint16_t* list = vbeModeList();
        check(list != nullptr, "no mode list after a successful vbeGetInfo");
        size_t n = 0;
        while (list[n] != 0xFFFF) check(++n <= vbeMaxModes, "the mode list copy has no terminator");
        entries = collectVesaModes();
        check(!entries.empty() && entries.back() == "VGA fallback", "the menu does not end with the fallback");
    }
    const std::string& entry = entries[choice % entries.size()];
    int width = 0, height = 0, depth = 0;
    if (std::sscanf(entry.c_str(), "%dx%d (%d bpp)", &width, &height, &depth) != 3) return 0;
    VideoMode* mode = vbeInit(uint16_t(width), uint16_t(height), uint8_t(depth));
    if (!mode) return 0;  // the VGA fallback
    check(mode->width == width && mode->height == height && mode->bitsPerPixel == uint32_t(depth),
          "the mode set is not the mode asked for");
    check(mode->backBuffer != nullptr, "a mode without a back buffer");
    check(mode->frameBytes == uint32_t(width) * uint32_t(height) * mode->bytesPerPixel, "frameBytes is wrong");
    std::memset(mode->backBuffer, 0x5A, mode->frameBytes);
    vbeFlip();
    check(vbeShutdown() == 0, "vbeShutdown after a mode set did not return 0");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    choice = data[size - 1];
    pc::installFuzzedBios(data, size - 1);
    programReset();  // what an earlier run that stopped half-way left in the driver
    const int status = pc::runOnMachine(program);
    check(status == 0, "the machine stopped the run (see the line above)");
    return 0;
}
