#pragma once
// Places labels (names, bars) that belong to points on screen so that each
// lies whole inside the view, none covers another or a kept-out rectangle,
// and each stays as near as it can to where it asked to be.

#include <vector>

#include "engine/graphics/oska_rect.h"

namespace oska {

// Moves each rectangle of `labels` in place, keeping its size. Labels are
// placed one after another (the one asking to be highest first, ties from
// the left); each takes the spot nearest the one it asked for among: that
// spot, and the spots just above, below, left and right of every rectangle
// placed before it or kept out, each pushed back inside the view. A spot
// that meets a placed label or a kept-out rectangle is never taken while a
// free one exists; with none free, the label keeps its asked-for spot pushed
// inside the view. `gap` is the least space left between two labels. A label
// wider or taller than the view keeps its left or top edge on the view's.
void layoutLabels(std::vector<Rect2f>& labels, const Rect2f& view, const std::vector<Rect2f>& keepOut, float gap);

// Whether the two rectangles share more than an edge.
bool rectsOverlap(const Rect2f& a, const Rect2f& b);

// The rectangle moved the least way that brings it inside the view (its
// left and top edges win when it is larger than the view).
Rect2f pushedInside(const Rect2f& rect, const Rect2f& view);

}  // namespace oska
