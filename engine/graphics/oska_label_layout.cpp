#include "engine/graphics/oska_label_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace oska {

namespace {

Rect2f movedTo(const Rect2f& r, float x0, float y0) { return Rect2f(x0, y0, x0 + r.width(), y0 + r.height()); }

float distance2(const Rect2f& a, const Rect2f& b) {
    const float dx = a.x0 - b.x0;
    const float dy = a.y0 - b.y0;
    return dx * dx + dy * dy;
}

// A start from which a span of `size` ends at or before `edge`, as a
// rectangle's far side is computed (start + size, rounded): edge - size, or
// the next lower float where that sum rounds past the edge. A label put
// there clears an obstacle whose near side is at `edge`.
float clearStart(float edge, float size) {
    float start = edge - size;
    if (!std::isfinite(start)) return start;
    while (start + size > edge) start = std::nextafter(start, -std::numeric_limits<float>::infinity());
    return start;
}

// The rectangles a label must keep off, kept in order of their top edges so
// that the ones across a band of rows are found without looking at the
// others. Rectangles added are put in order when they are next looked at:
// a run of labels that need no search costs no reordering.
class Obstacles {
public:
    explicit Obstacles(std::size_t capacity) { m_rects.reserve(capacity); }

    const std::vector<Rect2f>& rects() {
        settle();
        return m_rects;
    }

    void add(const Rect2f& r) {
        m_rects.push_back(r);
        // A rectangle without finite top and bottom edges breaks the order:
        // from then on every rectangle is looked at.
        if (std::isfinite(r.y0) && std::isfinite(r.y1)) {
            m_tallest = std::max(m_tallest, r.height());
        } else {
            m_unordered = true;
        }
    }

    // Calls f with every rectangle that reaches into the band between y0 and
    // y1 (more than an edge).
    template <typename F>
    void across(float y0, float y1, F&& f) {
        settle();
        if (m_unordered) {
            for (const Rect2f& o : m_rects)
                if (o.y0 < y1 && y0 < o.y1) f(o);
            return;
        }
        // Those whose top edge lies within the tallest height above the band
        // (and a little more, for rounding) and the band's bottom.
        const float from = y0 - m_tallest - (std::fabs(y0) + m_tallest) * 1e-5f;
        auto it = std::lower_bound(m_rects.begin(), m_rects.end(), from,
                                   [](const Rect2f& o, float y) { return o.y0 < y; });
        for (; it != m_rects.end() && it->y0 < y1; ++it)
            if (y0 < it->y1) f(*it);
    }

    bool meetsAny(const Rect2f& spot) {
        bool met = false;
        across(spot.y0, spot.y1, [&](const Rect2f& o) { met = met || rectsOverlap(spot, o); });
        return met;
    }

private:
    // Puts the rectangles added since the last look in order among the
    // others (by their top edges, the earlier added first among equals).
    void settle() {
        if (m_sorted == m_rects.size()) return;
        const auto byTop = [](const Rect2f& a, const Rect2f& b) { return a.y0 < b.y0; };
        const auto middle = m_rects.begin() + static_cast<std::ptrdiff_t>(m_sorted);
        std::stable_sort(middle, m_rects.end(), byTop);
        std::inplace_merge(m_rects.begin(), middle, m_rects.end(), byTop);
        m_sorted = m_rects.size();
    }

