#pragma once
// An 80 x 25 grid of character and attribute cells that takes segments the way the console
// does: writing column 80 wraps to the next row, "\r" returns to column 1, "\n" moves down.

#include <cstdint>
#include <string>
#include <vector>

#include "app/console.h"

struct TextGrid {
    struct Cell {
        char character = ' ';
        int attribute = -1;  // -1: never written
    };
    Cell cells[25][80];
    int column = 1;
    int row = 1;

    void write(const std::vector<TextSegment>& segments) {
        for (const TextSegment& s : segments)
            for (char c : s.text) {
                if (c == '\r') {
                    column = 1;
                } else if (c == '\n') {
                    ++row;
                } else {
                    cells[row - 1][column - 1] = {c, s.attribute};
                    if (++column > 80) column = 1, ++row;
                }
            }
    }
    void draw(const std::vector<TextLine>& lines) {
        for (const TextLine& line : lines) {
            column = line.column;
            row = line.row;
            write(line.segments);
        }
    }
    const Cell& at(int c, int r) const { return cells[r - 1][c - 1]; }
    // Characters of columns first..last of a row.
    std::string text(int r, int first, int last) const {
        std::string s;
        for (int c = first; c <= last; ++c) s += at(c, r).character;
        return s;
    }
};
