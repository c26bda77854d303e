// A scene of a test's own under the virtual camera, looked at from the
// simulated machine (or a link of the test's own on the same clock) by the
// program's video thread, in lockstep on simulated time: calibrated to the
// camera's truth, one mode selected and its first frames seen. The test
// thread stands in for the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "machine/sim/SimMachine.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/VideoEventSink.h"
#include "util/SimClock.h"
#include "geometry/OutlineFit.h"
#include "geometry/PointData.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

class LockstepWorld
{
public:
    // Makes the machine the world is looked at from, on the world's clock.
    using MachineMaker = std::function<std::unique_ptr<Machine>(SimClock& world)>;

    // Where the camera truly is: by default where the machine says it is;
    // a link that only estimates its position between reports is looked at
    // from its controller's own position instead, as a real camera would.
    using TruePosition = std::function<Coord3D()>;

    LockstepWorld(const VirtualScene& scene, const VirtualCameraOptions& truth, cv::Point2d at, int mode,
                  const MachineMaker& make = nullptr, TruePosition cameraAt = nullptr)
        : ownedMachine(make ? make(world) : SimulatedAt(world, at)), machine(*ownedMachine),
          rig(scene, truth, cameraAt ? std::move(cameraAt) : TruePosition([this] { return machine.GetPosition(); }),
              world)
    {
        new VideoThread(&sink, &backReference, &machine, [this] { return rig.Connect(); });
        thread = backReference.load();
        if (thread == nullptr)
            return;
        thread->GetCalibration().SetAngleScale(truth.angleDegrees * M_PI / 180, truth.pixelsPerUnit);
        machine.SetDelay(truth.latencyMs);
        thread->GetRunControl().SelectMode(mode);
        WaitFor([this] { return sink.Frames() >= 3; }, 10000);
    }
    ~LockstepWorld() { EXPECT_TRUE(VideoThread::Stop(backReference, 3000)); }

    // Waits on the wall clock until the condition holds, or ms have gone.
    static bool WaitFor(const std::function<bool()>& condition, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return condition();
    }
    // Moves the machine to `start` and waits until it stands there.
    bool Arrive(cv::Point2d start)
    {
        if (!machine.MoveTo(Coord3D(static_cast<float>(start.x), static_cast<float>(start.y), AXIS_UNSET), AXIS_UNSET))
            return false;
        return WaitFor(
            [&] {
                const Coord3D p = machine.GetPosition();
                return !machine.IsMoving() && std::hypot(p.x - start.x, p.y - start.y) < 1e-3;
            },
            60000);
    }
    // Runs until the job reports its end or limitMs of simulated time have
    // gone; its result, or -1.
    int RunToTheEnd(long long limitMs)
    {
        thread->GetRunControl().Start();
        const long long limit = world.NowMs() + limitMs;
        WaitFor([this, limit] { return !sink.JobResults().empty() || world.NowMs() > limit; }, 60000);
        thread->GetRunControl().Stop();
        return sink.JobResults().empty() ? -1 : sink.JobResults().back();
    }
    // The outline the video thread holds, read while it is paused (no run
    // may go on).
    Polygon Outline()
    {
        Polygon points;
        EXPECT_TRUE(thread->PauseAndWait());
        if (PointData* outline = thread->GetOutline())
            for (int i = 0; i < outline->GetCount(); ++i)
                points.emplace_back(outline->GetPoint(i)->x, outline->GetPoint(i)->y);
        thread->paused.store(false);
        return points;
    }

    // The outline the window keeps of the trace, arcs as points every
    // fiftieth of a unit, read while the video thread is paused.
    Polygon KeptOutline()
    {
        EXPECT_TRUE(thread->PauseAndWait());
        PointData kept;
        Polygon outline;
        if (PointData* traced = thread->GetOutline();
            traced != nullptr &&
            kept.CleanFrom(*traced, PointData::KEEP_TOLERANCE_PX / thread->GetCalibration().GetScale())) {
            const int n = kept.GetCount();
            for (int i = 0; i < n; ++i) {
                const Coord2D &a = *kept.GetPoint(i), &b = *kept.GetPoint((i + 1) % n);
                const int steps =
                    kept.GetBulge(i) == 0 ? 1 : static_cast<int>(SegmentLength(a, b, kept.GetBulge(i)) / 0.02) + 2;
                for (int k = 0; k < steps; ++k) {
                    const Coord2D p = PointOnSegment(a, b, kept.GetBulge(i), static_cast<double>(k) / steps);
                    outline.emplace_back(p.x, p.y);
                }
            }
        }
        thread->paused.store(false);
        return outline;
    }

    static std::unique_ptr<Machine> SimulatedAt(SimClock& world, cv::Point2d at)
    {
        auto simulated = std::make_unique<SimMachine>(world);
        simulated->SetPosition(Coord3D(static_cast<float>(at.x), static_cast<float>(at.y), 0));
        return simulated;
    }

    SimClock world;

private:
    std::unique_ptr<Machine> ownedMachine;

public:
    Machine& machine;
    VideoEventSink sink;
    VirtualCameraRig rig;
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
};
