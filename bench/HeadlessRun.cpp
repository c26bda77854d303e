/*
 * Drives a calibration and a trace unattended on a simulated machine and a virtual camera, then
 * scores the kept outline against the scene's true edge. Run starts the video thread and waits
 * while Decide, called about every 50 ms, walks through the phases from the mark to the closed
 * outline. Job results reach Decide through Events, at most one per step. Finish records the
 * outcome and raises the finished flag; only after that does Run measure, and it stops the video
 * thread before the objects that thread uses are destroyed. A failed phase or measurement leaves a
 * text in the result's failure and ok false.
 */
#include "bench/HeadlessRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <wx/event.h>
#include <wx/log.h>

#include "machine/sim/SimMachine.h"
#include "util/LogQueue.h"
#include "geometry/OutlineBound.h"
#include "geometry/OutlineFit.h"
#include "geometry/PointData.h"
#include "util/SimClock.h"
#include "video/VideoEvents.h"
#include "video/VideoThread.h"
#include "video/VirtualCamera.h"
#include "vision/ImageProcessor.h"

namespace accuracy {

// A plain bool that Decide reads on the world's thread, so set it before a run starts, not during
// one.
bool printLog = false;

// The part's own outline becomes the truth even when holes are given. To score a hole, the caller
// must replace truth and set truthIsHole on the scene it gets back.
Scene Drawn(const std::string& name, const Polygon& part, double halfWidth, double top, double partBottom,
            cv::Point2d start, double scenePixelsPerUnit, const std::vector<Polygon>& holes)
{
    // The mark lies well below the part, out of sight of it, as on the
    // built-in scene.
    const cv::Point2d mark(0, partBottom - 120);
    // The picture reaches 50 units below the mark: with partBottom at -20 the mark lies at y =
    // -140 and the lower limit is -190.
    Scene s{name, VirtualScene::Draw({part}, {{mark, MARK_DIAMETER}}, -halfWidth, halfWidth, mark.y - 50, top,
                                     scenePixelsPerUnit, holes),
            part, mark, start};
    return s;
}

namespace {

// Stands in for a window as the receiver of the video thread's events. Overriding QueueEvent means
// no event loop has to run: results are stored at once, in the order they were posted.
class Events : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        // QueueEvent takes ownership of the event, so it is freed here whatever its type; types
        // other than JOB_DONE_EVENT are dropped.
        std::unique_ptr<wxEvent> owned(event);
        if (event->GetEventType() == JOB_DONE_EVENT) {
            std::lock_guard<std::mutex> guard(lock); // the world's thread posts, the driver reads
            results.push_back(static_cast<wxCommandEvent*>(event)->GetInt());
        }
    }
    // Hands out the oldest result not yet seen. The caller keeps the position: with two results
    // stored and seen at 1, it returns the second and moves seen to 2; the next call returns false
    // and leaves result untouched.
    bool Next(size_t& seen, int& result)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (results.size() <= seen)
            return false;
        result = results[seen++];
        return true;
    }

private:
    std::mutex lock;
    std::vector<int> results;
};

// One unattended calibration and trace, decided every 50 ms of simulated
// time on the world's own thread, as the program's unattended runs do; or,
// on the real clock, every 50 ms of real time on the bench's thread.
class HeadlessRun
{
public:
    // The scene is held by reference and must outlive this object, while the truth is copied.
    // Initialising clock also fills world when the run is simulated, so world doubles as the test
    // for which clock is in use.
    HeadlessRun(const Scene& s, const Truth& t, unsigned seed, int brightness, bool realTime)
        : scene(s), truth(t), traceBrightness(brightness), clock(realTime ? Clock::Real() : *NewWorld(world))
    {
        VirtualCameraOptions options;
        options.angleDegrees = t.angleDegrees;
        options.pixelsPerUnit = t.pixelsPerUnit;
        options.latencyMs = t.latencyMs;
        options.fps = t.fps;
        options.noiseSigma = t.noise;
        options.seed = seed;
        options.opticalBlurPx = s.opticalBlurPx;
        machine = std::make_unique<SimMachine>(clock);
        // The rig asks the machine for its position through this callback, so the machine has to
        // exist first and be destroyed last.
        rig = std::make_unique<VirtualCameraRig>(scene.scene, options, [this] { return machine->GetPosition(); },
                                                 clock);
    }

