// Label layout: each label takes the nearest spot to the one it asked for
// that keeps clear of the labels placed before it and of the kept-out
// rectangles. The main level's scenes come out as the search over spots
// beside the obstacles (the way labels were laid out before) put them; in
// crowds far larger than the level has, no spot that search would try is
// free and nearer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "engine/graphics/oska_label_layout.h"
#include "engine/graphics/oska_screen_ui_system.h"

namespace oska::test {
namespace {

const Rect2f kView(0.0f, 0.0f, 16.0f, 9.0f);
constexpr float kGap = 0.05f;
const std::vector<Rect2f> kHud = {ScreenUISystem::kLeftCorner, ScreenUISystem::kRightCorner};

Rect2f movedTo(const Rect2f& r, float x0, float y0) { return Rect2f(x0, y0, x0 + r.width(), y0 + r.height()); }
Rect2f grown(const Rect2f& r, float by) { return Rect2f(r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by); }
float distance2(const Rect2f& a, const Rect2f& b) {
    return (a.x0 - b.x0) * (a.x0 - b.x0) + (a.y0 - b.y0) * (a.y0 - b.y0);
}

// The order labels are placed in: the one asking to be highest first, ties
// from the left.
std::vector<std::size_t> placingOrder(const std::vector<Rect2f>& labels) {
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (labels[a].y0 != labels[b].y0) return labels[a].y0 < labels[b].y0;
        return labels[a].x0 < labels[b].x0;
    });
    return order;
}

// The spots the search beside obstacles tries for a label, pushed inside
// the view, in its order: the asked-for spot, the spots above, below, left
// and right of each label placed before (grown by the gap) and of each
// kept-out rectangle (the gap away), and those spots moved again beside
// whatever they meet.
std::vector<Rect2f> besideSpots(const Rect2f& wanted, const std::vector<Rect2f>& taken,
                                const std::vector<Rect2f>& keepOut, float gap) {
    const auto besides = [&](const Rect2f& from, const Rect2f& o, float g, std::vector<Rect2f>& out) {
        out.push_back(movedTo(from, from.x0, o.y0 - g - from.height()));
        out.push_back(movedTo(from, from.x0, o.y1 + g));
        out.push_back(movedTo(from, o.x0 - g - from.width(), from.y0));
        out.push_back(movedTo(from, o.x1 + g, from.y0));
    };
    std::vector<Rect2f> candidates{wanted};
    for (const Rect2f& t : taken) besides(wanted, t, 0.0f, candidates);
    for (const Rect2f& k : keepOut) besides(wanted, k, gap, candidates);
    const std::size_t firstRound = candidates.size();
    for (std::size_t c = 0; c < firstRound; ++c) {
        const Rect2f spot = pushedInside(candidates[c], kView);
        for (const Rect2f& t : taken)
            if (rectsOverlap(spot, t)) besides(spot, t, 0.0f, candidates);
        for (const Rect2f& k : keepOut)
            if (rectsOverlap(spot, k)) besides(spot, k, gap, candidates);
    }
    for (Rect2f& c : candidates) c = pushedInside(c, kView);
    return candidates;
}

// The search beside obstacles: the nearest free spot it tries wins, the
// first of equally near ones; with none free, the asked-for spot pushed
// inside the view.
void besideSearch(std::vector<Rect2f>& labels, const std::vector<Rect2f>& keepOut, float gap) {
    std::vector<Rect2f> taken;
    for (std::size_t i : placingOrder(labels)) {
        const Rect2f wanted = labels[i];
        Rect2f best = pushedInside(wanted, kView);
        float bestDistance = std::numeric_limits<float>::infinity();
        for (const Rect2f& spot : besideSpots(wanted, taken, keepOut, gap)) {
            bool free = true;
            for (const Rect2f& t : taken) free = free && !rectsOverlap(spot, t);
            for (const Rect2f& k : keepOut) free = free && !rectsOverlap(spot, k);
            if (!free) continue;
            const float d = distance2(spot, wanted);
            if (d < bestDistance) {
                bestDistance = d;
                best = spot;
            }
        }
        labels[i] = best;
        taken.push_back(grown(best, gap));
    }
}

std::string describe(const Rect2f& r) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.5f, %.5f)-(%.5f, %.5f)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

