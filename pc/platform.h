#pragma once
// The platform services of the DOS program: the only way app/ and video/ reach the machine.
// These are the operations a 32-bit protected-mode DOS program has: real-mode interrupt calls
// through the DPMI host, the conventional-memory transfer buffer, physical mappings, locks and
// descriptors, selector copies and stores, flat access to low memory, VGA ports, the text
// console and standard output, the keyboard, the interval timer and whole-second waits.
// Everything here is answered by the emulated PC in pc/; nothing here names the host.
// Misuse (a store past a selector's limit, an address outside mapped memory) stops the
// program with a message naming the operation and the address.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "pc/vbe_blocks.h"  // what the VBE calls fill

namespace pc {

// The register set of a real-mode interrupt call (the DPMI 0300h structure, 50 bytes).
struct __attribute__((packed)) RealModeRegisters {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RealModeRegisters) == 50);

// Interrupt `number` (10h video BIOS, 33h mouse driver) in real mode; `registers` holds the
// input and, afterwards, what the handler left in them.
void realModeInterrupt(uint8_t number, RealModeRegisters& registers);

// The conventional-memory transfer buffer: a linear address below 1 MB (segment = address / 16,
// offset = address % 16) and block copies between it and program memory.
uint32_t transferBufferAddress();
uint32_t transferBufferSize();
void copyToTransferBuffer(const void* source, uint32_t bytes, uint32_t offset = 0);
void copyFromTransferBuffer(void* destination, uint32_t bytes, uint32_t offset = 0);

// Reads `bytes` of real-mode memory at segment:offset (linear segment * 16 + offset).
void readRealModeMemory(uint16_t segment, uint16_t offset, void* destination, uint32_t bytes);
uint8_t readRealModeByte(uint32_t linearAddress);
uint16_t readRealModeWord(uint32_t linearAddress);

// DPMI 0800h / 0801h: maps a physical range and returns the linear address it is reached at.
uint32_t mapPhysicalAddress(uint32_t physicalAddress, uint32_t size);
void freePhysicalMapping(uint32_t linearAddress);
// DPMI 0600h / 0601h.
void lockLinearRegion(uint32_t linearAddress, uint32_t size);
void unlockLinearRegion(uint32_t linearAddress, uint32_t size);
// DPMI 0000h, 0001h, 0007h, 0008h.
uint16_t allocateDescriptor();
void freeDescriptor(uint16_t selector);
void setSegmentBase(uint16_t selector, uint32_t base);
void setSegmentLimit(uint16_t selector, uint32_t limit);

// Copies `words` 32-bit words from program memory to selector:offset, in order.
void copyWordsToSelector(uint16_t selector, uint32_t offset, const void* source, uint32_t words);
// One byte store through a selector.
void storeByteToSelector(uint16_t selector, uint32_t offset, uint8_t value);

// Flat access: asks the host to raise the program's segment limits so that low physical memory
// (A0000h included) is reachable with plain addresses. The result need not be examined.
bool enableFlatAccess();
// Plain byte store to low physical memory through flat access (the mode 13h frame at A0000h).
void storeLowMemoryByte(uint32_t physicalAddress, uint8_t value);
// The same plain byte stores for `count` consecutive addresses, in order (one screen row).
void storeLowMemoryBytes(uint32_t physicalAddress, const uint8_t* values, uint32_t count);
// The mode 13h presenter calls this after it has written a whole frame.
void vgaFrameComplete();

// VGA I/O ports (the DAC at 3C8h and 3C9h).
void outPortByte(uint16_t port, uint8_t value);

// Text console (80 x 25, 1-based columns and rows, PC text attributes).
enum class CursorShape { hidden, normal };
void clearScreen();  // fills with the current attribute, cursor to (1, 1)
void setTextAttribute(uint8_t attribute);
void gotoXY(int column, int row);
void setCursorShape(CursorShape shape);
void setTextMode3();  // 80 x 25 colour text mode through the BIOS
// Formatted write at the cursor in the current attribute; "\n" moves down only, "\r" to
// column 1; writing column 80 wraps, row 25 scrolls.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleWrite(const char* text);
// Standard output: lands on the same text screen ("\n" is a new line, as DOS makes CR LF).
void stdoutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keyboard without echo: an extended key arrives as 0 followed by its scan code.
bool keyWaiting();
uint8_t readKey();  // waits for a key

// The interval timer: 1,193,180 ticks per second, monotonic, 64 bits.
inline constexpr int64_t clockTicksPerSecond = 1193180;
int64_t clockTicks();

// Waits whole seconds.
void waitSeconds(unsigned seconds);

// The run-time's heap: `bytes` zero bytes, or null when no memory is left; freeMemory(null)
// does nothing.
void* allocateMemory(size_t bytes);
void freeMemory(void* block);

// Instrumentation for unattended runs: the refinement loop reports the full picture after each
// complete pass over all tiles, so the host can prove that every run did the same work.
void reportCompletePass(const float* pixels, uint32_t floatCount, uint32_t passesSinceRestart);

// Ends the program with `status` (after the host has shown what it must).
[[noreturn]] void exitProgram(int status);

}  // namespace pc
