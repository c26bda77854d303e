/*
 * Checks how a window rectangle is fitted to the work areas of the displays and how large a first
 * window becomes. FitRectOnDisplays() changes the rectangle in place and returns whether it moved
 * it, so the tests compare both. The rectangles are plain values, so no real display is needed.
 */
#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

namespace {
const wxRect fullHd(0, 0, 1920, 1080);
}

TEST(WindowFit, WindowInsideAWorkAreaStays)
{
    wxRect r(0, 0, 800, 600);
    EXPECT_FALSE(FitRectOnDisplays(r, {fullHd}));
    EXPECT_EQ(r, wxRect(0, 0, 800, 600));
}

TEST(WindowFit, CasesOfLostAndHangingWindows)
{
    // In the moved cases only the position changes, never the size. Right-aligning gives x = 1920
    // - 800 - 1 = 1119, and lifting from the bottom gives y = 1080 - 600 - 1 = 479. The straddling
    // window has 220 px of its width on the first display and 580 on the second; its x stays 1700
    // and only the top moves, from -200 to 0.
    struct Case
    {
        const char* name;
        wxRect window;
        std::vector<wxRect> displays;
        bool moved;
        wxRect expected;
    } cases[] = {
        {"saved on a lost second monitor, right of the centre: right-aligned",
         {2500, 100, 800, 600}, {fullHd}, true, {1920 - 800 - 1, 100, 800, 600}},
        {"saved left of a lost monitor, left of the centre: left-aligned",
         {-1500, 100, 800, 600}, {fullHd}, true, {0, 100, 800, 600}},
        {"hanging 30 % off the left edge, title bar inside: left alone",
         {-240, 100, 800, 600}, {fullHd}, false, {-240, 100, 800, 600}},
        {"top 10 px above the work area: moved down to its top",
         {100, 20, 800, 600}, {wxRect(0, 30, 1920, 1050)}, true, {100, 30, 800, 600}},
        {"below the bottom with little left inside: moved up, not above the top",
         {100, 1000, 800, 600}, {fullHd}, true, {100, 1080 - 600 - 1, 800, 600}},
        {"taller than the display and low: top clamped to the work area",
         {100, 900, 800, 1400}, {fullHd}, true, {100, 0, 800, 1400}},
        {"visible on the second of two displays: left alone",
         {2000, 100, 800, 600}, {fullHd, wxRect(1920, 0, 1280, 1024)}, false, {2000, 100, 800, 600}},
        {"straddling two displays, mostly on the larger share: moved onto it",
         {1700, -200, 800, 600}, {fullHd, wxRect(1920, 0, 1280, 1024)}, true, {1700, 0, 800, 600}},
    };
    for (Case& c : cases) {
        // Fitted on a copy, since the call overwrites its argument.
        wxRect r = c.window;
        EXPECT_EQ(FitRectOnDisplays(r, c.displays), c.moved) << c.name;
        EXPECT_EQ(r, c.expected) << c.name << ": got " << r.x << "," << r.y;
    }
}

TEST(WindowFit, NoDisplaysLeavesTheWindow)
{
    wxRect r(5000, 5000, 800, 600);
    EXPECT_FALSE(FitRectOnDisplays(r, {}));
    EXPECT_EQ(r, wxRect(5000, 5000, 800, 600));
}

TEST(WindowFit, AFirstStartGetsRoomForEveryPaneWithinTheWorkArea)
{
    struct Case
    {
        wxRect workArea;
        wxSize expected;
    };
    // The middle row is 90 % of the work area: 1280 gives 1152 and 770 gives 693. For the first
    // row 90 % would be 1728 x 936, so the upper limit holds; for the last it would be 720 x 504,
    // so the lower limit holds, even though 600 exceeds the area's height of 560.
    const Case cases[] = {
        {wxRect(0, 0, 1920, 1040), wxSize(1200, 820)}, // a large screen: the size every pane fits in
        {wxRect(0, 0, 1280, 770), wxSize(1152, 693)},  // most of a middling one
        {wxRect(0, 0, 800, 560), wxSize(800, 600)},    // never below the smallest the panes work at
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstWindowSize(c.workArea), c.expected) << c.workArea.width << "x" << c.workArea.height;
}