// A drone's label where the combat system asks for it, at the main level's
// zoom: the bar's left end 1.5 world units left of the drone, the name's line
// 0.42 above the bar, the bar 3 wide, the name's glyphs 25/48 of its height
// wide.
Rect2f label(const char* name, glm::vec2 drone) {
    constexpr float kZoom = 0.579f;
    const float nameHeight = 1.5f * 0.28125f;
    const float nameWidth = static_cast<float>(std::char_traits<char>::length(name)) * nameHeight * 25.0f / 48.0f;
    const float x0 = drone.x - 1.5f * kZoom;
    const float y0 = drone.y - (1.75f + nameHeight) * kZoom;
    return Rect2f(x0, y0, x0 + std::max(3.0f, nameWidth) * kZoom, y0 + (nameHeight + 0.28125f) * kZoom);
}

TEST(LabelLayout, PutsTheMainLevelsLabelsWhereTheSearchBesideObstaclesDoes) {
    struct Case {
        const char* what;
        std::vector<Rect2f> labels;
    };
    const std::vector<Case> cases = {
        {"one alone", {label("Shotgun Drone", {8.0f, 5.0f})}},
        {"two side by side", {label("Shotgun Drone", {7.0f, 5.0f}), label("Angled Drone", {7.6f, 5.1f})}},
        {"one over the other", {label("Gatling Drone", {8.0f, 5.0f}), label("Bomber Drone", {8.2f, 5.4f})}},
        {"a crowd of four",
         {label("Shotgun Drone", {9.0f, 6.0f}), label("Angled Drone", {9.3f, 6.1f}),
          label("Burst Fire Drone", {8.8f, 6.3f}), label("Suicide Drone", {9.5f, 5.8f})}},
        {"at the left edge", {label("Shotgun Drone", {0.2f, 5.0f})}},
        {"at the right edge", {label("Angled Drone", {15.9f, 5.0f})}},
        {"at the top", {label("Gatling Drone", {8.0f, 1.0f})}},
        {"at the bottom", {label("Gatling Drone", {8.0f, 9.2f})}},
        {"a pair in the lower right corner",
         {label("Shotgun Drone", {15.8f, 8.9f}), label("Angled Drone", {15.5f, 8.8f})}},
        {"under the left HUD corner", {label("Spawner Drone", {2.5f, 2.0f})}},
        {"under the right HUD corner", {label("Spawner Drone", {14.0f, 2.0f})}},
        {"the arena's two", {label("Angled Drone", {6.5f, 4.8f}), label("Angled Drone", {11.1f, 4.5f})}},
        {"the boss and a drone at the same spot",
         {label("Boss Drone", {8.0f, 4.0f}), label("Gatling Drone", {8.0f, 4.0f})}},
    };
    for (const Case& c : cases) {
        for (const std::vector<Rect2f>& keepOut : {kHud, std::vector<Rect2f>{}}) {
            SCOPED_TRACE(std::string(c.what) + (keepOut.empty() ? " without the HUD" : " under the HUD"));
            std::vector<Rect2f> expected = c.labels;
            besideSearch(expected, keepOut, kGap);
            std::vector<Rect2f> labels = c.labels;
            layoutLabels(labels, kView, keepOut, kGap);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                // The same spot but for rounding.
                const Rect2f& a = labels[i];
                const Rect2f& b = expected[i];
                EXPECT_TRUE(std::fabs(a.x0 - b.x0) <= 1e-4f && std::fabs(a.y0 - b.y0) <= 1e-4f &&
                            std::fabs(a.x1 - b.x1) <= 1e-4f && std::fabs(a.y1 - b.y1) <= 1e-4f)
                    << "label " << i << " at " << describe(a) << ", before at " << describe(b);
            }
        }
    }
}

