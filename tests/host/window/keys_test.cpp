/*
 * Feeds SDL key codes to one converter and UTF-8 text to another; a shifted W gives no bytes as a
 * key press, and its character comes from the text side.
 */
#include "host/window/keys.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

namespace {

TEST(KeyDownBytes, SpecialAndExtendedKeys) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        int32_t key;
        uint16_t modifiers;
        Bytes expected;
    };
    // A leading 0 marks an extended key, with its code in the second byte; Tab changes from {9} to
    // {0, 15} while left Shift is held.
    const Case cases[] = {
        {SDLK_RETURN, 0, {13}},   {SDLK_KP_ENTER, 0, {13}},      {SDLK_ESCAPE, 0, {27}},
        {SDLK_BACKSPACE, 0, {8}}, {SDLK_TAB, 0, {9}},            {SDLK_TAB, KMOD_LSHIFT, {0, 15}},
        {SDLK_UP, 0, {0, 72}},    {SDLK_DOWN, 0, {0, 80}},       {SDLK_LEFT, 0, {0, 75}},
        {SDLK_RIGHT, 0, {0, 77}}, {SDLK_F1, 0, {0, 59}},         {SDLK_F10, 0, {0, 68}},
        {SDLK_F11, 0, {0, 133}},  {SDLK_w, KMOD_LSHIFT, {}},     {SDLK_F12, 0, {}},  // F12 takes a screenshot
    };
    for (const Case& c : cases) EXPECT_EQ(keyDownBytes(c.key, c.modifiers), c.expected) << "key " << c.key;
}

TEST(TextInputBytes, TypedCharactersAsCodePage437) {
    EXPECT_EQ(textInputBytes("W"), (std::vector<uint8_t>{'W'}));
    EXPECT_EQ(textInputBytes("a b"), (std::vector<uint8_t>{'a', ' ', 'b'}));
    EXPECT_EQ(textInputBytes("\xc3\xbc"), (std::vector<uint8_t>{0x81}));  // ü
    // A character without a match adds no byte at all, not even a substitute.
    EXPECT_EQ(textInputBytes("\xe2\x82\xac"), (std::vector<uint8_t>{}));  // € is not in the code page
}

}  // namespace
