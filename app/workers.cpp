// Tiles rendered ahead of the blend and previews as oneTBB tasks. While there is work to claim,
// the loop's thread keeps up to n - 1 tasks started; each claims rows and tiles under one mutex (a
// claim per tile of tens of microseconds or more costs nothing measurable), renders them outside
// it with a generator of its own, and ends when there is nothing to claim (the ring full, the
// work stopped), so no task ever waits. The loop's thread takes the tiles from the ring in order,
// and claims and renders them the same way while the next one is not ready, so n threads never
// ask for more than n processors.

#include "app/workers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tbb/info.h>

#include "app/tsan.h"

namespace {

// A setting the host makes before every run, as the ray query, so programReset leaves it.
int requestedThreads = 1;
bool aheadOnOneThread = false;

// A 64-bit mix (splitmix64's finaliser), so that neighbouring tiles and passes get unrelated
// generator states.
uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr int tilesAheadPerCore = 16;
constexpr int leastTilesAhead = 256;

// The ring holds the tiles claimed and not yet blended: never more than its slots, and the blend
// never passes the claims. A tile claimed past the room overwrites one the loop still waits
// for, which would hang it, so a broken count stops the program with the counts instead.
void checkRing(int64_t claimed, int64_t blended, size_t slots) {
    if (blended <= claimed && claimed - blended <= int64_t(slots)) return;
    std::fprintf(stderr, "lumenrun: tile ring broken: %lld claimed, %lld blended, %zu slots\n", (long long)claimed,
                 (long long)blended, slots);
    std::abort();
}

}  // namespace

void setRenderThreads(int threads, bool aheadOnOne) {
    requestedThreads = std::max(1, threads);
    aheadOnOneThread = aheadOnOne;
}

int renderThreads() { return requestedThreads; }

bool renderAhead() { return requestedThreads > 1 || aheadOnOneThread; }

int busyThreadsFor(int threads) { return std::clamp(tbb::info::default_concurrency(), 1, std::max(1, threads)); }

uint64_t tileSeed(int32_t tile, int32_t pass) { return mix(uint64_t(uint32_t(tile)) << 32 | uint32_t(pass)); }

uint64_t previewRowSeed(int32_t row, uint32_t preview) {
    return mix(~(uint64_t(uint32_t(row)) << 32 | preview));  // apart from every tile's
}

int tilesAheadFor(int threads) { return std::max(leastTilesAhead, tilesAheadPerCore * threads); }

TileWorkers::TileWorkers(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int threads, int tilesAhead)
    : width_(fullWidth),
      height_(fullHeight),
      threads_(std::max(1, threads)),
      helpers_(busyThreadsFor(threads_) - 1),
      arena_(std::max(1, helpers_), 0) {  // no slot kept for the loop's thread: it renders outside the arena
    slots_.resize(size_t(tilesAhead > 0 ? tilesAhead : tilesAheadFor(threads_)));
    for (Slot& slot : slots_) slot.pixels.resize(size_t(tileWidth * tileHeight));
    copyScene(scene);
}

TileWorkers::~TileWorkers() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopWork(lock);
    done_.wait(lock, [this] { return tasks_ == 0; });  // the tasks end: nothing is left to claim
}

void TileWorkers::copyScene(const Scene& scene) {
    view_ = scene;
    view_.accel.built = scene.accel.built;  // immutable once built; a copy of a scene drops it
}

int64_t TileWorkers::previewRowsToClaim() const { return preview_ ? preview_->height - previewRowsClaimed_ : 0; }

int64_t TileWorkers::tilesToClaim() const { return tilesActive_ ? blended_ + int64_t(slots_.size()) - claimed_ : 0; }

void TileWorkers::startTasks(std::unique_lock<std::mutex>& lock) {
    const int64_t wanted = std::min(int64_t(helpers_), previewRowsToClaim() + tilesToClaim());
    const int more = int(std::max<int64_t>(0, wanted - tasks_));
    if (more == 0) return;
    tasks_ += more;
    lock.unlock();
    for (int i = 0; i < more; ++i) enqueueTask(arena_, [this] { serve(); });
    lock.lock();
}

void TileWorkers::stopWork(std::unique_lock<std::mutex>& lock) {
    tilesActive_ = false;
    ++generation_;
    done_.wait(lock, [this] { return inFlight_ == 0; });
}

void TileWorkers::publishTaken(std::unique_lock<std::mutex>& lock) {
    if (blended_ == taken_) return;
    blended_ = taken_;
    checkRing(claimed_, blended_, slots_.size());
    startTasks(lock);  // room for more: tasks, if they have ended on a full ring
}