// Each label of the laid-out set, in placing order: inside the view, clear
// of every label placed before it and of the kept-out rectangles by the gap
// when any spot the search beside obstacles tries is, and never farther
// from the spot it asked for than such a free spot. Returns how many labels
// are clear.
int expectNearestClearSpots(const std::vector<Rect2f>& asked, const std::vector<Rect2f>& laidOut,
                            const std::vector<Rect2f>& keepOut) {
    std::vector<Rect2f> obstacles;
    for (const Rect2f& k : keepOut) obstacles.push_back(grown(k, kGap));
    int clear = 0;
    for (std::size_t i : placingOrder(asked)) {
        const Rect2f& wanted = asked[i];
        const Rect2f& spot = laidOut[i];
        const auto isFree = [&](const Rect2f& r) {
            for (const Rect2f& o : obstacles)
                if (rectsOverlap(r, o)) return false;
            return true;
        };
        EXPECT_NEAR(spot.width(), wanted.width(), 1e-4f) << "label " << i;
        EXPECT_NEAR(spot.height(), wanted.height(), 1e-4f) << "label " << i;
        EXPECT_TRUE(spot.x0 >= kView.x0 && spot.y0 >= kView.y0 && spot.x1 <= kView.x1 + 1e-4f &&
                    spot.y1 <= kView.y1 + 1e-4f)
            << "label " << i << " at " << describe(spot) << " is cut by the view";
        const bool spotFree = isFree(spot);
        clear += spotFree ? 1 : 0;
        // The nearest spot that search tries and finds free, not just
        // touching an obstacle (a spot that touches one is free or not by
        // how the last bit of a sum rounds).
        const Rect2f* nearest = nullptr;
        const std::vector<Rect2f> tried = besideSpots(wanted, obstacles, {}, 0.0f);
        for (const Rect2f& c : tried)
            if (isFree(grown(c, 1e-4f)) && (!nearest || distance2(c, wanted) < distance2(*nearest, wanted)))
                nearest = &c;
        if (nearest) {
            EXPECT_TRUE(spotFree) << "label " << i << " at " << describe(spot) << " covers another, but "
                                  << describe(*nearest) << " is free";
            EXPECT_LE(distance2(spot, wanted), distance2(*nearest, wanted) + 1e-4f)
                << "label " << i << " at " << describe(spot) << ", but " << describe(*nearest)
                << " is free and nearer";
        }
        obstacles.push_back(grown(spot, kGap));
    }
    return clear;
}

// A fixed little generator of numbers from 0 to 1: the same crowd every run.
struct FixedRandom {
    std::uint32_t seed;
    float operator()() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }
};

TEST(LabelLayout, InACrowdEachLabelTakesTheNearestClearSpot) {
    // Crowds of 2 to 120 drones, bunched in one place or spread over the
    // view and past its sides, from a fixed little generator.
    FixedRandom next{7u};
    const char* names[] = {"Shotgun Drone", "Burst Fire Drone", "Boss Drone", "Angled Drone"};
    for (int count : {2, 3, 5, 8, 13, 30, 60, 100, 120}) {
        for (const float spread : {0.5f, 3.0f, 20.0f}) {
            SCOPED_TRACE(std::to_string(count) + " drones over " + std::to_string(spread) + " units");
            std::vector<Rect2f> asked;
            for (int i = 0; i < count; ++i) {
                const glm::vec2 at(8.0f + spread * (next() - 0.5f), 4.5f + spread * (next() - 0.5f) * 0.6f);
                asked.push_back(label(names[i % 4], at));
            }
            std::vector<Rect2f> labels = asked;
            layoutLabels(labels, kView, kHud, kGap);
            const int clear = expectNearestClearSpots(asked, labels, kHud);
            // A hundred labels fit in the view beside the HUD.
            if (count <= 100) {
                EXPECT_EQ(clear, count);
            }
        }
    }
}

// Whether a label of the size of `label` has a spot inside the view clear of
// every obstacle by a little more than rounding: such a spot slides left and
// then up until it nearly touches an obstacle or the view, so the spots
// right of or below an obstacle or on the view's edges are enough to try.
bool hasClearSpot(const Rect2f& label, const std::vector<Rect2f>& obstacles) {
    constexpr float kMargin = 1e-4f;
    std::vector<float> xs{kView.x0}, ys{kView.y0};
    for (const Rect2f& o : obstacles) {
        xs.push_back(o.x1 + kMargin);
        ys.push_back(o.y1 + kMargin);
    }
    for (float y : ys) {
        if (y + label.height() > kView.y1) continue;
        for (float x : xs) {
            if (x + label.width() > kView.x1) continue;
            const Rect2f spot = grown(movedTo(label, x, y), kMargin);
            bool clear = true;
            for (const Rect2f& o : obstacles) clear = clear && !rectsOverlap(spot, o);
            if (clear) return true;
        }
    }
    return false;
}

