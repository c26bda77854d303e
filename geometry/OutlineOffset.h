// Grows or shrinks a closed outline by a distance, exactly for its lines and
// arcs: a clearance round a part that must drop into a pocket, or a tool
// radius. Every line and arc moves out (or in) along its normal, and where
// moved sides part at a corner an arc round the old corner joins them. The
// parts of that curve that come nearer the outline than the distance (where
// moved sides cross, or a notch narrower than twice the distance closes)
// are cut away, so every point of the result lies the distance from the
// outline. A shrink that splits the outline in islands keeps the largest.
#pragma once

#include "geometry/OutlineShape.h"

// distance > 0 grows the outline, < 0 shrinks it. An open outline, or one
// with fewer than two vertices, comes back as it is.
OutlineShape OffsetOutline(const OutlineShape& shape, double distance);
