#include "engine/graphics/oska_label_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace oska {

namespace {

Rect2f movedTo(const Rect2f& r, float x0, float y0) { return Rect2f(x0, y0, x0 + r.width(), y0 + r.height()); }

float distance2(const Rect2f& a, const Rect2f& b) {
    const float dx = a.x0 - b.x0;
    const float dy = a.y0 - b.y0;
    return dx * dx + dy * dy;
}

// The spots beside an obstacle, `gap` away from it.
void besides(const Rect2f& wanted, const Rect2f& o, float gap, std::vector<Rect2f>& out) {
    out.push_back(movedTo(wanted, wanted.x0, o.y0 - gap - wanted.height()));
    out.push_back(movedTo(wanted, wanted.x0, o.y1 + gap));
    out.push_back(movedTo(wanted, o.x0 - gap - wanted.width(), wanted.y0));
    out.push_back(movedTo(wanted, o.x1 + gap, wanted.y0));
}

}  // namespace

bool rectsOverlap(const Rect2f& a, const Rect2f& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Rect2f pushedInside(const Rect2f& rect, const Rect2f& view) {
    float x = std::min(rect.x0, view.x1 - rect.width());
    float y = std::min(rect.y0, view.y1 - rect.height());
    x = std::max(x, view.x0);
    y = std::max(y, view.y0);
    return movedTo(rect, x, y);
}

void layoutLabels(std::vector<Rect2f>& labels, const Rect2f& view, const std::vector<Rect2f>& keepOut, float gap) {
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (labels[a].y0 != labels[b].y0) return labels[a].y0 < labels[b].y0;
        return labels[a].x0 < labels[b].x0;
    });

    // Placed labels grow their rectangles by the gap so that candidates keep
    // it; kept-out rectangles are only to be left uncovered.
    std::vector<Rect2f> taken;
    taken.reserve(labels.size());
    std::vector<Rect2f> candidates;
    for (std::size_t i : order) {
        const Rect2f wanted = labels[i];
        const auto free = [&](const Rect2f& spot) {
            for (const Rect2f& t : taken)
                if (rectsOverlap(spot, t)) return false;
            for (const Rect2f& k : keepOut)
                if (rectsOverlap(spot, k)) return false;
            return true;
        };
        candidates.clear();
        candidates.push_back(wanted);
        for (const Rect2f& t : taken) besides(wanted, t, 0.0f, candidates);
        for (const Rect2f& k : keepOut) besides(wanted, k, gap, candidates);
        // A spot beside two obstacles at once: the first round's spots moved
        // again past whatever they meet.
        const std::size_t firstRound = candidates.size();
        for (std::size_t c = 0; c < firstRound; ++c) {
            const Rect2f spot = pushedInside(candidates[c], view);
            for (const Rect2f& t : taken)
                if (rectsOverlap(spot, t)) besides(spot, t, 0.0f, candidates);
            for (const Rect2f& k : keepOut)
                if (rectsOverlap(spot, k)) besides(spot, k, gap, candidates);
        }

        Rect2f best = pushedInside(wanted, view);
        float bestDistance = std::numeric_limits<float>::infinity();
        for (const Rect2f& c : candidates) {
            const Rect2f spot = pushedInside(c, view);
            if (!free(spot)) continue;
            const float d = distance2(spot, wanted);
            if (d < bestDistance) {
                bestDistance = d;
                best = spot;
            }
        }
        labels[i] = best;
        taken.push_back(Rect2f(best.x0 - gap, best.y0 - gap, best.x1 + gap, best.y1 + gap));
    }
}

}  // namespace oska
