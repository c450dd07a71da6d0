#pragma once
// Text tables for a terminal: each column padded to its widest cell.

#include <string>
#include <vector>

// The rows as lines, the cells (escaped already) two spaces apart, no spaces at a line's end.
std::string layOut(const std::vector<std::vector<std::string>>& rows);