void TileWorkers::renderAhead(const Scene& scene, const TileGrid& grid, const RefinementState& state) {
    std::unique_lock<std::mutex> lock(mutex_);
    publishTaken(lock);
    const bool same = tilesActive_ && grid_ == &grid && firstCounter_ + blended_ == state.tileCounter &&
                      std::memcmp(&view_.header, &scene.header, sizeof(SceneHeader)) == 0 &&
                      view_.accel.built == scene.accel.built;
    if (same) return;
    stopWork(lock);
    copyScene(scene);
    grid_ = &grid;
    firstCounter_ = state.tileCounter;
    claimed_ = blended_ = taken_ = 0;
    tilesActive_ = true;
    startTasks(lock);
}

int TileWorkers::waitForTiles() {
    std::unique_lock<std::mutex> lock(mutex_);
    publishTaken(lock);
    const size_t ring = slots_.size();
    auto ready = [&](int64_t k) {
        const Slot& slot = slots_[size_t(k) % ring];
        return slot.generation == generation_ && slot.sequence == k;
    };
    Random random;
    while (!ready(blended_))
        if (!workOnce(random, lock)) done_.wait(lock);
    int count = 1;
    while (count < int(ring) && ready(blended_ + count)) ++count;
    return count;
}

void TileWorkers::blendNextTile(RenderTarget& full, std::vector<vec3>& accumulation, const TileGrid& grid,
                                RefinementState& state) {
    const int64_t k = taken_;
    const Slot& slot = slots_[size_t(k) % slots_.size()];
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    const TileRect r = tileRect(grid, grid.tileOrder[size_t(state.tileCounter % tileCount)], full.width, full.height);
    const int32_t rowLength = r.x1 - r.x0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        std::copy_n(slot.pixels.begin() + ptrdiff_t((y - r.y0) * tileWidth), rowLength,
                    full.pixels.begin() + ptrdiff_t(size_t(y) * size_t(full.width) + size_t(r.x0)));
    blendTile(full, accumulation, r, state.blendWeight);
    advanceTile(state, tileCount);
    taken_ = k + 1;
}

void TileWorkers::renderPreview(const Scene& scene, RenderTarget& preview) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopWork(lock);
    copyScene(scene);
    preview_ = &preview;
    previewRowsClaimed_ = previewRowsDone_ = 0;
    startTasks(lock);
    Random random;
    while (previewRowsToClaim() > 0 && workOnce(random, lock)) {
    }
    done_.wait(lock, [&] { return previewRowsDone_ == preview.height; });
    preview_ = nullptr;
    ++previews_;
}

void TileWorkers::renderTile(Random& random, int64_t sequence) {
    const TileGrid& grid = *grid_;
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    const int32_t counter = firstCounter_ + int32_t(sequence);
    const int32_t tile = grid.tileOrder[size_t(counter % tileCount)];
    random.state = tileSeed(tile, counter / tileCount);
    renderPixels(ShadingContext{&view_, &random}, width_, height_, tileRect(grid, tile, width_, height_),
                 slots_[size_t(sequence) % slots_.size()].pixels.data(), size_t(tileWidth));
}

bool TileWorkers::workOnce(Random& random, std::unique_lock<std::mutex>& lock) {
    const bool previewRow = previewRowsToClaim() > 0;
    if (!previewRow && tilesToClaim() <= 0) return false;
    ++inFlight_;
    bool wanted = false;
    if (previewRow) {
        RenderTarget& preview = *preview_;
        const int32_t y = previewRowsClaimed_++;
        random.state = previewRowSeed(y, previews_);
        lock.unlock();
        renderPixels(ShadingContext{&view_, &random}, preview.width, preview.height, TileRect{0, y, preview.width, y + 1},
                     preview.pixels.data() + size_t(y) * size_t(preview.width), size_t(preview.width));
        lock.lock();
        ++previewRowsDone_;
        wanted = previewRowsDone_ == preview.height;
    } else {
        const int64_t k = claimed_++;
        checkRing(claimed_, blended_, slots_.size());
        const uint64_t generation = generation_;
        lock.unlock();
        renderTile(random, k);
        lock.lock();
        Slot& slot = slots_[size_t(k) % slots_.size()];
        slot.generation = generation;
        slot.sequence = k;
        wanted = k == blended_;
    }
    --inFlight_;
    // The loop waits for the next tile, the last row or nothing in flight; other tiles
    // need no wake-up.
    if (wanted || inFlight_ == 0) done_.notify_one();
    return true;
}

void TileWorkers::serve() {
    Random random;
    std::unique_lock<std::mutex> lock(mutex_);
    while (workOnce(random, lock)) {
    }
    // Notified under the mutex: once the count is 0 the loop's thread may destroy this object.
    if (--tasks_ == 0) done_.notify_one();
}
