#include <gtest/gtest.h>

#include "engine/graphics/oska_rect.h"

using oska::Rect2f;

TEST(Rect2f, AccessorsMoveOrResize) {
    Rect2f r(0, 0, 2, 3);
    EXPECT_EQ(r.x(), 0.0f);
    EXPECT_EQ(r.width(), 2.0f);
    EXPECT_EQ(r.height(), 3.0f);

    r.setX(5);  // moves, keeps the width
    EXPECT_EQ(r, Rect2f(5, 0, 7, 3));
    r.setHeight(1);  // keeps the minimum corner
    EXPECT_EQ(r, Rect2f(5, 0, 7, 1));
    r.setY(-2);
    EXPECT_EQ(r, Rect2f(5, -2, 7, -1));
    r.setWidth(1);
    EXPECT_EQ(r, Rect2f(5, -2, 6, -1));

    // Setting x, y, width, height in that order gives (x, y)-(x+w, y+h)
    // whatever the rectangle was before.
    Rect2f s(10, 10, 11, 11);
    s.setX(1);
    s.setY(2);
    s.setWidth(3);
    s.setHeight(4);
    EXPECT_EQ(s, Rect2f(1, 2, 4, 6));
    EXPECT_EQ(Rect2f(2, 0, 5, 1).width(), 3.0f);
}

TEST(Rect2f, FramingOperations) {
    const Rect2f offsets(1, -1, -2, 2);  // unordered corners
    EXPECT_EQ(offsets.placedAt({10, 20}), Rect2f(8, 19, 11, 22));

    Rect2f grow(0, 0, 1, 1);
    grow.expand({3, -2});
    EXPECT_EQ(grow, Rect2f(0, -2, 3, 1));

    const Rect2f a(0, 0, 4, 4), b(2, 1, 6, 3);
    EXPECT_EQ(a.united(b), Rect2f(0, 0, 6, 4));
    EXPECT_EQ(a.intersected(b), Rect2f(2, 1, 4, 3));
    EXPECT_EQ(a.lerp(b, 0.5f), Rect2f(1, 0.5f, 5, 3.5f));

    EXPECT_EQ(a.distanceSquared({2, 2}), 0.0f);
    EXPECT_EQ(a.distanceSquared({7, 8}), 9.0f + 16.0f);
    EXPECT_EQ(a.center(), glm::vec2(2, 2));

    EXPECT_TRUE(a.overlaps(Rect2f(4, 4, 5, 5)));  // touching counts
    EXPECT_FALSE(a.overlaps(Rect2f(4.01f, 0, 5, 1)));
    EXPECT_TRUE(a.contains({4, 0}));
    EXPECT_FALSE(a.contains({4.01f, 0}));
}

TEST(Rect2f, TwoPointsSpanTheRectangleInAnyOrder) {
    struct Case {
        glm::vec2 a, b;
    };
    const Case cases[] = {
        {{1, 2}, {5, 5}},  // min corner first
        {{5, 5}, {1, 2}},  // max corner first
        {{1, 5}, {5, 2}},  // the other diagonal
        {{5, 2}, {1, 5}},
    };
    for (const Case& c : cases) {
        const Rect2f r(c.a, c.b);
        EXPECT_EQ(r, Rect2f(1, 2, 5, 5)) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        EXPECT_EQ(r.x(), 1.0f);
        EXPECT_EQ(r.y(), 2.0f);
        EXPECT_EQ(r.width(), 4.0f);
        EXPECT_EQ(r.height(), 3.0f);
    }
    EXPECT_EQ(Rect2f(glm::vec2(3, 3), glm::vec2(3, 3)), Rect2f(3, 3, 3, 3));  // a point
}

TEST(Rect2f, Arithmetic) {
    const Rect2f a(1, 2, 4, 6);  // min (1, 2), size (3, 4)
    const Rect2f b(-1, 1, 1, 2);  // min (-1, 1), size (2, 1)
    struct Case {
        const char* what;
        Rect2f got, want;
    };
    const Case cases[] = {
        // min corners and sizes add: min (0, 3), size (5, 5)
        {"a + b", a + b, Rect2f(0, 3, 5, 8)},
        // min corners and sizes subtract: min (2, 1), size (1, 3)
        {"a - b", a - b, Rect2f(2, 1, 3, 4)},
        {"a * 2", a * 2.0f, Rect2f(2, 4, 8, 12)},
        {"2 * a", 2.0f * a, Rect2f(2, 4, 8, 12)},
        // both corners scaled, then each axis ordered again
        {"a * -2", a * -2.0f, Rect2f(-8, -12, -2, -4)},
        {"a * 0", a * 0.0f, Rect2f(0, 0, 0, 0)},
        // mirrored through the origin and kept ordered
        {"-a", -a, Rect2f(-4, -6, -1, -2)},
        {"-b", -b, Rect2f(-1, -2, 1, -1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
        EXPECT_LE(c.got.x0, c.got.x1) << c.what;
        EXPECT_LE(c.got.y0, c.got.y1) << c.what;
    }
}