    std::vector<Rect2f> m_rects;  // by their top edges, up to m_sorted
    std::size_t m_sorted = 0;
    float m_tallest = 0.0f;
    bool m_unordered = false;
};

// The sizes of labels that found no clear spot. Room only shrinks as labels
// are placed, so a label at least as wide and as tall as one of them finds
// none either and needs no search: past the view's room a crowd costs one
// search per size.
class FullSizes {
public:
    bool covers(float w, float h) const {
        for (const auto& [fw, fh] : m_sizes)
            if (w >= fw && h >= fh) return true;
        return false;
    }
    void add(float w, float h) {
        m_sizes.erase(std::remove_if(m_sizes.begin(), m_sizes.end(),
                                     [&](const auto& s) { return s.first >= w && s.second >= h; }),
                      m_sizes.end());
        m_sizes.emplace_back(w, h);
    }

private:
    std::vector<std::pair<float, float>> m_sizes;  // none covers another
};

// The nearest place to `want` between `lo` and `hi` that lies in none of the
// open intervals `blocked` (sorted here): `want` itself moved into the range
// when that is free, else the nearest end of a run of blocked places. False
// when the runs cover the whole range.
bool nearestFreeStart(float want, float lo, float hi, std::vector<std::pair<float, float>>& blocked, float& out) {
    if (!(hi >= lo)) hi = lo;
    const float target = std::clamp(want, lo, hi);
    // An interval without a finite or positive length blocks nothing.
    blocked.erase(std::remove_if(blocked.begin(), blocked.end(), [](const auto& i) { return !(i.second > i.first); }),
                  blocked.end());
    std::sort(blocked.begin(), blocked.end());
    float best = target;
    float bestDistance = std::numeric_limits<float>::infinity();
    const auto offer = [&](float v) {
        if (!(v >= lo && v <= hi)) return;
        const float d = std::fabs(v - want);
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    };
    // Runs of intervals that share more than a point; their ends are free.
    bool targetBlocked = false;
    for (std::size_t i = 0; i < blocked.size();) {
        const float runStart = blocked[i].first;
        float runEnd = blocked[i].second;
        for (++i; i < blocked.size() && blocked[i].first < runEnd; ++i) runEnd = std::max(runEnd, blocked[i].second);
        if (target > runStart && target < runEnd) targetBlocked = true;
        offer(runStart);
        offer(runEnd);
    }
    if (!targetBlocked) {
        out = target;
        return true;
    }
    if (!(bestDistance < std::numeric_limits<float>::infinity())) return false;
    out = best;
    return true;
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

    // Placed labels grow their rectangles by the gap, kept-out rectangles
    // too: a spot that meets none of them keeps the gap.
    Obstacles obstacles(labels.size() + keepOut.size());
    for (const Rect2f& k : keepOut) obstacles.add(Rect2f(k.x0 - gap, k.y0 - gap, k.x1 + gap, k.y1 + gap));
    std::vector<std::pair<float, float>> rows;
    std::vector<std::pair<float, float>> blocked;
    FullSizes full;
    for (std::size_t i : order) {
        const Rect2f wanted = labels[i];
        const float w = wanted.width();
        const float h = wanted.height();
        const Rect2f pushed = pushedInside(wanted, view);
        if (full.covers(w, h)) {
            labels[i] = pushed;
            obstacles.add(Rect2f(pushed.x0 - gap, pushed.y0 - gap, pushed.x1 + gap, pushed.y1 + gap));
            continue;
        }
        const float top = view.y0;
        const float bottom = std::max(top, view.y1 - h);
        const float left = view.x0;
        const float right = std::max(left, view.x1 - w);

        // The best spot so far: the nearest, then the highest, then the
        // leftmost.
        Rect2f best = pushed;
        float bestDistance = std::numeric_limits<float>::infinity();
        const auto offer = [&](const Rect2f& spot) {
            const float d = distance2(spot, wanted);
            if (d < bestDistance ||
                (d == bestDistance && (spot.y0 < best.y0 || (spot.y0 == best.y0 && spot.x0 < best.x0)))) {
                bestDistance = d;
                best = spot;
            }
        };
        // The nearest free spot along the row whose top edge is at y: starts
        // that meet an obstacle are blocked.
        bool anyClear = false;
        const auto alongRow = [&](float y) {
            blocked.clear();
            obstacles.across(y, y + h,
                             [&](const Rect2f& o) { blocked.emplace_back(clearStart(o.x0, w), o.x1); });
            float x = 0.0f;
            if (!nearestFreeStart(wanted.x0, left, right, blocked, x)) return;
            const Rect2f spot = movedTo(wanted, x, y);
            if (obstacles.meetsAny(spot)) return;
            anyClear = true;
            offer(spot);
        };

        // The nearest free spot lies on the row of the asked-for spot (moved
        // inside the view), or on a row where the label just clears the top
        // or the bottom side of an obstacle (anywhere else it could move
        // nearer up or down). Rows are looked at from the nearest on, while
        // they are no farther than the best spot found.
        alongRow(pushed.y0);
        if (bestDistance > 0.0f) {
            rows.clear();
            const auto row = [&](float y) {
                const float dy = std::fabs(y - wanted.y0);
                if (y >= top && y <= bottom && y != pushed.y0 && dy * dy <= bestDistance) rows.emplace_back(dy, y);
            };
            for (const Rect2f& o : obstacles.rects()) {
                row(clearStart(o.y0, h));
                row(o.y1);
            }
            std::sort(rows.begin(), rows.end());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto [dy, y] = rows[r];
                if (dy * dy > bestDistance) break;
                if (r > 0 && rows[r - 1].second == y) continue;
                alongRow(y);
            }
        }

        // A search from a spot with finite corners looked at every row: no
        // clear spot means none is left for this size.
        if (!anyClear && std::isfinite(wanted.x0) && std::isfinite(wanted.y0) && std::isfinite(w) && std::isfinite(h))
            full.add(w, h);
        labels[i] = best;
        obstacles.add(Rect2f(best.x0 - gap, best.y0 - gap, best.x1 + gap, best.y1 + gap));
    }
}

}  // namespace oska
