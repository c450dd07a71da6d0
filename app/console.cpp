/*
 * Writes runs of text through the platform's console calls, leaving the last attribute set and the
 * cursor after the text.
 */
#include "app/console.h"

#include "pc/platform.h"

// Counts bytes, which equal columns in code page 437.
int segmentsWidth(const std::vector<TextSegment>& segments) {
    int width = 0;
    for (const TextSegment& s : segments) width += int(s.text.size());
    return width;
}

void writeSegments(const std::vector<TextSegment>& segments) {
    for (const TextSegment& s : segments) {
        pc::setTextAttribute(s.attribute);
        pc::consoleWrite(s.text.c_str());
    }
}

void drawLines(const std::vector<TextLine>& lines) {
    for (const TextLine& line : lines) {
        pc::gotoXY(line.column, line.row);
        writeSegments(line.segments);
    }
}