    // Serves one call per object, since phase, seenResults and finished are not reset.
    Result Run(double limitSeconds)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        VirtualCameraRig* r = rig.get();
        // The pointer from new is not kept: the thread is picked up from backReference, which Stop
        // is given later too. The rig is passed as a raw pointer, so it has to stay alive until
        // the thread has ended.
        new VideoThread(&events, &backReference, machine.get(), [r] { return r->Connect(); });
        thread = backReference.load();
        Result result;
        if (thread == nullptr) {
            result.failure = "no video thread";
            return result;
        }
        thread->GetCalibration().SetAngleScale(0.0, 1.0); // uncalibrated
        if (traceBrightness >= 0)
            thread->GetRunControl().SetValue(RunControl::MODE_EDGE_FOLLOWING, CONTROL_BRIGHTNESS, traceBrightness);
        // Starts with no delay, so that what Measure later reads back does not include a value
        // from before the run.
        machine->SetDelay(0);
        startMs = clock.NowMs();
        limitMs = startMs + static_cast<long long>(limitSeconds * 1000);
        if (world) {
            world->SetSupervisor(std::chrono::milliseconds(50), [this](SimClock::Done done) {
                Decide();
                done();
            });
            // Decide runs on the world's thread here; this thread only polls the flag, in real
            // time, and leaves the driver's state alone until it is set.
            while (!finished.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            while (!finished.load()) {
                Decide();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        result.simulatedSeconds = (clock.NowMs() - startMs) / 1000.0;
        result.failure = failure;
        // Measure runs on the calling thread and needs the video thread still alive, so it comes
        // before Stop.
        if (failure.empty())
            Measure(result);
        if (!VideoThread::Stop(backReference, 10000)) {
            std::fprintf(stderr, "accuracy: the video thread did not end\n");
            std::_Exit(1); // the world it steps on cannot be freed under it
        }
        result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return result;
    }

private:
    enum class Phase { ToMark, AtMark, Calibrating, ToStart, AtStart, Tracing };
    static const char* PhaseName(Phase p)
    {
        // Indexed by the enum's value, so the names must keep the order of Phase.
        const char* names[] = {"going to the mark", "at the mark", "calibrating", "going to the start",
                               "at the start", "tracing"};
        return names[static_cast<int>(p)];
    }

    void Decide()
    {
        // A step that still arrives after Finish must not change the outcome.
        if (finished.load())
            return;
        const long long now = clock.NowMs();
        // Checked before the results, so a job that ends after the limit still counts as timed
        // out.
        if (now > limitMs)
            return Finish(std::string("timed out ") + PhaseName(phase));
        if (printLog) {
            wxString line;
            const Coord3D at = machine->GetPosition();
            // Steps come about 50 ms apart, so this prints roughly once in 5 s: 5000 ms leaves 0
            // and prints, 5050 ms leaves 50 and does not.
            if (phase == Phase::Tracing && (now - startMs) % 5000 < 50)
                std::fprintf(stderr, "%8.2f s  at %.2f, %.2f  (tracing)\n", (now - startMs) / 1000.0, at.x, at.y);
            while (LogQueue().Pop(line))
                std::fprintf(stderr, "%8.2f s  at %.2f, %.2f  %s\n", (now - startMs) / 1000.0, at.x, at.y,
                             line.utf8_str().data());
        }
        RunControl& run = thread->GetRunControl();
        int result = 0;
        // Taken in every phase, so a result that arrives while the machine travels is used up here
        // and cannot end the next job.
        const bool ended = events.Next(seenResults, result);
        switch (phase) {
        case Phase::ToMark:
        case Phase::ToStart: {
            const cv::Point2d to = phase == Phase::ToMark ? scene.mark : scene.start;
            // If the machine is still moving or refuses the move, the phase stays and the next
            // step tries again.
            if (!machine->IsMoving() &&
                machine->MoveTo(Coord3D(static_cast<float>(to.x), static_cast<float>(to.y), AXIS_UNSET), AXIS_UNSET))
                Enter(phase == Phase::ToMark ? Phase::AtMark : Phase::AtStart, now);
            break;
        }
        case Phase::AtMark:
        case Phase::AtStart: {
            const cv::Point2d at = phase == Phase::AtMark ? scene.mark : scene.start;
            const Coord3D p = machine->GetPosition();
            // The second counts from when the move was accepted, not from arrival: after a 3 s
            // move the job starts at the first step that finds the machine at rest. The tolerance
            // of 0.001 absorbs the rounding of the target to float.
            if (machine->IsMoving() || std::fabs(p.x - at.x) > 1e-3 || std::fabs(p.y - at.y) > 1e-3 ||
                now - phaseStart < 1000)
                break;
            const bool calibrate = phase == Phase::AtMark;
            run.SelectMode(calibrate        ? RunControl::MODE_CALIBRATION
                           : scene.measured ? RunControl::MODE_HOLE_MEASURE
                                            : RunControl::MODE_EDGE_FOLLOWING);
            run.Start();
            Enter(calibrate ? Phase::Calibrating : Phase::Tracing, now);
            break;
        }
        case Phase::Calibrating:
            if (!ended)
                break;
            run.Stop();
            if (result != JOB_CALIBRATED)
                return Finish("calibration ended with " + std::to_string(result));
            // As the window does: edge following takes over the frames at
            // once, so it tracks the edge while the machine goes to the start.
            run.SelectMode(RunControl::MODE_EDGE_FOLLOWING);
            Enter(Phase::ToStart, now);
            break;
        case Phase::Tracing:
            if (!ended)
                break;
            run.Stop();
            // An empty text means success, which is what Run tests before measuring.
            Finish(result == JOB_OUTLINE_CLOSED ? "" : "trace ended with " + std::to_string(result));
            break;
        }
    }

    void Enter(Phase next, long long now)
    {
        phase = next;
        phaseStart = now;
    }

    // The order matters: failure is written before the atomic flag, so the thread waiting in Run
    // reads the complete text once it sees finished.
    void Finish(const std::string& why)
    {
        failure = why;
        if (world)
            world->ReleaseSupervisor();
        finished.store(true);
    }

    void Measure(Result& result)
    {
        // The calibration and the outline belong to the running video thread, so it is paused
        // before they are read.
        if (!thread->PauseAndWait()) {
            result.failure = "the video thread did not pause";
            return;
        }
        const double scale = thread->GetCalibration().GetScale();
        result.angleError = thread->GetCalibration().GetAngle() * 180 / M_PI - truth.angleDegrees;
        result.scaleError = (scale / truth.pixelsPerUnit - 1) * 100;
        result.delayError = machine->GetDelay() - truth.latencyMs;
        // Kept as the window keeps a traced outline.
        PointData kept;
        PointData* traced = thread->GetOutline();
        // The tolerance is in pixels and the outline in machine units, hence the division by the
        // calibrated scale. The calibration errors above are already filled in if this fails.
        if (traced == nullptr || !kept.CleanFrom(*traced, PointData::KEEP_TOLERANCE_PX / scale) || kept.GetCount() < 2) {
            result.failure = "no outline to keep";
            return;
        }
        // The bound the kept outline is held to, against the traced points it
        // was fitted to.
        std::vector<Coord2D> tracedPoints, vertices;
        for (int i = 0; i < PointData::WithoutOverlap(*traced); ++i) {
            tracedPoints.push_back(*traced->GetPoint(i));
            result.traced.emplace_back(tracedPoints.back().x, tracedPoints.back().y);
        }
        std::vector<double> bulges;
        for (int i = 0; i < kept.GetCount(); ++i) {
            vertices.push_back(*kept.GetPoint(i));
            bulges.push_back(kept.GetBulge(i));
        }
        const OutlineBoundCheck bound = CheckOutlineBound(tracedPoints, true, vertices, bulges,
                                                          PointData::KEEP_TOLERANCE_PX / scale);
        result.boundHolds = bound.holds;
        result.boundWhy = bound.why;
        result.boundKeptPx = bound.keptFarthest * scale;
        result.boundTracedPx = bound.tracedFarthest * scale;
        // Arcs are measured as points every 0.02 units along them.
        Polygon outline;
        const int n = kept.GetCount();
        for (int i = 0; i < n; ++i) {
            const Coord2D& a = *kept.GetPoint(i);
            const Coord2D& b = *kept.GetPoint((i + 1) % n);
            const double bulge = kept.GetBulge(i);
            (bulge == 0 ? result.lines : result.arcs)++;
            // An arc 1 unit long gives 50 points, and even a tiny one gives two, so its bend is
            // not lost. Each segment leaves out its end point, which the next one adds as its
            // start.
            const int steps = bulge == 0 ? 1 : std::max(2, static_cast<int>(SegmentLength(a, b, bulge) / 0.02));
            for (int k = 0; k < steps; ++k) {
                const Coord2D p = PointOnSegment(a, b, bulge, static_cast<double>(k) / steps);
                outline.emplace_back(p.x, p.y);
            }
        }
        MeasureOutline(outline, result);
        result.kept = outline;
        result.ok = true;
    }

    // Needs a non-empty outline, or the means divide by zero; Measure ensures that by refusing
    // fewer than two kept points.
    void MeasureOutline(const Polygon& outline, Result& result) const
    {
        std::vector<cv::Point2f> truthContour;
        for (const cv::Point2d& p : scene.truth)
            truthContour.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        // Signed distances (outside the part positive, so into a hole)
        // sampled every 0.02 units along the outline.
        const double outward = scene.truthIsHole ? 1 : -1;
        double sum = 0, signedSum = 0, worst = 0;
        long samples = 0;
        for (size_t i = 0; i < outline.size(); ++i) {
            const cv::Point2d a = outline[i], b = outline[(i + 1) % outline.size()];
            const int steps = std::max(1, static_cast<int>(cv::norm(b - a) / 0.02));
            for (int k = 0; k < steps; ++k) {
                const cv::Point2d q = a + (b - a) * (static_cast<double>(k) / steps);
                // pointPolygonTest is positive inside the contour. A point 0.05 units outside a
                // part gives -0.05, turned into +0.05, or 0.5 px at 10 pixels per unit.
                const double d = outward * cv::pointPolygonTest(truthContour, cv::Point2f(q), true);
                sum += std::fabs(d);
                signedSum += d;
                worst = std::max(worst, std::fabs(d));
                ++samples;
            }
        }
        // Pixels here follow the true scale, so an error in the calibrated one does not distort
        // the figures.
        const double px = truth.pixelsPerUnit;
        result.maxError = worst * px;
        result.meanError = sum / samples * px;
        result.signedMean = signedSum / samples * px;
        std::vector<cv::Point2f> traced;
        for (const cv::Point2d& p : outline)
            traced.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        // contourArea ignores direction by default, so it does not matter which way round the edge
        // was traced.
        result.areaError = (cv::contourArea(traced) / cv::contourArea(truthContour) - 1) * 100;
        const cv::Moments kept = cv::moments(traced), truthMoments = cv::moments(truthContour);
        result.centreError = cv::norm(cv::Point2d(kept.m10 / kept.m00 - truthMoments.m10 / truthMoments.m00,
                                                  kept.m01 / kept.m00 - truthMoments.m01 / truthMoments.m00)) *
                             px;
    }

    // Called while clock is being initialised, so world must be declared before clock: members are
    // initialised in that order, and world has to be constructed before it is assigned.
    static SimClock* NewWorld(std::unique_ptr<SimClock>& world)
    {
        world = std::make_unique<SimClock>(true);
        return world.get();
    }

    const Scene& scene;
    Truth truth;
    const int traceBrightness;
    std::unique_ptr<SimClock> world; // none on the real clock
    Clock& clock;
    std::unique_ptr<SimMachine> machine;
    std::unique_ptr<VirtualCameraRig> rig;
    Events events;
    std::atomic<VideoThread*> backReference{nullptr};
    VideoThread* thread = nullptr;
    // The driver's state, touched only on the world's thread until finished.
    Phase phase = Phase::ToMark;
    long long phaseStart = 0;
    long long startMs = 0;
    long long limitMs = 0;
    size_t seenResults = 0;
    std::string failure;
    std::atomic<bool> finished{false};
};



} // namespace

Result Run(const Scene& scene, const Truth& truth, unsigned seed, int brightness, bool realTime,
           double limitSeconds)
{
    return HeadlessRun(scene, truth, seed, brightness, realTime).Run(limitSeconds);
}

} // namespace accuracy
