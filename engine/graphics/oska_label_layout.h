#pragma once
// Places labels (names, bars) that belong to points on screen so that each
// lies whole inside the view, none covers another or a kept-out rectangle,
// and each stays as near as it can to where it asked to be.

#include <vector>

#include "engine/graphics/oska_rect.h"

namespace oska {

// Moves each rectangle of `labels` in place, keeping its size. Labels are
// placed one after another (the one asking to be highest first, ties from
// the left); each takes the spot inside the view nearest the one it asked
// for (its top left corner's distance; of equally near spots the highest,
// then the leftmost) that keeps `gap` away from every label placed before it
// and from every kept-out rectangle. With no such spot anywhere in the view,
// the label keeps its asked-for spot pushed inside the view, over whatever
// is there. A label wider or taller than the view keeps its left or top edge
// on the view's.
//
// The nearest spot lies on the row of the asked-for one or on a row where
// the label just clears the top or bottom side of something placed; along
// each row the nearest free place is found from the sorted spans the others
// block. Rows are looked at nearest first, while they are nearer than the
// best spot found, and only the rectangles across a row are looked at: a
// hundred labels crowding one place are laid out in under a
// millisecond (bench/bench_label_layout.cpp). Once a label finds no clear
// spot, no label at least as wide and as tall searches again (the room
// only shrinks): a thousand labels crowding one place, far more than the
// view holds, take about as long as the hundred and twenty that fill it.
void layoutLabels(std::vector<Rect2f>& labels, const Rect2f& view, const std::vector<Rect2f>& keepOut, float gap);

// Whether the two rectangles share more than an edge.
bool rectsOverlap(const Rect2f& a, const Rect2f& b);

// The rectangle moved the least way that brings it inside the view (its
// left and top edges win when it is larger than the view).
Rect2f pushedInside(const Rect2f& rect, const Rect2f& view);

}  // namespace oska
