#pragma once
// Picture files: PNG through stb's image writer, written with the output-file protocol of
// host/files/output_file.h (complete or not at all, devices and FIFOs written directly).

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/files/output_file.h"

// Encodes rows of 8-bit RGB triples, top row first, as a PNG into `file`.
bool encodePng(std::FILE* file, int width, int height, const uint8_t* rgb);

// The same PNG as bytes in memory; empty when it cannot be encoded.
std::string pngData(int width, int height, const uint8_t* rgb);

// Writes rows of 8-bit RGB triples, top row first, as a PNG at `path`. On failure returns
// false with `error` set and leaves the destination as it was.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error);
