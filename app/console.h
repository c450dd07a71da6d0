#pragma once
// Text drawn on the 80 x 25 console as runs of one attribute each. The screens are built as
// plain data (testable without a machine) and written by the two functions at the bottom.

#include <cstdint>
#include <string>
#include <vector>

// `text` holds code page 437 bytes, written at the cursor in `attribute`.
struct TextSegment {
    uint8_t attribute;
    std::string text;

    bool operator==(const TextSegment&) const = default;
};

// Segments written one after the other from (column, row), 1-based.
struct TextLine {
    int column;
    int row;
    std::vector<TextSegment> segments;
};

// The number of columns the segments cover.
int segmentsWidth(const std::vector<TextSegment>& segments);

// Sets each segment's attribute and writes its text at the cursor.
void writeSegments(const std::vector<TextSegment>& segments);
// Moves the cursor to each line's start and writes its segments.
void drawLines(const std::vector<TextLine>& lines);