TEST(LabelLayout, PastTheViewsRoomTheRestKeepTheirSpotsPushedIntoTheView) {
    // Crowds far larger than the view holds, bunched in its middle, among
    // them drones with long names whose labels run out of room well before
    // the others do. In placing order, each label lies clear of those before
    // it, or, when no clear spot is left for its size, where it asked to be
    // moved into the view, over the others.
    FixedRandom next{11u};
    const char* names[] = {"Shotgun Drone", "Burst Fire Drone", "Boss Drone", "Angled Drone",
                           "Prototype Burst Fire Drone of the Eastern Gate"};
    for (int count : {250, 400}) {
        SCOPED_TRACE(std::to_string(count) + " drones");
        std::vector<Rect2f> asked;
        for (int i = 0; i < count; ++i)
            asked.push_back(label(names[i % 5], {8.0f + 2.0f * (next() - 0.5f), 4.5f + 2.0f * (next() - 0.5f)}));
        std::vector<Rect2f> labels = asked;
        layoutLabels(labels, kView, kHud, kGap);

        std::vector<Rect2f> obstacles;
        for (const Rect2f& k : kHud) obstacles.push_back(grown(k, kGap));
        // Sizes shown to have no clear spot left: a label at least as large,
        // placed later, has none either.
        std::vector<Rect2f> full;
        int clear = 0, pushed = 0;
        for (std::size_t i : placingOrder(asked)) {
            const Rect2f& spot = labels[i];
            EXPECT_NEAR(spot.width(), asked[i].width(), 1e-4f) << "label " << i;
            EXPECT_NEAR(spot.height(), asked[i].height(), 1e-4f) << "label " << i;
            bool spotClear = true;
            for (const Rect2f& o : obstacles) spotClear = spotClear && !rectsOverlap(spot, o);
            if (spotClear) {
                ++clear;
                EXPECT_TRUE(spot.x0 >= kView.x0 && spot.y0 >= kView.y0 && spot.x1 <= kView.x1 + 1e-4f &&
                            spot.y1 <= kView.y1 + 1e-4f)
                    << "label " << i << " at " << describe(spot) << " is cut by the view";
            } else {
                ++pushed;
                EXPECT_EQ(spot, pushedInside(asked[i], kView))
                    << "label " << i << " at " << describe(spot) << " covers another away from its own spot";
                const bool known = std::any_of(full.begin(), full.end(), [&](const Rect2f& f) {
                    return spot.width() >= f.width() && spot.height() >= f.height();
                });
                if (!known) {
                    EXPECT_FALSE(hasClearSpot(spot, obstacles))
                        << "label " << i << " at " << describe(spot) << " covers another, but a clear spot is left";
                    full.push_back(spot);
                }
            }
            obstacles.push_back(grown(spot, kGap));
        }
        // The view is full: over eighty found room, the rest did not.
        EXPECT_GT(clear, 80);
        EXPECT_GT(pushed, 0);
    }
}

TEST(LabelLayout, OddLabelsKeepTheirSizeAndStayInTheView) {
    // Labels larger than the view, flat ones, ones on top of each other, and
    // ones without finite corners.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        std::vector<Rect2f> labels = {Rect2f(-3.0f, -2.0f, 20.0f, 12.0f), Rect2f(1.0f, 1.0f, 2.0f, 1.5f)};
        layoutLabels(labels, kView, kHud, kGap);
        // Too large: its left and top edges on the view's.
        EXPECT_EQ(labels[0], Rect2f(0.0f, 0.0f, 23.0f, 14.0f));
        EXPECT_NEAR(labels[1].width(), 1.0f, 1e-5f);
    }
    {
        const std::vector<Rect2f> asked = {Rect2f(4.0f, 4.0f, 4.0f, 4.0f), Rect2f(4.0f, 4.0f, 6.0f, 4.0f),
                                           Rect2f(4.0f, 4.0f, 5.0f, 5.0f), Rect2f(4.0f, 4.0f, 5.0f, 5.0f)};
        std::vector<Rect2f> labels = asked;
        layoutLabels(labels, kView, kHud, kGap);
        EXPECT_EQ(expectNearestClearSpots(asked, labels, kHud), 4);
    }
    {
        // Rectangles that are not numbers meet nothing: the others are laid
        // out as if they were not there.
        std::vector<Rect2f> labels = {Rect2f(nan, 1.0f, 2.0f, 2.0f), Rect2f(1.0f, inf, 2.0f, inf),
                                      Rect2f(-inf, 1.0f, inf, 2.0f), Rect2f(3.0f, 3.0f, 4.0f, 4.0f),
                                      Rect2f(3.0f, 3.0f, 4.0f, 4.0f)};
        layoutLabels(labels, kView, kHud, kGap);
        EXPECT_FALSE(rectsOverlap(grown(labels[3], kGap), labels[4]))
            << describe(labels[3]) << " and " << describe(labels[4]);
        EXPECT_NEAR(labels[4].width(), 1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace oska::test
