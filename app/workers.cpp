// Tile passes and previews on the worker pool: the shares render into their own targets with
// their own generators; the loop's thread copies the results over and blends them in order.

#include "app/workers.h"

#include <algorithm>
#include <thread>

namespace {

int requestedThreads = 1;

// A 64-bit mix (splitmix64's finaliser), so that neighbouring tiles and passes get unrelated
// generator states.
uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

void setRenderThreads(int threads) { requestedThreads = std::max(0, threads); }

int renderThreads() {
    if (requestedThreads > 0) return requestedThreads;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

uint64_t tileSeed(int32_t tile, int32_t pass) { return mix(uint64_t(uint32_t(tile)) << 32 | uint32_t(pass)); }

uint64_t previewRowSeed(int32_t row, uint32_t preview) {
    return mix(~(uint64_t(uint32_t(row)) << 32 | preview));  // apart from every tile's
}

TileWorkers::TileWorkers(const Scene& scene, int32_t fullWidth, int32_t fullHeight, int32_t previewWidth,
                         int32_t previewHeight, int threads)
    : slots_(size_t(std::max(threads, 1))), rowShares_(size_t(std::max(previewHeight, 0))), pool_(threads) {
    for (int i = 0; i < pool_.size(); ++i)
        shares_.push_back(std::make_unique<Share>(scene, fullWidth, fullHeight, previewWidth, previewHeight));
}

int TileWorkers::renderNextTiles(const TileGrid& grid, const RefinementState& state) {
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    const int32_t width = shares_[0]->full.width, height = shares_[0]->full.height;
    for (int i = 0; i < pool_.size(); ++i) {
        Slot& slot = slots_[size_t(i)];
        const int32_t counter = state.tileCounter + i;
        slot.tile = grid.tileOrder[size_t(counter % tileCount)];
        slot.pass = counter / tileCount;
        slot.rect = tileRect(grid, slot.tile, width, height);
    }
    next_.store(0, std::memory_order_relaxed);
    pool_.run(renderTiles, this);
    return pool_.size();
}

void TileWorkers::renderTiles(void* context, int share) {
    TileWorkers& self = *static_cast<TileWorkers*>(context);
    Share& s = *self.shares_[size_t(share)];
    for (int i; (i = self.next_.fetch_add(1, std::memory_order_relaxed)) < self.pool_.size();) {
        Slot& slot = self.slots_[size_t(i)];
        s.random.state = tileSeed(slot.tile, slot.pass);
        s.full.renderRect(slot.rect.x0, slot.rect.y0, slot.rect.x1, slot.rect.y1);
        slot.share = share;
    }
}

void TileWorkers::blendRendered(int share, RenderTarget& full, std::vector<vec3>& accumulation, const TileGrid& grid,
                                RefinementState& state) const {
    const Slot& slot = slots_[size_t(share)];
    const RenderTarget& from = shares_[size_t(slot.share)]->full;
    const TileRect& r = slot.rect;
    for (int32_t y = r.y0; y < r.y1; ++y) {
        const size_t row = size_t(y) * size_t(full.width);
        std::copy(from.pixels.begin() + ptrdiff_t(row + size_t(r.x0)), from.pixels.begin() + ptrdiff_t(row + size_t(r.x1)),
                  full.pixels.begin() + ptrdiff_t(row + size_t(r.x0)));
    }
    blendTile(full, accumulation, r, state.blendWeight);
    advanceTile(state, int32_t(grid.tileOrder.size()));
}

void TileWorkers::renderPreview(RenderTarget& preview) {
    next_.store(0, std::memory_order_relaxed);
    pool_.run(renderPreviewRows, this);
    // Each row from the share that rendered it.
    for (int32_t y = 0; y < preview.height; ++y) {
        const RenderTarget& from = shares_[size_t(rowShares_[size_t(y)])]->preview;
        const size_t row = size_t(y) * size_t(preview.width);
        std::copy(from.pixels.begin() + ptrdiff_t(row), from.pixels.begin() + ptrdiff_t(row + size_t(preview.width)),
                  preview.pixels.begin() + ptrdiff_t(row));
    }
    ++previews_;
}

void TileWorkers::renderPreviewRows(void* context, int share) {
    TileWorkers& self = *static_cast<TileWorkers*>(context);
    Share& s = *self.shares_[size_t(share)];
    for (int32_t y; (y = self.next_.fetch_add(1, std::memory_order_relaxed)) < s.preview.height;) {
        s.random.state = previewRowSeed(y, self.previews_);
        s.preview.renderRect(0, y, s.preview.width, y + 1);
        self.rowShares_[size_t(y)] = share;
    }
}
