// A scene of a test's own under the virtual camera, looked at from the
// simulated machine by the program's video thread, in lockstep on simulated
// time: calibrated to the camera's truth, one mode selected and its first
// frames seen. The test thread stands in for the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "machine/sim/SimMachine.h"
#include "tests/e2e/OutlineCheck.h"
#include "tests/support/VideoEventSink.h"
#include "util/SimClock.h"
#include "geometry/PointData.h"
#include "video/RunControl.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

class LockstepWorld
{
public:
    LockstepWorld(const VirtualScene& scene, const VirtualCameraOptions& truth, cv::Point2d at, int mode)
        : rig(scene, truth, [this] { return machine.GetPosition(); }, world)
    {
        machine.SetPosition(Coord3D(static_cast<float>(at.x), static_cast<float>(at.y), 0));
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

    SimClock world;
    SimMachine machine{world};
    VideoEventSink sink;
    VirtualCameraRig rig;
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
};
