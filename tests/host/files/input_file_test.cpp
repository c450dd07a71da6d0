// Reading an input with a size limit: the limit itself is allowed, a byte more is refused.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/files/input_file.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadInputFile, AnInputOfItsLimitIsReadAndOneByteMoreRefused) {
    const fs::path file = fs::temp_directory_path() / ("lumenrun-input-" + std::to_string(getpid()));
    const struct {
        size_t bytes;
        size_t limit;
        const char* refusal;  // null: read
    } cases[] = {
        {0, 10, nullptr},
        {10, 10, nullptr},
        {11, 10, "longer than 10 bytes, the limit for a test"},
        {1 << 20, 1 << 20, nullptr},  // more than one block of the reads
        {(1 << 20) + 1, 1 << 20, "longer than 1 MiB, the limit for a test"},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary) << std::string(c.bytes, 'x');
        std::string text, error;
        const bool read = readInputFile(file.string(), c.limit, "a test", text, error);
        EXPECT_EQ(read, c.refusal == nullptr) << c.bytes << " of " << c.limit << ": " << error;
        EXPECT_EQ(text.size(), read ? c.bytes : 0u) << c.bytes << " of " << c.limit;
        EXPECT_EQ(error, c.refusal ? file.string() + ": " + c.refusal : "");
    }
    fs::remove(file);
}

}  // namespace
