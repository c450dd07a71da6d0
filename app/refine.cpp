// Tile order, blending and the score's bookkeeping of the refinement loop.

#include "app/refine.h"

#include <algorithm>

#include "pc/platform.h"  // the rate of the clock the score is timed with

// Orders a picture's tiles from the centre outwards, then refines them one at a time, mixing each
// fresh tile into the accumulation with a weight that shrinks after every full pass. The
// comparator takes the grid size from these two globals and divides by it, so makeTileGrid sets
// them before sorting. Afterwards tileCounter alone selects the next tile, and blendWeight
// controls both the mixing and whether the score may still change.
int32_t sortTilesAcross = 1;
int32_t sortTilesDown = 1;

namespace {

unsigned char* element(void* base, size_t i, size_t size) { return static_cast<unsigned char*>(base) + i * size; }

void swapElements(unsigned char* a, unsigned char* b, size_t size) {
    for (size_t k = 0; k < size; ++k) std::swap(a[k], b[k]);
}

// Moves element `root` down the max-heap of the first `count` elements.
void siftDown(void* base, size_t root, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        // The bound is tested first because the last parent may have only a left child.
        if (child + 1 < count && compare(element(base, child, size), element(base, child + 1, size)) < 0) ++child;
        if (compare(element(base, root, size), element(base, child, size)) >= 0) return;
        swapElements(element(base, root, size), element(base, child, size), size);
        root = child;
    }
}

}  // namespace

int32_t tileKey(int32_t t, int32_t tilesAcross, int32_t tilesDown) {
    const int32_t column = t % tilesAcross;
    const int32_t row = t / tilesAcross;
    // Multiplying before the integer division keeps the fraction: with 40 columns, column 0 gives
    // -20 * 30 / 40 = -15. Truncation makes columns 19 to 21 all 0, so equal keys are common and
    // the sort settles their order.
    const int32_t dx = ((column - tilesAcross / 2) * 30) / tilesAcross;
    const int32_t dy = ((row - tilesDown / 2) * 30) / tilesDown;
    return dx * dx + dy * dy;
}

int compareTileOrder(const void* a, const void* b) {
    const int32_t ta = *static_cast<const int32_t*>(a);
    const int32_t tb = *static_cast<const int32_t*>(b);
    return tileKey(ta, sortTilesAcross, sortTilesDown) - tileKey(tb, sortTilesAcross, sortTilesDown);
}

void sortRecords(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    if (count < 2) return;
    // Heapifies from the last parent back to the root; testing before the decrement lets the
    // unsigned index reach 0 without wrapping.
    for (size_t i = count / 2; i-- > 0;) siftDown(base, i, count, size, compare);
    for (size_t end = count - 1; end > 0; --end) {
        // The root is the largest remaining element, so it moves to the end and leaves the heap.
        swapElements(element(base, 0, size), element(base, end, size), size);
        siftDown(base, 0, end, size, compare);
    }
}

TileGrid makeTileGrid(int32_t width, int32_t height) {
    // Rounds up so that a partial tile still counts: a height of 100 gives 107 / 8 = 13 rows, the
    // last 4 pixels high.
    TileGrid grid{(width + tileWidth - 1) / tileWidth, (height + tileHeight - 1) / tileHeight, {}};
    grid.tileOrder.resize(size_t(grid.tilesAcross) * size_t(grid.tilesDown));
    for (size_t t = 0; t < grid.tileOrder.size(); ++t) grid.tileOrder[t] = int32_t(t);
    sortTilesAcross = grid.tilesAcross;
    sortTilesDown = grid.tilesDown;
    sortRecords(grid.tileOrder.data(), grid.tileOrder.size(), sizeof(int32_t), compareTileOrder);
    return grid;
}

TileRect tileRect(const TileGrid& grid, int32_t t, int32_t width, int32_t height) {
    const int32_t x0 = tileWidth * (t % grid.tilesAcross);
    const int32_t y0 = tileHeight * (t / grid.tilesAcross);
    return TileRect{x0, y0, x0 + std::min(width - x0, tileWidth), y0 + std::min(height - y0, tileHeight)};
}

void blendTile(RenderTarget& target, std::vector<vec3>& accumulation, const TileRect& rect, float weight) {
    // Each mixed value is rounded to float once, from double.
    const double w = weight;
    // At weight 1 this is 0, so finite old values drop out and a restart need not clear the
    // accumulation.
    const double rest = 1.0 - w;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            const size_t i = size_t(y) * size_t(target.width) + size_t(x);
            vec3& fresh = target.pixels[i];
            vec3& old = accumulation[i];
            for (int c = 0; c < 3; ++c) {
                const float v = float(w * double(fresh[c]) + rest * double(old[c]));
                fresh[c] = v;
                old[c] = v;
            }
        }
    }
}

void advanceTile(RefinementState& state, int32_t tileCount) {
    state.tileCounter += 1;
    // Weights per pass run 1, 0.8, 0.64 and so on.
    if (state.tileCounter % tileCount == 0) state.blendWeight *= passWeightFactor;
    state.pixelCount += pixelsPerTile;
}

void refineNextTile(RenderTarget& target, std::vector<vec3>& accumulation, const TileGrid& grid,
                    RefinementState& state) {
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    const int32_t t = grid.tileOrder[size_t(state.tileCounter % tileCount)];
    const TileRect rect = tileRect(grid, t, target.width, target.height);
    target.renderRect(rect.x0, rect.y0, rect.x1, rect.y1);
    blendTile(target, accumulation, rect, state.blendWeight);
    // Must follow the blend, so that a pass's last tile still uses that pass's weight.
    advanceTile(state, tileCount);
}

void updateScore(RefinementState& state, int64_t clockNow) {
    const double seconds = double(clockNow - state.timerBase) / pc::clockTicksPerSecond;
    // The first pass's last tile has already lowered the weight, so the score stays at the value
    // taken before it.
    if (seconds != 0.0 && state.blendWeight == 1.0f) state.score = float(double(state.pixelCount) / seconds);
}

// Leaves pixelCount and timerBase alone, so the score keeps averaging over the time before the
// restart.
void restartRefinement(RefinementState& state) {
    state.tileCounter = 0;
    state.blendWeight = 1.0f;
}

void restartTiming(RefinementState& state, int64_t clockNow) {
    state.timerBase = clockNow;
    state.pixelCount = 0;
    state.score = 0.0f;
}
