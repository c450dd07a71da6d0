#pragma once
// The refinement loop's passes on several threads. The host sets the thread count before
// programMain; with one thread (the default) the loop is the single-threaded benchmark. With
// n > 1 a tile pass renders the next n tiles of the order at once, the threads taking them as
// they come free, each tile drawing from a generator seeded from the tile's index and the
// number of its pass over the tiles, so the picture is the same for every n > 1 and whatever
// the scheduling; the tiles are then blended in order, each with the weight of its pass, as n
// single passes would blend them. A preview spreads its rows over the threads the same way,
// each row drawing from a generator seeded from the row and the preview's number. Threads,
// targets and generators are made once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/refine.h"
#include "render/render.h"
#include "render/workers.h"

// The number of render threads; 0 means one per core. Set before programMain.
void setRenderThreads(int threads);
// The number set, with 0 resolved to the number of cores; at least 1.
int renderThreads();

// The generator state of tile `tile` in pass `pass` over the tiles, and of preview row `row`
// in the preview numbered `preview`.
uint64_t tileSeed(int32_t tile, int32_t pass);
uint64_t previewRowSeed(int32_t row, uint32_t preview);

class TileWorkers {
public:
    // For a scene rendered into targets of these sizes, on `threads` threads.
    TileWorkers(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int32_t previewWidth,
                int32_t previewHeight, int threads);

    int threads() const { return pool_.size(); }
    WorkerPool& pool() { return pool_; }

    // Renders the next threads () tiles of the order (from state.tileCounter on) at once and
    // returns how many; they are not yet in `full`.
    int renderNextTiles(const TileGrid& grid, const RefinementState& state);

    // Tile `share` (0 .. threads () - 1) of the last renderNextTiles, taken into `full` and blended
    // into `accumulation` with the current weight, then counted (advanceTile). Shares go in
    // order, so the weight falls where a pass over the tiles ends.
    void blendRendered(int share, RenderTarget& full, std::vector<vec3>& accumulation, const TileGrid& grid,
                       RefinementState& state) const;

    // Renders the whole of `preview`, its rows spread over the threads.
    void renderPreview(RenderTarget& preview);

private:
    // What one thread renders with: its own generator and targets of both sizes (renderRect
    // writes into its target's own pixels; the tiles are copied over when blended).
    struct Share {
        Share(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int32_t previewWidth, int32_t previewHeight)
            : full(scene, fullWidth, fullHeight, random), preview(scene, previewWidth, previewHeight, random) {}
        Random random;
        RenderTarget full;
        RenderTarget preview;
    };
    // One tile of a pass, and the share that rendered it. The threads take the tiles of a
    // pass (and the rows of a preview) as they come free, so that a thread the system holds
    // up does not hold up the pass; what a tile or row holds does not depend on who renders it.
    struct Slot {
        int32_t tile = 0;
        int32_t pass = 0;
        TileRect rect{};
        int share = 0;
    };

    static void renderTiles(void* context, int share);
    static void renderPreviewRows(void* context, int share);

    std::vector<std::unique_ptr<Share>> shares_;  // never moved: their targets point at their generators
    std::vector<Slot> slots_;                     // one per thread
    std::vector<int> rowShares_;                  // the share that rendered each preview row
    std::atomic<int> next_{0};                    // the next slot or row to take
    uint32_t previews_ = 0;  // previews rendered so far
    WorkerPool pool_;
};
