// The grid the sprite renderer finds mask candidates with: every rectangle
// that overlaps a query is among its candidates, each once.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "engine/graphics/oska_mask_grid.h"
#include "engine/memory/oska_allocator.h"

using namespace oska;

namespace {

// Closed test: edges that only touch count, so {0,0,1,1} and {1,1,1,1} overlap at the corner. A
// NaN coordinate makes its comparison false, so such a rectangle overlaps nothing.
bool overlaps(const Rect2f& a, const Rect2f& b) { return a.x0 <= b.x1 && a.y0 <= b.y1 && a.x1 >= b.x0 && a.y1 >= b.y0; }

struct MaskGridTest : ::testing::Test {
    // 1 << 22 is 4 MiB. The buffer must stay declared before the arena, whose initializer takes
    // its address and size.
    std::vector<unsigned char> memory = std::vector<unsigned char>(1 << 22);
    LinearAllocator arena{memory.data(), memory.size()};

    // Checks every query against the all-pairs test: the overlapping ones are
    // all found, none twice, and nothing outside the list comes back.
    void expectSameAsAllPairs(const std::vector<Rect2f>& rects, const std::vector<Rect2f>& queries) {
        const MaskGrid grid = MaskGrid::build(rects.data(), static_cast<std::uint32_t>(rects.size()), arena);
        ASSERT_TRUE(grid.valid());
        // One zeroed stamp for each rectangle, and room in out for every index once, the most a
        // query without repeats can return.
        std::vector<std::uint32_t> stamps(rects.size(), 0), out(rects.size());
        for (std::size_t q = 0; q < queries.size(); ++q) {
            // q + 1 gives each query its own number, none equal to the 0 the stamps start from.
            const std::uint32_t n = grid.query(queries[q], static_cast<std::uint32_t>(q + 1), stamps.data(), out.data());
            const std::set<std::uint32_t> found(out.begin(), out.begin() + n);
            EXPECT_EQ(found.size(), n) << "a candidate came back twice for query " << q;
            for (std::uint32_t i = 0; i < rects.size(); ++i) {
                // The check goes one way: a candidate that does not overlap is accepted, a missed
                // overlap is not.
                if (overlaps(rects[i], queries[q])) {
                    EXPECT_TRUE(found.count(i)) << "query " << q << " missed rectangle " << i;
                }
            }
            for (std::uint32_t i : found) EXPECT_LT(i, rects.size());
        }
    }
};

}  // namespace

TEST_F(MaskGridTest, FindsEveryOverlapOfRandomRectangles) {
    // The fixed seed repeats the same rectangles from run to run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-50.0f, 50.0f);
    std::uniform_real_distribution<float> size(0.0f, 6.0f);
    auto make = [&] {
        const float x = at(random), y = at(random);
        return Rect2f(x, y, x + size(random), y + size(random));
    };
    std::vector<Rect2f> rects, queries;
    for (int i = 0; i < 2000; ++i) rects.push_back(make());
    rects.push_back(Rect2f(-100, -100, 100, 100));  // one over everything
    for (int i = 0; i < 300; ++i) queries.push_back(make());
    queries.push_back(Rect2f(-500, -500, -400, -400));  // outside the grid
    queries.push_back(Rect2f(400, 400, 500, 500));
    expectSameAsAllPairs(rects, queries);
}

TEST_F(MaskGridTest, EdgesThatTouchCountAndOddShapesAreHandled) {
    struct Case {
        const char* name;
        std::vector<Rect2f> rects;
        std::vector<Rect2f> queries;
    };
    const float nan = std::nanf("");
    // In the first case the point query {1,1,1,1} must find rectangles 0, 1 and 3, which meet
    // there; {2,0,3,1} begins too far right. In the NaN case only rectangles 0 and 2 are required.
    const Case cases[] = {
        {"touching edges on cell borders",
         {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {0, 1, 1, 2}, {3, 3, 4, 4}},
         {{1, 1, 1, 1}, {2, 1, 3, 2}, {3, 3, 3, 3}, {-1, -1, 0, 0}}},
        {"all in one column (zero width)", {{2, 0, 2, 1}, {2, 1, 2, 2}, {2, 5, 2, 6}}, {{2, 1, 2, 1}, {1, 5, 3, 5}}},
        {"all at one point", {{1, 1, 1, 1}, {1, 1, 1, 1}}, {{1, 1, 1, 1}, {0, 0, 2, 2}}},
        {"not finite ones are left out", {{0, 0, 1, 1}, {nan, 0, 1, 1}, {5, 5, 6, 6}}, {{0.5f, 0.5f, 5.5f, 5.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsAllPairs(c.rects, c.queries);
    }
}

TEST_F(MaskGridTest, NoRoomInTheArenaGivesAnInvalidGrid) {
    std::vector<unsigned char> small(64);
    LinearAllocator tiny(small.data(), small.size());
    std::vector<Rect2f> rects(100, Rect2f(0, 0, 1, 1));
    EXPECT_FALSE(MaskGrid::build(rects.data(), 100, tiny).valid());
    // An empty list gives an invalid grid even with the large arena, so expectSameAsAllPairs,
    // which asserts valid(), needs at least one rectangle.
    EXPECT_FALSE(MaskGrid::build(nullptr, 0, arena).valid());
}
