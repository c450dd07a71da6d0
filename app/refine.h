#pragma once
// Progressive refinement on render targets: the tile grid and its centre-out order, one tile
// rendered and blended into the accumulation with the decaying weight, and the score's
// bookkeeping. Plain functions with no machine behind them, shared by the benchmark loop and
// the still-picture command.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/render.h"

inline constexpr int32_t tileWidth = 16;
inline constexpr int32_t tileHeight = 8;
inline constexpr int32_t pixelsPerTile = tileWidth * tileHeight;  // counted whatever a tile's size
inline constexpr float passWeightFactor = 0.8f;

struct TileGrid {
    int32_t tilesAcross;
    int32_t tilesDown;
    std::vector<int32_t> tileOrder;  // tile indices sorted by compareTileOrder
};

struct RefinementState {
    float blendWeight = 1.0f;  // weight of a new tile against the accumulation
    int32_t tileCounter = 0;   // tiles rendered since the last restart
    int64_t pixelCount = 0;    // pixelsPerTile per tile since the last timing reset
    int64_t timerBase = 0;     // clock ticks at the last timing reset
    float score = 0.0f;        // pixels per second
};

// The grid dimensions compareTileOrder reads (a qsort comparator gets no context); set by
// makeTileGrid just before its sort, put back to 1 x 1 by programReset.
extern int32_t sortTilesAcross;
extern int32_t sortTilesDown;

// Squared distance of tile t from the grid's centre, in thirtieths of the width and height.
int32_t tileKey(int32_t t, int32_t tilesAcross, int32_t tilesDown);

// qsort comparator over two int32 tile indices: key(a) - key(b) on the sortTiles* grid.
int compareTileOrder(const void* a, const void* b);

// Heapsort with the C library's qsort interface: the order among equal elements is fixed by
// this code, not by whichever C library the program is built with, and no input can make it
// recurse or degrade.
void sortRecords(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

// The grid of 16 x 8 tiles over a width x height picture, ordered from the centre outwards.
TileGrid makeTileGrid(int32_t width, int32_t height);

// Tile t's pixels, clipped at the picture's right and bottom edges.
TileRect tileRect(const TileGrid& grid, int32_t t, int32_t width, int32_t height);

// Mixes the freshly rendered `rect` of `target` into `accumulation` with `weight`, and writes
// the mixed values back to the target.
void blendTile(RenderTarget& target, std::vector<vec3>& accumulation, const TileRect& rect, float weight);

// After one tile: counts it and its pixels, and lowers the weight when a pass is complete.
void advanceTile(RefinementState& state, int32_t tileCount);

// One tile pass without timing: renders the next tile of the order, blends it and advances.
void refineNextTile(RenderTarget& target, std::vector<vec3>& accumulation, const TileGrid& grid,
                    RefinementState& state);

// Recomputes the score from the clock during the first pass after a restart; otherwise, or
// when the clock has not moved since timerBase, the score keeps its value.
void updateScore(RefinementState& state, int64_t clockNow);

// A navigation or the end of a drag: refinement starts again from weight 1.
void restartRefinement(RefinementState& state);

// A preview pass or a reset: timing starts again at `clockNow` with no pixels and no score.
void restartTiming(RefinementState& state, int64_t clockNow);
