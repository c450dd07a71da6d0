#pragma once
// Text from outside (command-line values, script files, file names, results) made safe to show
// in a message: control characters, Unicode format and separator characters (U+202E, U+2028, ...)
// and bytes that are not UTF-8 appear as \xNN escapes (a backslash as \\), and a text
// longer than `limit` bytes is cut there with its whole length said, so that no file can move
// the cursor, change colours or fill the screen through an error message.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t printableLimit = 120;

std::string printable(std::string_view text, size_t limit = printableLimit);
