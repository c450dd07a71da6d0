// PNG through stb's image writer.

#include "host/files/png.h"

#include "host/files/printable.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

// A failed write is not reported from here: it stays in the stream's error flag, which commitFile
// checks.
void writeToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

void appendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

bool encodePng(std::FILE* file, int width, int height, const uint8_t* rgb) {
    // The last argument is the bytes from one row to the next: rows are packed without padding, so
    // a width of 640 gives 1920.
    return stbi_write_png_to_func(writeToFile, file, width, height, 3, rgb, width * 3) != 0;
}

std::string pngData(int width, int height, const uint8_t* rgb) {
    std::string bytes;
    if (!stbi_write_png_to_func(appendToString, &bytes, width, height, 3, rgb, width * 3)) bytes.clear();
    return bytes;
}

// The destination is opened first, so a bad path fails before any encoding. Once open, the pending
// file must end in either discardFile or commitFile, which release its descriptor and any
// temporary name.
bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error) {
    PendingFile pending;
    if (!openPendingFile(path, pending, error)) return false;
    if (!encodePng(pending.file, width, height, rgb)) {
        error = "cannot encode '" + printable(path) + "' as PNG";
        discardFile(pending);
        return false;
    }
    return commitFile(pending, error);
}
