// The GRBL link and the stand-in controller on one lockstep clock: the
// program's video thread traces the built-in part through them while
// simulated time moves only as the world is stepped, so how busy the
// computer is changes nothing of the motion. The camera sits where the
// controller has moved it, not where the link estimates it between
// reports, as on a real machine.
#include <cmath>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "machine/grbl/GrblMachine.h"
#include "tests/support/LockstepWorld.h"
#include "tools/grbl-standin/GrblStandIn.h"
#include "vision/ImageProcessor.h"

namespace {

// The controller first: it is made before the link opens its terminal and
// goes after the link has closed it.
struct StandInFirst
{
    std::unique_ptr<GrblStandIn> controller;
    StandInFirst(const GrblStandInConfig& config, Clock& clock)
        : controller(std::make_unique<GrblStandIn>(config, clock))
    {
        std::string error;
        if (!controller->Start(error))
            ADD_FAILURE() << error;
    }
};

struct GrblOnStandIn : StandInFirst, GrblMachine
{
    GrblOnStandIn(const GrblStandInConfig& config, Clock& clock)
        : StandInFirst(config, clock), GrblMachine(GrblSettings{controller->PortPath(), 115200}, clock)
    {
    }
};

} // namespace

TEST(GrblLockstep, TheBuiltInPartIsTracedThroughTheStandInWithinTheBars)
{
    for (bool hal : {false, true}) {
        SCOPED_TRACE(hal ? "grblHAL" : "grbl 1.1");
        GrblStandInConfig config;
        config.hal = hal;
        const cv::Point2d start = VirtualScene::BuiltInStart();
        config.start[0] = start.x - 20;
        config.start[1] = start.y;
        GrblOnStandIn* link = nullptr;
        VirtualCameraOptions truth;
        LockstepWorld world(VirtualScene::BuiltIn(), truth, start, RunControl::MODE_EDGE_FOLLOWING,
                            [&](SimClock& clock) {
                                auto made = std::make_unique<GrblOnStandIn>(config, clock);
                                link = made.get();
                                return made;
                            },
                            [&] {
                                // The camera sits where the controller has moved it.
                                double at[3] = {};
                                if (link != nullptr)
                                    link->controller->GetPosition(at);
                                return Coord3D(static_cast<float>(at[0]), static_cast<float>(at[1]),
                                               static_cast<float>(at[2]));
                            });
        ASSERT_NE(world.thread, nullptr);
        // grblHAL says nothing until it is asked with a reset, 2.5 s on.
        ASSERT_TRUE(LockstepWorld::WaitFor([&] { return link->IsConnected() && link->GetState() == "Idle"; }, 60000))
            << "the link did not connect";
        ASSERT_TRUE(world.Arrive(start));
        const long long began = world.world.NowMs();
        ASSERT_EQ(world.RunToTheEnd(300000), JOB_OUTLINE_CLOSED) << "the trace did not close";
        const Polygon traced = world.KeptOutline();
        const Deviation d = Measure(traced, VirtualScene::BuiltInPartOutline());
        const double area = (Area(traced) / Area(VirtualScene::BuiltInPartOutline()) - 1) * 100;
        std::printf("%s in lockstep: %zu points in %.1f simulated s, max %.2f px, mean %.2f px, area %+.2f %%\n",
                    hal ? "grblHAL" : "grbl 1.1", traced.size(), (world.world.NowMs() - began) / 1000.0,
                    d.max * truth.pixelsPerUnit, d.mean * truth.pixelsPerUnit, area);
        // The lockstep bars.
        EXPECT_LT(d.max * truth.pixelsPerUnit, 1.0);
        EXPECT_LT(d.mean * truth.pixelsPerUnit, 0.3);
        EXPECT_LT(std::fabs(area), 0.3);
        EXPECT_EQ(link->controller->Overflows(), 0);
    }
}
