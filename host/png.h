#pragma once
// Writing picture files without ever leaving a half-written one behind: the bytes go to a
// temporary file in the destination's folder, which replaces the destination only once it is
// complete.

#include <cstdint>
#include <cstdio>
#include <string>

struct PendingFile {
    std::string path;      // the destination
    std::string tempPath;  // where the bytes go until commitFile
    std::FILE* file = nullptr;
};

// Creates the temporary file beside `path`. On failure returns false with `error` set.
bool openPendingFile(const std::string& path, PendingFile& pending, std::string& error);

// Closes the temporary file and renames it to the destination; on any failure (including an
// earlier write error) removes it and returns false with `error` set.
bool commitFile(PendingFile& pending, std::string& error);

// Closes and removes the temporary file.
void discardFile(PendingFile& pending);

// Encodes rows of 8-bit RGB triples, top row first, as a PNG into `file`.
bool encodePng(std::FILE* file, int width, int height, const uint8_t* rgb);

// Writes rows of 8-bit RGB triples, top row first, as a PNG at `path`. On failure returns
// false with `error` set and leaves no file behind.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error);
