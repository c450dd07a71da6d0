// Tiles rendered ahead of the blend and previews on the worker threads. The threads claim work
// under one mutex (a claim per tile of tens of microseconds or more costs nothing measurable)
// and render outside it, each with a generator of its own; the loop's thread takes the tiles
// from the ring in order.

#include "app/workers.h"

#include <algorithm>
#include <cstring>

namespace {

// A setting the host makes before every run, as the ray query, so programReset leaves it.
int requestedThreads = 1;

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

}  // namespace

void setRenderThreads(int threads) { requestedThreads = std::max(1, threads); }

int renderThreads() { return requestedThreads; }

uint64_t tileSeed(int32_t tile, int32_t pass) { return mix(uint64_t(uint32_t(tile)) << 32 | uint32_t(pass)); }

uint64_t previewRowSeed(int32_t row, uint32_t preview) {
    return mix(~(uint64_t(uint32_t(row)) << 32 | preview));  // apart from every tile's
}

int tilesAheadFor(int threads) { return std::max(leastTilesAhead, tilesAheadPerCore * threads); }

TileWorkers::TileWorkers(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int threads, int tilesAhead)
    : width_(fullWidth), height_(fullHeight) {
    threads = std::max(1, threads);
    slots_.resize(size_t(tilesAhead > 0 ? tilesAhead : tilesAheadFor(threads)));
    for (Slot& slot : slots_) slot.pixels.resize(size_t(tileWidth * tileHeight));
    copyScene(scene);
    threads_.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

TileWorkers::~TileWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void TileWorkers::copyScene(const Scene& scene) {
    view_ = scene;
    view_.accel.built = scene.accel.built;  // immutable once built; a copy of a scene drops it
}

void TileWorkers::stopWork(std::unique_lock<std::mutex>& lock) {
    tilesActive_ = false;
    ++generation_;
    done_.wait(lock, [this] { return inFlight_ == 0; });
}

void TileWorkers::renderAhead(const Scene& scene, const TileGrid& grid, const RefinementState& state) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool same = tilesActive_ && grid_ == &grid && firstCounter_ + blended_ == state.tileCounter &&
                      std::memcmp(&view_.header, &scene.header, sizeof(SceneHeader)) == 0 &&
                      view_.accel.built == scene.accel.built;
    if (same) return;
    stopWork(lock);
    copyScene(scene);
    grid_ = &grid;
    firstCounter_ = state.tileCounter;
    claimed_ = blended_ = 0;
    tilesActive_ = true;
    lock.unlock();
    wake_.notify_all();
}

int TileWorkers::waitForTiles() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t ring = slots_.size();
    auto ready = [&](int64_t k) {
        const Slot& slot = slots_[size_t(k) % ring];
        return slot.generation == generation_ && slot.sequence == k;
    };
    done_.wait(lock, [&] { return ready(blended_); });
    int count = 1;
    while (count < int(ring) && ready(blended_ + count)) ++count;
    return count;
}

void TileWorkers::blendNextTile(RenderTarget& full, std::vector<vec3>& accumulation, const TileGrid& grid,
                                RefinementState& state) {
    const int64_t k = blended_;  // only this thread writes it
    const Slot& slot = slots_[size_t(k) % slots_.size()];
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    const TileRect r = tileRect(grid, grid.tileOrder[size_t(state.tileCounter % tileCount)], full.width, full.height);
    const int32_t rowLength = r.x1 - r.x0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        std::copy_n(slot.pixels.begin() + ptrdiff_t((y - r.y0) * tileWidth), rowLength,
                    full.pixels.begin() + ptrdiff_t(size_t(y) * size_t(full.width) + size_t(r.x0)));
    blendTile(full, accumulation, r, state.blendWeight);
    advanceTile(state, tileCount);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blended_ = k + 1;
    }
    wake_.notify_one();  // one slot more of room
}

void TileWorkers::renderPreview(const Scene& scene, RenderTarget& preview) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopWork(lock);
    copyScene(scene);
    preview_ = &preview;
    previewRowsClaimed_ = previewRowsDone_ = 0;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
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

void TileWorkers::serve() {
    Random random;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const bool previewRow = preview_ && previewRowsClaimed_ < preview_->height;
        const bool tile = tilesActive_ && claimed_ < blended_ + int64_t(slots_.size());
        if (stopping_) return;
        if (!previewRow && !tile) {
            wake_.wait(lock);
            continue;
        }
        ++inFlight_;
        bool wanted = false;
        if (previewRow) {
            RenderTarget& preview = *preview_;
            const int32_t y = previewRowsClaimed_++;
            random.state = previewRowSeed(y, previews_);
            lock.unlock();
            renderPixels(ShadingContext{&view_, &random}, preview.width, preview.height,
                         TileRect{0, y, preview.width, y + 1}, preview.pixels.data() + size_t(y) * size_t(preview.width),
                         size_t(preview.width));
            lock.lock();
            ++previewRowsDone_;
            wanted = previewRowsDone_ == preview.height;
        } else {
            const int64_t k = claimed_++;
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
    }
}
