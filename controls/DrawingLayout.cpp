/*
 * Fits machine coordinates into a view of pixels and converts points both ways, with the vertical
 * axis flipped. FitLayout supplies the centre and scale that both conversions use, so ToMachine
 * undoes ToScreen only while the same layout is kept. ScaleBarUnits and PickOutline are plain
 * calculations that hold no state.
 */
#include "controls/DrawingLayout.h"

#include <algorithm>
#include <cmath>

Coord2D DrawingLayout::ToScreen(const Coord2D& machine) const
{
    return Coord2D(width / 2.0 + (machine.x - centre.x) * pixelsPerUnit,
                   height / 2.0 - (machine.y - centre.y) * pixelsPerUnit);
}

Coord2D DrawingLayout::ToMachine(const Coord2D& screen) const
{
    return Coord2D(centre.x + (screen.x - width / 2.0) / pixelsPerUnit,
                   centre.y - (screen.y - height / 2.0) / pixelsPerUnit);
}

DrawingLayout FitLayout(const Extents& shown, int width, int height, int margin)
{
    constexpr double EMPTY_SPAN = 100.0;
    DrawingLayout layout;
    layout.width = width;
    layout.height = height;
    const double usableWidth = std::max(1, width - 2 * margin);
    const double usableHeight = std::max(1, height - 2 * margin);
    double spanX = EMPTY_SPAN;
    double spanY = EMPTY_SPAN;
    if (!shown.empty) {
        layout.centre = Coord2D((shown.min.x + shown.max.x) / 2, (shown.min.y + shown.max.y) / 2);
        if (shown.Width() > 0 || shown.Height() > 0) {
            spanX = shown.Width();
            spanY = shown.Height();
        }
    }
    // A zero span puts no limit on the scale, so a horizontal line is fitted by its width alone;
    // at least one span is above zero here, which keeps the result finite.
    layout.pixelsPerUnit = std::min(spanX > 0 ? usableWidth / spanX : INFINITY,
                                    spanY > 0 ? usableHeight / spanY : INFINITY);
    return layout;
}

double ScaleBarUnits(double pixelsPerUnit, double unitSize, double maxPixels)
{
    const double most = maxPixels / (pixelsPerUnit * unitSize); // in display units
    if (!(most > 0) || !std::isfinite(most))
        return 0.0;
    const double decade = std::pow(10.0, std::floor(std::log10(most)));
    for (double step : {5.0, 2.0, 1.0}) {
        // The small allowance forgives rounding; for most = 730 the decade is 100 and 500 is
        // returned.
        if (step * decade <= most * (1 + 1e-12))
            return step * decade;
    }
    return decade;
}

int PickOutline(const std::vector<OutlineShape>& shapes, const Coord2D& p, double maxDistance)
{
    int picked = -1;
    double nearest = maxDistance;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const double distance = DistanceTo(shapes[i], p);
        // On a tie the later shape wins.
        if (distance <= nearest) {
            nearest = distance;
            picked = static_cast<int>(i);
        }
    }
    return picked;
}
