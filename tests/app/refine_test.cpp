/*
 * Checks progressive refinement from the tile order up to the score. makeTileGrid cuts the picture
 * into tiles of 16 x 8 pixels and sorts them from the middle outwards by tileKey. refineNextTile
 * then takes the tile that the state's counter points to, renders it, blends it into target and
 * accumulation, and advances the counter. RefinementState carries the blend weight, counter, pixel
 * count and timing between these calls, so the weight falls only once a pass over the whole grid
 * is complete.
 */
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/refine.h"

namespace {

int32_t keyOf(const TileGrid& grid, int32_t t) { return tileKey(t, grid.tilesAcross, grid.tilesDown); }

// Tiles are numbered row by row: column 10, row 15 of a grid 20 wide is 15 x 20 + 10 = 310.
int32_t indexOf(const TileGrid& grid, int32_t column, int32_t row) { return row * grid.tilesAcross + column; }

// Returns a stretch of the order as a set, for tiles of equal key whose order among themselves
// does not matter to the caller. first + count must not pass the end of tileOrder.
std::set<int32_t> orderSlice(const TileGrid& grid, size_t first, size_t count) {
    return std::set<int32_t>(grid.tileOrder.begin() + long(first), grid.tileOrder.begin() + long(first + count));
}

}  // namespace

TEST(TileGrid, EveryTileOnceAscendingByKey) {
    struct Case {
        int32_t width, height, across, down;
    };
    // Partial tiles count as whole ones: 20 x 10 pixels need 2 x 2 tiles, and a single pixel still
    // gets one.
    const Case cases[] = {{320, 240, 20, 30}, {640, 480, 40, 60}, {800, 600, 50, 75}, {1024, 768, 64, 96},
                          {20, 10, 2, 2},     {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const TileGrid grid = makeTileGrid(c.width, c.height);
        EXPECT_EQ(grid.tilesAcross, c.across) << c.width;
        EXPECT_EQ(grid.tilesDown, c.down) << c.width;
        std::vector<int32_t> sorted = grid.tileOrder;
        std::sort(sorted.begin(), sorted.end());
        // Once sorted, the order must read 0, 1, 2 and so on, which rules out a repeated or
        // skipped tile.
        for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], int32_t(i)) << c.width;
        for (size_t i = 1; i < grid.tileOrder.size(); ++i)
            ASSERT_LE(keyOf(grid, grid.tileOrder[i - 1]), keyOf(grid, grid.tileOrder[i])) << c.width << " at " << i;
    }
}

TEST(TileGrid, Order320x240) {
    const TileGrid grid = makeTileGrid(320, 240);
    ASSERT_EQ(grid.tileOrder.size(), 600u);
    EXPECT_EQ(grid.tileOrder[0], indexOf(grid, 10, 15));
    EXPECT_EQ(keyOf(grid, grid.tileOrder[0]), 0);
    EXPECT_EQ(orderSlice(grid, 1, 4), (std::set<int32_t>{indexOf(grid, 9, 15), indexOf(grid, 11, 15),
                                                         indexOf(grid, 10, 14), indexOf(grid, 10, 16)}));
    EXPECT_EQ(keyOf(grid, grid.tileOrder[5]), 2);
    // The middle lies left of and above tilesAcross / 2, tilesDown / 2: the top-left corner is farthest.
    EXPECT_EQ(keyOf(grid, indexOf(grid, 0, 0)), 450);
    // The expected keys fit offsets from the middle scaled to 30 steps across and down, cut to
    // whole numbers, then squared and added. Here 9 x 30 / 20 gives 13 and 14 x 30 / 30 gives 14,
    // so 169 + 196 = 365.
    EXPECT_EQ(keyOf(grid, indexOf(grid, 19, 29)), 365);
    EXPECT_EQ(grid.tileOrder.back(), indexOf(grid, 0, 0));
}

TEST(TileGrid, GroupsOfEqualKeys) {
    {
        const TileGrid grid = makeTileGrid(640, 480);
        std::set<int32_t> centre;
        // With 40 x 60 tiles, one tile off the middle scales to 30 / 40 or 30 / 60, which is cut
        // to 0. The nine tiles around the middle therefore share key 0.
        for (int32_t row = 29; row <= 31; ++row)
            for (int32_t column = 19; column <= 21; ++column) centre.insert(indexOf(grid, column, row));
        EXPECT_EQ(orderSlice(grid, 0, 9), centre);
        EXPECT_GT(keyOf(grid, grid.tileOrder[9]), 0);
    }
    {
        const TileGrid grid = makeTileGrid(800, 600);
        const size_t n = grid.tileOrder.size();
        // Column 0 scales to 15, and the three top and three bottom rows all scale to 14, so six
        // tiles tie at 225 + 196 = 421.
        for (size_t i = n - 6; i < n; ++i) {
            EXPECT_EQ(keyOf(grid, grid.tileOrder[i]), 421);
            EXPECT_EQ(grid.tileOrder[i] % grid.tilesAcross, 0);
        }
        EXPECT_LT(keyOf(grid, grid.tileOrder[n - 7]), 421);
    }
    {
        const TileGrid grid = makeTileGrid(1024, 768);
        // Key 0 covers two columns and three rows either side of the middle here: 5 x 7 = 35
        // tiles, the last at index 34.
        EXPECT_EQ(keyOf(grid, grid.tileOrder[34]), 0);
        EXPECT_GT(keyOf(grid, grid.tileOrder[35]), 0);
    }
}

