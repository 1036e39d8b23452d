#pragma once
// A uniform grid over a list of rectangles, built in a scratch arena for one
// step: finds the rectangles that may overlap a query rectangle without
// testing every one of them.

#include <cstdint>

#include "engine/graphics/oska_rect.h"

namespace oska {

class LinearAllocator;

class MaskGrid {
public:
    // At most kMaxSide × kMaxSide cells.
    static constexpr std::uint32_t kMaxSide = 256;

    // Files rects[0, count) into cells of about one rectangle each; a
    // rectangle that is not finite is left out (it overlaps nothing). An
    // invalid grid comes back when the arena has no room.
    static MaskGrid build(const Rect2f* rects, std::uint32_t count, LinearAllocator& scratch);

    bool valid() const { return m_cellStart != nullptr; }

    // Writes to out the numbers of the rectangles filed in the cells `query`
    // touches, each once, in no particular order, and returns how many. Every
    // rectangle that overlaps `query` (edges touching count) is among them.
    // stamps holds one entry per rectangle; a rectangle whose entry already
    // equals stamp is skipped, the others get stamp (use a new non-zero stamp
    // for every query). out must have room for every rectangle.
    std::uint32_t query(const Rect2f& query, std::uint32_t stamp, std::uint32_t* stamps, std::uint32_t* out) const;

    std::uint32_t columns() const { return m_columns; }
    std::uint32_t rows() const { return m_rows; }

private:
    void cellRange(const Rect2f& r, std::uint32_t& c0, std::uint32_t& r0, std::uint32_t& c1, std::uint32_t& r1) const;

    Rect2f m_area{};
    float m_cellWidth = 1.0f;
    float m_cellHeight = 1.0f;
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    std::uint32_t* m_cellStart = nullptr;  // columns × rows + 1 offsets into m_items
    std::uint32_t* m_items = nullptr;
};

}  // namespace oska
