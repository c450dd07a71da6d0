/*
 * Checks how raw terminal input becomes PC key bytes and mouse reports. Input goes through a
 * KeyDecoder, which holds back an unfinished escape sequence until more bytes complete it or a
 * flush declares that nothing follows. Keys are appended to the caller's vector, while mouse
 * reports gather in the decoder itself. The same table of cases is run whole and one byte at a
 * time, and the mouse cases are cut at every position, because a read may end anywhere in a
 * sequence.
 */
#include "host/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    // gtest makes the test's name from this, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    // A std::string rather than a C string, because nulDropped contains a zero byte and has to
    // carry its length.
    std::string input;
    Bytes expected;  // after the input and, when nothing follows, the Esc timeout
};

// Keys without a character of their own are expected as two bytes, 0 and then the PC scan code: up
// is 0, 72. Several spellings of one key must give the same bytes, as with the two forms of F1.
// Literals such as "\x80" "a" are split because the letter a would otherwise be read as another
// hex digit of the escape.
const Case cases[] = {
    {"letters", "wW1", {'w', 'W', '1'}},
    {"enter", "\r", {13}},
    {"tab", "\t", {9}},
    {"backspaceDel", "\x7f", {8}},
    {"backspaceCtrlH", "\x08", {8}},
    {"nulDropped", std::string("\0a", 2), {'a'}},
    {"loneEsc", "\x1b", {27}},
    {"escEsc", "\x1b\x1b", {27, 27}},
    {"escThenEnterTypedFast", "\x1b\r", {27, 13}},
    {"escThenLetter", "\x1bw", {27, 'w'}},
    {"up", "\x1b[A", {0, 72}},
    {"down", "\x1b[B", {0, 80}},
    {"right", "\x1b[C", {0, 77}},
    {"left", "\x1b[D", {0, 75}},
    {"upApplicationMode", "\x1bOA", {0, 72}},
    {"ctrlRightWithModifier", "\x1b[1;5C", {0, 77}},
    {"home", "\x1b[H", {0, 71}},
    {"endTilde", "\x1b[4~", {0, 79}},
    {"pageDown", "\x1b[6~", {0, 81}},
    {"delete", "\x1b[3~", {0, 83}},
    {"f1", "\x1bOP", {0, 59}},
    {"f4", "\x1bOS", {0, 62}},
    {"f1Tilde", "\x1b[11~", {0, 59}},
    {"f5", "\x1b[15~", {0, 63}},
    {"f6", "\x1b[17~", {0, 64}},
    {"f10", "\x1b[21~", {0, 68}},
    {"f11", "\x1b[23~", {0, 133}},
    {"f12", "\x1b[24~", {0, 134}},
    {"f2LinuxConsole", "\x1b[[B", {0, 60}},
    {"shiftTab", "\x1b[Z", {0, 15}},
    {"keypadEnter", "\x1bOM", {13}},
    {"unknownSequenceDropped", "\x1b[200~x", {'x'}},
    {"sequenceThenKeys", "\x1b[Aq\x1b[B", {0, 72, 'q', 0, 80}},
    {"utf8InCodePage", "\xc3\xa9", {0x82}},             // é
    {"utf8BoxDrawing", "\xe2\x95\x94", {0xC9}},         // ╔
    {"utf8NotInCodePage", "\xe2\x82\xac" "a", {'a'}},   // € has no byte
    {"strayContinuation", "\x80" "a", {'a'}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TerminalKeys : public testing::TestWithParam<Case> {};

TEST_P(TerminalKeys, DecodesWholeInput) {
    KeyDecoder decoder;
    Bytes out;
    decodeTerminalInput(decoder, GetParam().input, out);
    // The flush plays the part of the Esc timeout. Without it loneEsc would give no key, since an
    // Esc may still be the start of a sequence.
    flushTerminalInput(decoder, out);
    EXPECT_EQ(out, GetParam().expected);
    EXPECT_FALSE(hasPendingInput(decoder));
}

// A terminal may hand a sequence over in pieces; a piece boundary must not split a key.
TEST_P(TerminalKeys, DecodesByteByByte) {
    KeyDecoder decoder;
    Bytes out;
    // Partial escape sequences and partial UTF-8 characters must both survive from call to call
    // here. The flush waits until after the last byte, or the Esc of a sequence would count as
    // typed.
    for (char c : GetParam().input) decodeTerminalInput(decoder, std::string_view(&c, 1), out);
    flushTerminalInput(decoder, out);
    EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalKeys, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TerminalKeysTimeout, UnfinishedSequenceWaitsThenCountsAsTyped) {
    KeyDecoder decoder;
    Bytes out;
    decodeTerminalInput(decoder, "\x1b", out);
    EXPECT_TRUE(out.empty()) << "a lone Esc must wait for the timeout";
    EXPECT_TRUE(hasPendingInput(decoder));
    decodeTerminalInput(decoder, "[", out);
    EXPECT_TRUE(out.empty());
    flushTerminalInput(decoder, out);  // nothing followed: Esc and [ were typed
    EXPECT_EQ(out, (Bytes{27, '['}));
}

TEST(TerminalKeysTimeout, SequenceCompletedAcrossReadsIsOneKey) {
    KeyDecoder decoder;
    Bytes out;
    decodeTerminalInput(decoder, "\x1b[2", out);
    decodeTerminalInput(decoder, "4~", out);
    // The two reads join to ESC [ 24 ~, which is F12. No flush is needed, because the final ~
    // completes the key.
    EXPECT_EQ(out, (Bytes{0, 134}));
    EXPECT_FALSE(hasPendingInput(decoder));
}

}  // namespace

namespace {

// SGR mouse reports are no keys: they are gathered for the caller, split anywhere.
TEST(TerminalMouse, SgrReportsBecomeMouseReports) {
    // The report gives button, column and row counted from 1, so 0;10;5 becomes column 9, row 4. A
    // final M is a press and m a release. The drag's 33 is the motion flag 32 plus button 1, and
    // the wheel's 64 yields no report.
    const struct {
        const char* name;
        std::string input;
        std::vector<MouseReport> expected;
    } cases[] = {
        {"leftPress", "\x1b[<0;10;5M", {{9, 4, 0, true}}},
        {"rightRelease", "\x1b[<2;1;1m", {{0, 0, 2, false}}},
        {"middleDrag", "\x1b[<33;200;60M", {{199, 59, 1, true}}},
        {"wheelIgnored", "\x1b[<64;3;3M", {}},
        {"betweenKeys", "a\x1b[<0;2;3Mb", {{1, 2, 0, true}}},
        {"twoInARow", "\x1b[<0;2;3M\x1b[<0;2;3m", {{1, 2, 0, true}, {1, 2, 0, false}}},
    };
    for (const auto& c : cases)
        for (size_t split = 0; split <= c.input.size(); ++split) {
            // A new decoder for each split, since reports pile up in its mouse list. Splits 0 and
            // size leave one of the two reads empty.
            KeyDecoder decoder;
            std::vector<uint8_t> keys;
            decodeTerminalInput(decoder, c.input.substr(0, split), keys);
            decodeTerminalInput(decoder, c.input.substr(split), keys);
            // This must stop the test on a mismatch, because the loop below indexes both lists by
            // the expected size.
            ASSERT_EQ(decoder.mouse.size(), c.expected.size()) << c.name << " split " << split;
            for (size_t i = 0; i < c.expected.size(); ++i) {
                EXPECT_EQ(decoder.mouse[i].column, c.expected[i].column) << c.name;
                EXPECT_EQ(decoder.mouse[i].row, c.expected[i].row) << c.name;
                EXPECT_EQ(decoder.mouse[i].button, c.expected[i].button) << c.name;
                EXPECT_EQ(decoder.mouse[i].pressed, c.expected[i].pressed) << c.name;
            }
            const std::vector<uint8_t> letters = std::string(c.name) == "betweenKeys" ? std::vector<uint8_t>{'a', 'b'}
                                                                                       : std::vector<uint8_t>{};
            EXPECT_EQ(keys, letters) << c.name;
        }
}

}  // namespace
