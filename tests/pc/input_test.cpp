// The keyboard buffer's byte stream, the mouse driver's two functions, and the events the
// machine reports while the program runs: empty keyboard tests, waits, frames, mode sets, exit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/platform.h"

namespace {

pc::RealModeRegisters mouseCall(uint16_t function) {
    pc::RealModeRegisters r{};
    r.eax = function;
    pc::realModeInterrupt(0x33, r);
    return r;
}

TEST(Keyboard, ExtendedKeysArriveAsZeroThenScanCode) {
    pc::machineReset({});
    pc::keyboardPush('w');
    pc::keyboardPushExtended(72);  // up
    pc::keyboardPushExtended(59);  // F1
    pc::keyboardPush(13);
    std::vector<uint8_t> read;
    while (pc::keyWaiting()) read.push_back(pc::readKey());
    EXPECT_EQ(read, (std::vector<uint8_t>{'w', 0, 72, 0, 59, 13}));
    EXPECT_EQ(pc::keysWaiting(), 0u);
}

TEST(Mouse, ResetAndPositionOnThe640By200Scale) {
    pc::machineReset({});
    EXPECT_EQ(mouseCall(0).eax & 0xFFFF, 0xFFFFu);
    pc::mouseSet(639, 199, 5);
    pc::RealModeRegisters r = mouseCall(3);
    EXPECT_EQ(r.ebx & 0xFFFF, 5u);
    EXPECT_EQ(r.ecx & 0xFFFF, 639u);
    EXPECT_EQ(r.edx & 0xFFFF, 199u);
    pc::mouseSet(-5, 400, 8 | 2);  // clamped; only three buttons
    r = mouseCall(3);
    EXPECT_EQ(r.ebx & 0xFFFF, 2u);
    EXPECT_EQ(r.ecx & 0xFFFF, 0u);
    EXPECT_EQ(r.edx & 0xFFFF, 199u);
    mouseCall(0);  // a reset keeps the position the host gives
    EXPECT_EQ(mouseCall(3).edx & 0xFFFF, 199u);
}

TEST(Mouse, WithoutADriverTheRegistersStayAsTheyWere) {
    pc::machineReset({pc::Card::vbe2, false, false});
    EXPECT_EQ(mouseCall(0).eax & 0xFFFF, 0u);
    pc::mouseSet(100, 100, 1);
    const pc::RealModeRegisters r = mouseCall(3);
    EXPECT_EQ(r.ebx, 0u);
    EXPECT_EQ(r.ecx, 0u);
}

// Records the machine's events as letters and types keys when asked.
struct Recorder : pc::MachineObserver {
    std::string events;
    std::string keysOnEmpty;  // pushed at the first empty keyboard test
    std::string keysOnBlock;  // pushed when a read is about to wait
    void framePresented() override { events += 'F'; }
    void keyboardEmpty() override {
        events += 'K';
        for (char c : keysOnEmpty) pc::keyboardPush(uint8_t(c));
        keysOnEmpty.clear();
    }
    void keyReadBlocks() override {
        events += 'B';
        for (char c : keysOnBlock) pc::keyboardPush(uint8_t(c));
        keysOnBlock.clear();
    }
    void waitBegins(unsigned seconds) override { events += 'W' + std::to_string(seconds); }
    void leavingTextScreen() override { events += 'L'; }
    void videoModeSet() override { events += 'M'; }
    void programExit(int status) override { events += 'X' + std::to_string(status); }
};

TEST(MachineEvents, KeysPushedAtAnEmptyTestAreSeenByThatTest) {
    pc::machineReset({pc::Card::vbe2, true, true});
    Recorder recorder;
    recorder.keysOnEmpty = "ab";
    pc::setMachineObserver(&recorder);
    EXPECT_TRUE(pc::keyWaiting());
    EXPECT_EQ(pc::readKey(), 'a');
    EXPECT_EQ(pc::readKey(), 'b');
    EXPECT_FALSE(pc::keyWaiting());
    EXPECT_EQ(recorder.events, "KK");  // one event per test or read that finds nothing
    recorder.keysOnEmpty = "c";
    EXPECT_EQ(pc::readKey(), 'c');
    EXPECT_EQ(recorder.events, "KKK");
    recorder.keysOnBlock = "d";  // nothing at the test: the read then waits until a key comes
    EXPECT_EQ(pc::readKey(), 'd');
    EXPECT_EQ(recorder.events, "KKKKB");
    pc::setMachineObserver(nullptr);
}

int eventProgram() {
    pc::waitSeconds(2);  // skipped, but still reported
    pc::RealModeRegisters r{};
    r.eax = 0x0013;
    pc::realModeInterrupt(0x10, r);
    pc::enableFlatAccess();
    pc::storeLowMemoryByte(0xA0000, 1);
    pc::vgaFrameComplete();
    pc::setTextMode3();
    pc::exitProgram(7);
}

TEST(MachineEvents, ARunReportsWaitsModeSetsFramesAndTheExitStatus) {
    pc::machineReset({pc::Card::vbe2, true, true});
    Recorder recorder;
    pc::setMachineObserver(&recorder);
    EXPECT_EQ(pc::runOnMachine(eventProgram), 7);
    EXPECT_EQ(recorder.events, "W2LMFMX7");
    pc::setMachineObserver(nullptr);
}

TEST(Clock, TicksAtThePitRateFromReset) {
    pc::machineReset({});
    const int64_t a = pc::clockTicks();
    const int64_t b = pc::clockTicks();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

}  // namespace
