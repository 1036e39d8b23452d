/*
 * Sorts rectangles into a uniform grid so that a query looks only at those near it. build spans
 * the finite rectangles, counts entries per cell, turns the counts into offsets and fills one
 * shared index array; query walks the cells under its rectangle and reports each index once
 * through the caller's stamps. Results are candidates that share a cell, not proven overlaps. The
 * arrays live in the scratch allocator, so the grid must not be used after that memory is given
 * back.
 */
#include "engine/graphics/oska_mask_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/memory/oska_allocator.h"

namespace oska {

namespace {

bool isFinite(const Rect2f& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// The cell of coordinate v along an axis starting at origin: monotonic in v,
// so two ranges that overlap fall into cell ranges that overlap.
std::uint32_t cellOf(float v, float origin, float size, std::uint32_t cells) {
    // With origin 0, size 2.5 and 4 cells, 6 falls in cell 2, 10 gives 4 and is held to 3, and -3
    // goes to 0. The negated test sends NaN to 0, and both bounds are applied before the cast,
    // which is undefined out of range.
    const float f = std::floor((v - origin) / size);
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(cells - 1)) return cells - 1;
    return static_cast<std::uint32_t>(f);
}

}  // namespace

void MaskGrid::cellRange(const Rect2f& r, std::uint32_t& c0, std::uint32_t& r0, std::uint32_t& c1,
                         std::uint32_t& r1) const {
    c0 = cellOf(r.x0, m_area.x0, m_cellWidth, m_columns);
    c1 = cellOf(r.x1, m_area.x0, m_cellWidth, m_columns);
    r0 = cellOf(r.y0, m_area.y0, m_cellHeight, m_rows);
    r1 = cellOf(r.y1, m_area.y0, m_cellHeight, m_rows);
}

MaskGrid MaskGrid::build(const Rect2f* rects, std::uint32_t count, LinearAllocator& scratch) {
    MaskGrid grid;
    if (count == 0 || !rects) return grid;
    bool any = false;
    Rect2f area{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const Rect2f& r = rects[i];
        if (!isFinite(r)) continue;
        if (!any) {
            area = r;
            any = true;
            continue;
        }
        area.x0 = std::min(area.x0, r.x0);
        area.y0 = std::min(area.y0, r.y0);
        area.x1 = std::max(area.x1, r.x1);
        area.y1 = std::max(area.y1, r.y1);
    }
    if (!any) area = Rect2f(0, 0, 1, 1);
    // About one cell per rectangle: 10 rectangles give a side of 4, so 16 cells, unless kMaxSide
    // is smaller.
    const auto side = static_cast<std::uint32_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(count))), 1.0, static_cast<double>(kMaxSide)));
    const float width = area.x1 - area.x0;
    const float height = area.y1 - area.y0;
    grid.m_area = area;
    // An area without width gets one column of width 1, which keeps cellOf from dividing by 0.
    grid.m_columns = width > 0.0f ? side : 1;
    grid.m_rows = height > 0.0f ? side : 1;
    grid.m_cellWidth = width > 0.0f ? width / static_cast<float>(grid.m_columns) : 1.0f;
    grid.m_cellHeight = height > 0.0f ? height / static_cast<float>(grid.m_rows) : 1.0f;

    const std::uint32_t cells = grid.m_columns * grid.m_rows;
    auto* start = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * (cells + 1), 4));
    if (!start) return MaskGrid{};
    std::fill(start, start + cells + 1, 0u);
    // Count per cell (shifted by one), then turn the counts into offsets.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!isFinite(rects[i])) continue;
        std::uint32_t c0, r0, c1, r1;
        grid.cellRange(rects[i], c0, r0, c1, r1);
        for (std::uint32_t y = r0; y <= r1; ++y) {
            for (std::uint32_t x = c0; x <= c1; ++x) ++start[y * grid.m_columns + x + 1];
        }
        total += static_cast<std::uint64_t>(c1 - c0 + 1) * (r1 - r0 + 1);
    }
    // Offsets are 32 bits wide, so total is summed in 64 and a larger grid is refused.
    if (total > 0xFFFFFFFFull) return MaskGrid{};
    // Counts 2, 0, 1 stand as 0, 2, 0, 1 and become 0, 2, 2, 3; cell c owns the items from
    // start[c] up to, not including, start[c + 1].
    for (std::uint32_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    auto* items = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * std::max<std::uint64_t>(total, 1), 4));
    auto* fill = static_cast<std::uint32_t*>(scratch.allocate(sizeof(std::uint32_t) * cells, 4));
    if (!items || !fill) return MaskGrid{};
    // A moving copy, so start keeps the cell beginnings that query needs.
    std::copy(start, start + cells, fill);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!isFinite(rects[i])) continue;
        std::uint32_t c0, r0, c1, r1;
        grid.cellRange(rects[i], c0, r0, c1, r1);
        for (std::uint32_t y = r0; y <= r1; ++y) {
            for (std::uint32_t x = c0; x <= c1; ++x) items[fill[y * grid.m_columns + x]++] = i;
        }
    }
    grid.m_cellStart = start;
    grid.m_items = items;
    return grid;
}

// stamps needs an entry for every rectangle and out room for as many. stamp must differ from the
// values earlier queries left there, or those items are missed.
std::uint32_t MaskGrid::query(const Rect2f& query, std::uint32_t stamp, std::uint32_t* stamps,
                              std::uint32_t* out) const {
    if (!valid() || !isFinite(query)) return 0;
    std::uint32_t c0, r0, c1, r1;
    cellRange(query, c0, r0, c1, r1);
    std::uint32_t found = 0;
    for (std::uint32_t y = r0; y <= r1; ++y) {
        for (std::uint32_t x = c0; x <= c1; ++x) {
            const std::uint32_t cell = y * m_columns + x;
            for (std::uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                const std::uint32_t item = m_items[k];
                if (stamps[item] == stamp) continue;
                stamps[item] = stamp;
                out[found++] = item;
            }
        }
    }
    return found;
}

}  // namespace oska
