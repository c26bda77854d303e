/*
 * Passes a growing outline and the camera's view through LiveDrawing, from the side that publishes
 * to the side that draws. Publish takes the outline's points while tracing is on, and Take hands
 * out a Snapshot that can be read without holding up the publisher. The second test runs both
 * sides on their own threads.
 */
#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "video/LiveDrawing.h"

namespace {

const std::array<Coord2D, 4> VIEW = {Coord2D(-4, -3), Coord2D(4, -3), Coord2D(4, 3), Coord2D(-4, 3)};

} // namespace

TEST(LiveDrawing, TheTraceFollowsTheOutlineWhileItIsTracedAndNotAfter)
{
    LiveDrawing live;
    EXPECT_FALSE(live.Take().hasView);
    PointData outline;
    for (int i = 0; i < 3; ++i)
        outline.Append(Coord2D(i, 0));
    live.Publish(outline, true, VIEW);
    LiveDrawing::Snapshot first = live.Take();
    EXPECT_EQ(first.trace.size(), 3u);
    EXPECT_TRUE(first.hasView);
    EXPECT_EQ(first.view[2].x, 4);

    outline.Append(Coord2D(3, 1));
    live.Publish(outline, true, VIEW);
    const LiveDrawing::Snapshot second = live.Take();
    ASSERT_EQ(second.trace.size(), 4u);
    EXPECT_EQ(second.trace[3].y, 1) << "the new point, copied";
    // A changed version tells the reader that the drawing is no longer the one it took before.
    EXPECT_NE(second.version, first.version);

    // A new trace over the old one starts the copy again.
    outline.Reset();
    outline.Append(Coord2D(9, 9));
    live.Publish(outline, true, VIEW);
    ASSERT_EQ(live.Take().trace.size(), 1u);
    EXPECT_EQ(live.Take().trace[0].x, 9);

    // With tracing off the trace is dropped, but the view is still handed over.
    live.Publish(outline, false, VIEW);
    EXPECT_TRUE(live.Take().trace.empty());
    EXPECT_TRUE(live.Take().hasView);
}

TEST(LiveDrawing, TheWindowCopiesWhileTheVideoThreadPublishes)
{
    LiveDrawing live;
    std::thread video([&live] {
        PointData outline;
        for (int i = 0; i < 3000; ++i) {
            outline.Append(Coord2D(i, i));
            live.Publish(outline, true, VIEW);
        }
    });
    size_t seen = 0;
    while (seen < 3000) {
        const LiveDrawing::Snapshot snapshot = live.Take();
        ASSERT_GE(snapshot.trace.size(), seen) << "a trace never shrinks while it grows";
        // Each point carries its own index as x, so a point missing, doubled or half copied would
        // show here. The 3000 points also run past the 1024 of one block, so blocks are retired
        // while snapshots are taken.
        for (size_t i = 0; i < snapshot.trace.size(); ++i)
            ASSERT_EQ(snapshot.trace[i].x, static_cast<double>(i));
        seen = snapshot.trace.size();
    }
    video.join();
}
