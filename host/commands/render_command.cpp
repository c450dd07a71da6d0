// lumenrun --render FILE --size WxH [--passes N]: a still picture of the built-in scene from
// the start camera, refined tile by tile exactly as the benchmark does, for N complete passes.
// With --threads above 1 the tiles are rendered ahead on the workers, as in the benchmark.
// .png holds the bytes as presented, .pfm the float accumulation. Nothing is written unless
// the whole picture is: the file appears, complete, only at the end.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/refine.h"
#include "app/workers.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "host/files/png.h"
#include "host/files/printable.h"
#include "render/render.h"
#include "scene/camera.h"
#include "video/tobyte.h"

namespace {

constexpr int largestSide = 4096;

int failure(int status, const std::string& message) {
    std::fprintf(stderr, "lumenrun: %s\n", message.c_str());
    return status;
}
int usageError(const std::string& message) { return failure(exitUsage, message); }

// "WxH" with both between 1 and largestSide.
bool parseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](const char* first, const char* last, int& value) {
        if (first == last || !std::isdigit(static_cast<unsigned char>(*first))) return false;
        const auto [end, ec] = std::from_chars(first, last, value);
        return ec == std::errc() && end == last && value >= 1 && value <= largestSide;
    };
    const char* s = text.data();
    return number(s, s + x, width) && number(s + x + 1, s + text.size(), height);
}

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// One line on a terminal, rewritten in place: passes and tiles done and the rendering speed.
struct Progress {
    bool shown = isatty(STDERR_FILENO) != 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown = start;

    void update(int pass, int passes, int tile, int tiles, int64_t pixels, bool last) {
        if (!shown) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && now - lastShown < std::chrono::milliseconds(200)) return;
        lastShown = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        const double rate = seconds > 0.0 ? double(pixels) / seconds : 0.0;
        std::fprintf(stderr, "\rpass %d/%d, %d/%d tiles, %.0f pixels/s   %s", pass, passes, tile, tiles, rate,
                     last ? "\n" : "");
        std::fflush(stderr);
    }
};

void writePfm(std::FILE* file, int width, int height, const std::vector<vec3>& pixels) {
    std::fprintf(file, "PF\n%d %d\n-1.0\n", width, height);
    std::vector<unsigned char> row(size_t(width) * 12);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const vec3& p = pixels[size_t(y) * size_t(width) + size_t(x)];
            for (int c = 0; c < 3; ++c) {
                uint32_t bits;
                std::memcpy(&bits, &p[c], 4);
                for (int b = 0; b < 4; ++b) row[size_t(x) * 12 + size_t(c) * 4 + size_t(b)] = uint8_t(bits >> (8 * b));
            }
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
}

}  // namespace

int runRenderCommand(const HostOptions& options) {
    const std::string& path = options.renderFile;
    if (path.empty()) return usageError("--render needs a file name (see --help)");
    const std::string extension = lowerExtension(path);
    if (extension != ".png" && extension != ".pfm")
        return usageError("--render: '" + printable(path) + "' must end in .png or .pfm");
    if (options.size.empty()) return usageError("--render needs --size WxH");
    int width = 0, height = 0;
    if (!parseSize(options.size, width, height))
        return usageError("--size '" + printable(options.size) + "' must be WxH with both from 1 to 4096");
    if (options.passes < 1) return usageError("--passes must be at least 1");

    // Claim the destination before the long render, so that an unwritable path fails at once.
    PendingFile pending;
    std::string error;
    if (!openPendingFile(path, pending, error)) return failure(exitInputOutput, error);

    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, ModeSize{width, height});
    updateView(camera, scene);

    RenderTarget target(scene, width, height);
    std::vector<vec3> accumulation = target.pixels;
    const TileGrid grid = makeTileGrid(width, height);
    RefinementState state;
    const int tiles = int(grid.tileOrder.size());

    // With several threads the tiles are rendered ahead on them, as in the benchmark.
    std::optional<TileWorkers> workers;
    if (renderThreads() > 1) workers.emplace(scene, width, height, renderThreads());

    Progress progress;
    int64_t pixels = 0;
    const int64_t total = int64_t(options.passes) * tiles;
    for (int64_t done = 0; done < total;) {
        int64_t ready = 1;
        if (workers) {
            workers->renderAhead(scene, grid, state);
            ready = std::min<int64_t>(workers->waitForTiles(), total - done);
        }
        for (; ready > 0; --ready, ++done) {
            const int tile = int(done % tiles);
            const TileRect rect = tileRect(grid, grid.tileOrder[size_t(tile)], width, height);
            pixels += int64_t(rect.x1 - rect.x0) * (rect.y1 - rect.y0);
            if (workers)
                workers->blendNextTile(target, accumulation, grid, state);
            else
                refineNextTile(target, accumulation, grid, state);
            progress.update(int(done / tiles) + 1, options.passes, tile + 1, tiles, pixels, done + 1 == total);
        }
    }

    if (extension == ".pfm") {
        writePfm(pending.file, width, height, accumulation);
    } else {
        std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 3);
        for (size_t i = 0; i < target.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) bytes[i * 3 + size_t(c)] = toByte(target.pixels[i][c]);
        if (!encodePng(pending.file, width, height, bytes.data())) {
            discardFile(pending);
            return failure(exitInputOutput, "cannot encode '" + printable(path) + "' as PNG");
        }
    }
    if (!commitFile(pending, error)) return failure(exitInputOutput, error);
    return 0;
}