// The order among equal keys is the sort's own and decides which tiles appear first; it must
// not change with the sort's code or the C library (a stable sort or std::sort gives others).
TEST(TileGrid, KnownOrderAmongEqualKeys) {
    struct Case {
        int32_t width, height;
        std::vector<int32_t> first;  // the order's first tiles
    };
    // In the 640 x 480 case tile 1221 comes before the exact middle, 1220, because both have key 0
    // and the sort alone decides between them.
    const Case cases[] = {
        {112, 40, {17, 18, 16, 10, 24, 25, 11, 9,  23, 19, 15, 26, 12, 8, 22, 14, 20, 3,
                   31, 30, 2,  4,  32, 13, 27, 21, 7, 29, 5,  33, 1,  28, 6, 34, 0}},  // the whole 7 x 5 grid
        {640, 480, {1221, 1261, 1219, 1181, 1180, 1179, 1220, 1260, 1259, 1340, 1300, 1101,
                    1218, 1100, 1341, 1339, 1099, 1182, 1178, 1222, 1301, 1141, 1139, 1140}},
        {320, 240, {310, 290, 311, 330, 309, 331, 291, 289, 329, 350, 270, 271,
                    349, 351, 269, 370, 308, 312, 250, 369, 249, 292, 332, 328}},
    };
    for (const Case& c : cases) {
        const TileGrid grid = makeTileGrid(c.width, c.height);
        ASSERT_GE(grid.tileOrder.size(), c.first.size());
        EXPECT_EQ(std::vector<int32_t>(grid.tileOrder.begin(), grid.tileOrder.begin() + long(c.first.size())), c.first)
            << c.width << "x" << c.height;
    }
}

TEST(SortRecords, SortsWiderRecordsWholly) {
    struct Record {
        int32_t key;
        char tag[9];
    };
    std::vector<Record> records;
    // The keys take just 23 values, so each occurs several times. The tag repeats every 26
    // records, so no two of the 200 share both key and tag, and a mixed-up record would show.
    for (int i = 0; i < 200; ++i) records.push_back(Record{(i * 37) % 23, {char('a' + i % 26), char('A' + i % 26)}});
    const auto byKey = [](const void* a, const void* b) {
        // Plain subtraction is enough as a comparison because the keys lie between 0 and 22 and
        // cannot overflow.
        return static_cast<const Record*>(a)->key - static_cast<const Record*>(b)->key;
    };
    std::vector<Record> expected = records;
    sortRecords(records.data(), records.size(), sizeof(Record), byKey);
    for (size_t i = 1; i < records.size(); ++i) ASSERT_LE(records[i - 1].key, records[i].key);
    // Every record kept its own tag: the same multiset of (key, tag) pairs.
    auto pairs = [](const std::vector<Record>& v) {
        std::multiset<std::pair<int32_t, std::string>> s;
        for (const Record& r : v) s.insert({r.key, r.tag});
        return s;
    };
    EXPECT_EQ(pairs(records), pairs(expected));
    sortRecords(records.data(), 0, sizeof(Record), byKey);
    sortRecords(records.data(), 1, sizeof(Record), byKey);
}

TEST(TileRect, ClippedAtTheRightAndBottom) {
    const TileGrid grid = makeTileGrid(20, 10);
    struct Case {
        int32_t t;
        // x1 and y1 are exclusive. Tile 3 would span 16 to 32 and 8 to 16, and is cut at the
        // picture's 20 and 10.
        TileRect expected;
    };
    const Case cases[] = {
        {0, {0, 0, 16, 8}}, {1, {16, 0, 20, 8}}, {2, {0, 8, 16, 10}}, {3, {16, 8, 20, 10}}};
    for (const Case& c : cases) {
        const TileRect r = tileRect(grid, c.t, 20, 10);
        EXPECT_EQ(r.x0, c.expected.x0) << c.t;
        EXPECT_EQ(r.y0, c.expected.y0) << c.t;
        EXPECT_EQ(r.x1, c.expected.x1) << c.t;
        EXPECT_EQ(r.y1, c.expected.y1) << c.t;
    }
}

TEST(BlendTile, MixesTheRectangleIntoBothBuffers) {
    const Scene scene;
    RenderTarget target(scene, 4, 2);
    target.pixels.assign(8, vec3(1.0f, 0.5f, 0.0f));
    std::vector<vec3> accumulation(8, vec3(0.0f, 0.5f, 1.0f));
    // The target brings the new colours and the accumulation the old ones. Both must hold the mix
    // afterwards, and only at indices 1 and 2, since the rectangle's right and bottom edges are
    // exclusive.
    blendTile(target, accumulation, TileRect{1, 0, 3, 1}, 0.8f);
    for (int i = 0; i < 8; ++i) {
        const bool inside = i == 1 || i == 2;
        // 0.8 x new + 0.2 x old, rounded once.
        const vec3 mixed(0.8f, 0.5f, float(1.0 - double(0.8f)));
        EXPECT_EQ(target.pixels[size_t(i)], inside ? mixed : vec3(1.0f, 0.5f, 0.0f)) << i;
        EXPECT_EQ(accumulation[size_t(i)], inside ? mixed : vec3(0.0f, 0.5f, 1.0f)) << i;
    }
}

