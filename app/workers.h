#pragma once
// The refinement loop on several threads. The host sets the thread count before programMain;
// with one thread (the default) the loop is the single-threaded benchmark. With n > 1 (or one
// thread rendering ahead), n threads render the tiles of the order ahead of the blend, each into
// a tile-sized buffer of a ring: n - 1 workers continuously, and the loop's thread whenever the
// next tile is not ready, between blending the ready tiles in order, scoring and presenting. At
// most as many threads render at once as the process has processors (busyThreadsFor).
// Each tile draws from a generator seeded from the tile's index and the number of its pass over
// the tiles, so the picture is the same for every n > 1 and whatever the scheduling. The workers
// render from a copy of the scene taken when their work starts; work for another view, another
// place in the order or before a reset is dropped, never blended. A preview spreads its rows
// over the same threads, each row drawing from a generator seeded from the row and the
// preview's number. The threads are oneTBB's, in an arena of n of them made once per loop with
// the buffers; a restart makes no thread and no buffer.

#include <tbb/task_arena.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/refine.h"
#include "render/render.h"

// The number of render threads, at least 1 (the host resolves 0 to the processors it may use).
// With `aheadOnOne`, one thread too renders through TileWorkers (the loop's thread rendering
// ahead, presenting at a display's rate): the renderer's own one-thread figure, beside which the
// single-threaded program presents after every tile. Set before programMain.
void setRenderThreads(int threads, bool aheadOnOne = false);
int renderThreads();
bool renderAhead();  // the loop's tiles come through TileWorkers

// How many of `threads` render at once: no more than the processors this process may run on,
// so that more threads than processors cost no time slicing.
int busyThreadsFor(int threads);

// The generator state of tile `tile` in pass `pass` over the tiles, and of preview row `row`
// in the preview numbered `preview`.
uint64_t tileSeed(int32_t tile, int32_t pass);
uint64_t previewRowSeed(int32_t row, uint32_t preview);

// How many tiles the workers may render ahead of the blend for `threads` threads. Measured on
// 15 cores (compare_bench): 16 ahead gives about 0.6 of the rate of 256 and 64 about 0.9;
// 1,024 gains nothing more.
int tilesAheadFor(int threads);

class TileWorkers {
public:
    // For a scene rendered at fullWidth x fullHeight, on `threads` threads with room for
    // `tilesAhead` tiles rendered ahead (0: tilesAheadFor (threads)).
    TileWorkers(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int threads, int tilesAhead = 0);
    ~TileWorkers();
    TileWorkers(const TileWorkers&) = delete;
    TileWorkers& operator=(const TileWorkers&) = delete;

    int threads() const { return threads_; }

    // Makes sure the workers render the tiles from state.tileCounter on for the scene as it is
    // now. When what they render is anything else (another view, another tile counter, a
    // reloaded scene, a preview), it is dropped: the tiles in flight finish and are never
    // blended, and the work starts again from a fresh copy of the scene.
    void renderAhead(const Scene& scene, const TileGrid& grid, const RefinementState& state);

    // Until the next tile is rendered (renderAhead must have started the work), renders tiles of
    // the work on this thread, or waits when there are none to claim; then returns how many
    // tiles from it on are ready, at least 1.
    int waitForTiles();

    // The next ready tile taken into `full`, blended into `accumulation` with the current
    // weight and counted (advanceTile), so the weight falls where a pass over the tiles ends.
    // Its slot goes back to the workers at the next renderAhead or waitForTiles, so that a batch
    // of tiles costs one lock and one start of tasks.
    void blendNextTile(RenderTarget& full, std::vector<vec3>& accumulation, const TileGrid& grid, RefinementState& state);

    // Renders the whole of `preview` for the scene as it is now, its rows spread over the
    // threads, this one among them; tile work stops until the next renderAhead.
    void renderPreview(const Scene& scene, RenderTarget& preview);

private:
    // One tile-sized buffer of the ring; tile k of the work goes to slot k mod the ring's size.
    struct Slot {
        std::vector<vec3> pixels;  // tileWidth x tileHeight, rows tileWidth apart
        uint64_t generation = 0;   // of the work the tile was rendered for; 0: none
        int64_t sequence = -1;     // k
    };

    // One task: claims and renders rows and tiles until there are none to claim, then ends.
    void serve();
    // Claims one row or tile and renders it; false when there is none to claim.
    bool workOnce(Random& random, std::unique_lock<std::mutex>& lock);
    void renderTile(Random& random, int64_t sequence);
    // Rows of the preview, and tiles (room in the ring), there are to claim now.
    int64_t previewRowsToClaim() const;
    int64_t tilesToClaim() const;
    // Starts tasks, up to the thread count, for what there is to claim.
    void startTasks(std::unique_lock<std::mutex>& lock);
    // Gives the slots of the tiles taken since the last call back to the workers.
    void publishTaken(std::unique_lock<std::mutex>& lock);
    // Stops the current work and waits for what is in flight; a new generation starts.
    void stopWork(std::unique_lock<std::mutex>& lock);
    void copyScene(const Scene& scene);

    const int32_t width_;
    const int32_t height_;
    const int threads_;
    const int helpers_;  // tasks beside the loop's thread
    Scene view_;  // what the workers render from; written only while nothing is in flight

    // Everything below is guarded by mutex_, except the slots' pixels: a worker owns slot k
    // from claiming tile k until it publishes it, the loop from then until it has blended it.
    std::mutex mutex_;
    std::condition_variable done_;  // the loop: a tile or a row rendered, nothing in flight, no task
    int tasks_ = 0;                 // started and not yet ended, at most helpers_
    uint64_t generation_ = 1;
    bool tilesActive_ = false;
    const TileGrid* grid_ = nullptr;
    int32_t firstCounter_ = 0;  // tileCounter of tile 0 of the work
    int64_t claimed_ = 0;       // tiles handed out
    int64_t blended_ = 0;       // tiles the loop has taken, as the workers know it
    int64_t taken_ = 0;         // the same, the loop's own count: published to blended_ once a batch
    int inFlight_ = 0;          // tiles and rows being rendered
    std::vector<Slot> slots_;

    RenderTarget* preview_ = nullptr;  // rows to render while set
    int32_t previewRowsClaimed_ = 0;
    int32_t previewRowsDone_ = 0;
    uint32_t previews_ = 0;  // previews rendered so far

    tbb::task_arena arena_;
};
