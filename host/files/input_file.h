#pragma once
// Reading a whole input file (a script, a result) with a limit on its size, so that no file
// (/dev/zero, a FIFO that never ends, a huge file) can take the memory: past `limit` bytes the
// read stops with an error that names the limit.

#include <cstddef>
#include <string>

// The file's bytes in `text` ("-" reads standard input); false with `error` = "NAME: reason"
// when it cannot be read, is a folder or holds more than `limit` bytes. `what` names the file's
// kind in that error ("an input script"). NAME is the path escaped, or "standard input".
bool readInputFile(const std::string& path, size_t limit, const char* what, std::string& text, std::string& error);

// How an input path is named in messages: escaped, or "standard input" for "-".
std::string inputName(const std::string& path);