TEST(BlendTile, FullWeightReplaces) {
    const Scene scene;
    RenderTarget target(scene, 1, 1);
    // Values above 1 and below 0 must come through unclamped.
    target.pixels[0] = vec3(0.3f, 7.0f, -1.0f);
    std::vector<vec3> accumulation(1, vec3(5.0f));
    blendTile(target, accumulation, TileRect{0, 0, 1, 1}, 1.0f);
    EXPECT_EQ(accumulation[0], vec3(0.3f, 7.0f, -1.0f));
    EXPECT_EQ(target.pixels[0], vec3(0.3f, 7.0f, -1.0f));
}

TEST(AdvanceTile, WeightFallsAfterEachCompletePass) {
    struct Case {
        int tiles;  // rendered with a grid of 4
        float weight;
    };
    // Each full pass of 4 tiles multiplies the weight by 0.8: 7 tiles are still one pass, 8 give
    // 0.64, and 40 give 0.8 to the tenth power.
    const Case cases[] = {{3, 1.0f}, {4, 0.8f}, {7, 0.8f}, {8, 0.64f}, {40, 0.107374184f}};
    for (const Case& c : cases) {
        RefinementState state;
        for (int i = 0; i < c.tiles; ++i) advanceTile(state, 4);
        EXPECT_FLOAT_EQ(state.blendWeight, c.weight) << c.tiles;
        EXPECT_EQ(state.tileCounter, c.tiles);
        EXPECT_EQ(state.pixelCount, 128 * c.tiles);
    }
}

TEST(AdvanceTile, PixelCountGoesPastTwoToThe31) {
    RefinementState state;
    state.pixelCount = 2147483520;  // 2^31 - 128: the next tile would overflow 32 bits
    advanceTile(state, 600);
    EXPECT_EQ(state.pixelCount, 2147483648ll);
}

TEST(RefineNextTile, WalksTheOrderAndCompletesPasses) {
    Scene scene;  // empty: every pixel renders black
    RenderTarget target(scene, 20, 10);
    target.pixels.assign(200, vec3(1.0f));
    std::vector<vec3> accumulation(200, vec3(1.0f));
    const TileGrid grid = makeTileGrid(20, 10);
    RefinementState state;
    refineNextTile(target, accumulation, grid, state);
    const TileRect first = tileRect(grid, grid.tileOrder[0], 20, 10);
    EXPECT_EQ(target.pixels[size_t(first.y0 * 20 + first.x0)], vec3(0.0f));
    for (int i = 0; i < 3; ++i) refineNextTile(target, accumulation, grid, state);
    // Four tiles make one pass, all of it at weight 1, so black replaces the white completely. A
    // weight that fell before the fourth tile would leave some white behind.
    EXPECT_EQ(accumulation, std::vector<vec3>(200, vec3(0.0f)));
    EXPECT_EQ(state.tileCounter, 4);
    EXPECT_EQ(state.blendWeight, 0.8f);
}

TEST(UpdateScore, OnlyDuringTheFirstPassAndWhenTheClockMoved) {
    struct Case {
        const char* name;
        float weight;
        int64_t now;
        float expected;
    };
    const Case cases[] = {
        {"one second of 1280 pixels", 1.0f, 1000 + 1193180, 1280.0f},
        {"half a second", 1.0f, 1000 + 596590, 2560.0f},
        {"the clock has not moved", 1.0f, 1000, 5.0f},
        {"after the first pass", 0.8f, 1000 + 1193180, 5.0f},
    };
    for (const Case& c : cases) {
        RefinementState state;
        state.timerBase = 1000;
        state.pixelCount = 1280;
        state.score = 5.0f;
        state.blendWeight = c.weight;
        updateScore(state, c.now);
        EXPECT_FLOAT_EQ(state.score, c.expected) << c.name;
    }
}

TEST(Restart, RefinementAndTimingAreSeparate) {
    // The values are weight, tile counter, pixel count, timer base and score. Restarting the
    // refinement resets the first two and leaves the pixel count, which restartTiming clears
    // together with the score.
    RefinementState state{0.64f, 7, 896, 10, 3.0f};
    restartRefinement(state);
    EXPECT_EQ(state.blendWeight, 1.0f);
    EXPECT_EQ(state.tileCounter, 0);
    EXPECT_EQ(state.pixelCount, 896);
    restartTiming(state, 99);
    EXPECT_EQ(state.timerBase, 99);
    EXPECT_EQ(state.pixelCount, 0);
    EXPECT_EQ(state.score, 0.0f);
}
