#pragma once
// A video BIOS that answers from arbitrary bytes, so that the VBE driver can be fuzzed: the
// controller information block, the information block of every mode, whether 4F00h, 4F01h
// and 4F02h succeed, the memory size, and the contents of all real-mode memory (where the far
// pointers of the controller information point) all come from the bytes. Only the frame
// buffer's physical address is the machine's own, because the emulated DPMI host maps only
// memory that exists. Only tests/fuzz/fuzz_vbe.cpp links it: the program's library holds
// none of it, only the machine's slot for a BIOS answer in place of the card's.

#include <cstddef>
#include <cstdint>

#include "pc/platform.h"

namespace pc {

// Powers the machine on and makes interrupt 10h's VBE functions answer from `bytes` (copied)
// until the next installFuzzedBios or removeFuzzedBios. Layout: byte 0 flags (bit 0: 4F00h
// fails, bit 1: the signature is not "VESA", bit 2: 4F02h fails, bit 3: real-mode memory is
// left zero), bytes 1..512 the VbeInfoBlock (its TotalMemory cut to fuzzedBiosMaxMemory, the
// card's memory), byte 513 the number K of mode blocks (0..15), then K blocks of one status
// byte (bit 0: 4F01h fails) and 256 bytes of ModeInfoBlock (mode n answers with block n mod
// K), then a pattern repeated over the first megabyte of memory. Missing bytes read 0.
void installFuzzedBios(const uint8_t* bytes, size_t size);
void removeFuzzedBios();

inline constexpr uint16_t fuzzedBiosMaxMemory = 64;  // 4 MB of card memory at most

}  // namespace pc
