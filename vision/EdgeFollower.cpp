#include "vision/EdgeFollower.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <wx/intl.h>

#include "util/LogQueue.h"
#include "geometry/PointData.h"
#include "vision/CameraCalibration.h"
#include "vision/EdgeProfile.h"
#include "vision/SubPixelEdge.h"

namespace {

constexpr float RAY_ANGLE_STEP = 0.15707964f; // 2 pi / 40 in single precision
constexpr double TWO_PI = 2 * M_PI;
// How far from a point of the boundary walk the edge's profile and its
// sub-pixel location look, with a little to spare.
constexpr int LOOK_MARGIN = static_cast<int>(PROFILE_REACH) + 12;
const int STEP_X[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int STEP_Y[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int Wrap8(int code)
{
    return ((code % 8) + 8) % 8;
}

} // namespace

void EdgeFollower::Start(const cv::Mat& frame, PointData* outlineData, Machine* link, CameraCalibration* record)
{
    started = false;
    settled = -1;
    edgeFound = false;
    ImageProcessor::Start(frame, outlineData, link, record);
    for (int j = 0; j < RAYS; ++j) {
        const float angle = static_cast<float>(j) * RAY_ANGLE_STEP;
        const float sine = std::sin(angle), cosine = std::cos(angle);
        rayDirection[j][0] = sine;
        rayDirection[j][1] = cosine;
        for (int k = 0; k < RAY_SAMPLES; ++k)
            rayOffsets[j][k] = static_cast<int>(k * cosine) * width + static_cast<int>(k * sine);
    }
}

void EdgeFollower::SetMachinePosition(const Coord2D& position, bool running)
{
    ImageProcessor::SetMachinePosition(position, running);
    ClampTarget();
}

void EdgeFollower::ClampTarget()
{
    // Keeps the point far enough from the borders for whole rays: in a frame 640 wide centreX is
    // 320, and x = 280 is pulled back to 269. In a picture of 100 pixels or less the limits cross
    // and the later tests win.
    if (target.x >= centreX - 50)
        target.x = centreX - 51;
    if (target.y >= centreY - 50)
        target.y = centreY - 51;
    if (target.x <= 50 - centreX)
        target.x = 51 - centreX;
    if (target.y <= 50 - centreY)
        target.y = 51 - centreY;
}

void EdgeFollower::CastRays(const cv::Mat& mask)
{
    const int x0 = centreX + origin.x, y0 = centreY + origin.y;
    if (mask.cols != width || mask.rows != height || x0 < 0 || y0 < 0 || x0 >= width || y0 >= height) {
        std::fill(std::begin(rayRuns), std::end(rayRuns), 0); // nothing to see from here
        return;
    }
    NeedRegion(cv::Rect(x0 - RAY_SAMPLES, y0 - RAY_SAMPLES, 2 * RAY_SAMPLES + 1, 2 * RAY_SAMPLES + 1));
    const uchar* base = mask.ptr<uchar>(y0) + x0;
    const uchar first = base[0];
    // Far from the borders every sample lies in the frame; near them (a
    // small picture) a ray ends where the frame does.
    const bool inside = x0 >= RAY_SAMPLES && y0 >= RAY_SAMPLES && x0 < width - RAY_SAMPLES &&
                        y0 < height - RAY_SAMPLES;
    for (int j = 0; j < RAYS; ++j) {
        int run = RAY_SAMPLES - 1;
        for (int k = 1; k < RAY_SAMPLES; ++k) {
            if (!inside) {
                const int x = x0 + static_cast<int>(k * rayDirection[j][0]);
                const int y = y0 + static_cast<int>(k * rayDirection[j][1]);
                if (x < 0 || y < 0 || x >= width || y >= height) {
                    run = k - 1;
                    break;
                }
            }
            if (base[rayOffsets[j][k]] != first) {
                run = k;
                break;
            }
        }
        rayRuns[j] = first != 0 ? run : -run;
    }
}

bool EdgeFollower::EstimateDirection(float& bearing) const
{
    // The rays' lengths summed as vectors point along the part's side. At a
    // sharp tip only the few rays into the tip are short, so the sum is
    // small, yet its direction holds: it is kept whole, not rounded to a
    // mean in whole pixels. Rays all alike sum to nothing but rounding.
    double sumX = 0, sumY = 0;
    for (int j = 0; j < RAYS; ++j) {
        const double length = std::abs(rayRuns[j]);
        sumX += rayDirection[j][0] * length;
        sumY += rayDirection[j][1] * length;
    }
    if (std::hypot(sumX, sumY) < 0.5)
        return false;
    bearing = static_cast<float>(std::atan2(sumX, -sumY));
    return true;
}

bool EdgeFollower::LocateEdge(const cv::Mat& mask)
{
    for (int moves = 0;;) {
        origin.x = static_cast<int>(target.x);
        origin.y = static_cast<int>(target.y);
        CastRays(mask);
        float bearing = 0;
        if (!EstimateDirection(bearing))
            return false;
        double a = bearing;
        if (a < 0)
            a += TWO_PI;
        const int c = static_cast<int>(a * 6.366197723675814);

        // The shortest ray, ties going to the first in the order below.
        // That order leaves some rays out, so every ray is weighed after it:
        // at a tip the short ray across it may be one of them, and unseen
        // the point stepped to and fro off the edge until it gave up.
        int best = 1000, bestRay = 0;
        auto weigh = [&](int ray) {
            if (std::abs(rayRuns[ray]) < best) {
                best = std::abs(rayRuns[ray]);
                bestRay = ray;
            }
        };
        for (int n = 0; n < 20; ++n) {
            weigh((c + n) % RAYS);
            weigh(((n - c) % RAYS + RAYS) % RAYS);
        }
        for (int ray = 0; ray < RAYS; ++ray)
            weigh(ray);
        double edge = rayRuns[bestRay] < 0 ? a + M_PI / 2 : a - M_PI / 2;
        while (edge < 0)
            edge += TWO_PI;
        while (edge > TWO_PI)
            edge -= TWO_PI;
        direction = static_cast<float>(edge);

        const bool onBackground = rayRuns[bestRay] > 0;
        const int e = best + (onBackground ? 2 : 0);
        if (e <= 2)
            return true;
        target.x += (e - 2) * rayDirection[bestRay][0];
        target.y += (e - 2) * rayDirection[bestRay][1];
        ClampTarget();
        if (++moves >= 4)
            return false;
    }
}

bool EdgeFollower::SeekNearestBoundary(const cv::Mat& mask)
{
    if (mask.cols != width || mask.rows != height)
        return false;
    NeedWholePicture();
    cv::Mat boundary;
    cv::morphologyEx(mask, boundary, cv::MORPH_GRADIENT, cv::Mat());
    std::vector<cv::Point> points;
    cv::findNonZero(boundary, points);
    const double x0 = centreX + target.x, y0 = centreY + target.y;
    double best = INFINITY;
    for (const cv::Point& p : points) {
        const double d = (p.x - x0) * (p.x - x0) + (p.y - y0) * (p.y - y0);
        if (d < best) {
            best = d;
            target = Coord2D(p.x - centreX, p.y - centreY);
        }
    }
    ClampTarget();
    return best < INFINITY;
}

int EdgeFollower::StopTracking()
{
    // Winding down takes two calls: the first, while tracking, stops the machine and reports the
    // loss but leaves started as it is. A later one clears the outline state, so that recording
    // has to settle again.
    if (tracking) {
        tracking = false;
        CommandVelocity(Coord2D(0, 0));
        return JOB_EDGE_LOST;
    }
    started = false;
    settled = -1;
    return JOB_CONTINUE;
}

bool EdgeFollower::Settled(const Coord2D& here)
{
    // The first stretch, while the servo steers onto the edge, is traced
    // again settled at the end: the outline starts, and so closes, after it.
    if (settled < 0) {
        settled = 0;
        walkedCount = 0;
    } else
        settled += settleLast.Distance(here);
    settleLast = here;
    return settled * calibration->GetScale() >= SETTLE_PX;
}

bool EdgeFollower::TraceBoundary(const cv::Mat& mask, int feedRate, const char*& failure)
{
    // The rays' direction is right almost everywhere; at a sharp tip or in a
    // notch, where their mean points elsewhere, the nearest heading that
    // steps onto the boundary. Whichever it is, the walk keeps the part on
    // its left, so it goes round the part the same way.
    const int estimated = static_cast<int>(direction / M_PI * 4 + 0.5);
    const char* first = nullptr;
    for (const int change : {0, 1, -1, 2, -2, 3, -3, 4}) {
        if (TraceBoundaryHeading(mask, feedRate, estimated + change, failure))
            return true;
        if (first == nullptr)
            first = failure;
    }
    failure = first;
    return false;
}

bool EdgeFollower::TraceBoundaryHeading(const cv::Mat& mask, int feedRate, int d, const char*& failure)
{
    traceCount = 0;
    stepOnCount = 0;
    int x = centreX + static_cast<int>(target.x);
    int y = centreY + static_cast<int>(target.y);
    const int limit = std::min(4 * feedRate, TRACE_SIZE);
    // The walk goes at most limit steps of a pixel from where it starts.
    const int reach = std::max(limit, 1) + LOOK_MARGIN;
    NeedRegion(cv::Rect(x - reach, y - reach, 2 * reach + 1, 2 * reach + 1));
    // Outside the frame (only a very small picture gets there) is no part.
    auto isPart = [&mask](int px, int py) {
        return px >= 0 && py >= 0 && px < mask.cols && py < mask.rows && mask.at<uchar>(py, px) == 0;
    };
    auto record = [&](int px, int py) {
        trace[traceCount].x = px - centreX;
        trace[traceCount].y = py - centreY;
        ++traceCount;
    };

    if (!isPart(x, y)) {
        const int left = Wrap8(d - 2);
        if (!isPart(x + STEP_X[left], y + STEP_Y[left])) {
            failure = "Unable to find edge";
            return false;
        }
        x += STEP_X[left];
        y += STEP_Y[left];
    }
    for (int steps = 0;; ++steps) {
        const int right = Wrap8(d + 2);
        if (!isPart(x + STEP_X[right], y + STEP_Y[right]))
            break;
        if (steps == 2) {
            failure = "Unable to trace edge";
            return false;
        }
        record(x, y);
        ++stepOnCount;
        x += STEP_X[right];
        y += STEP_Y[right];
    }
    while (x > 2 && x < width - 2 && y > 2 && y < height - 2 && traceCount < limit) {
        record(x, y);
        int turn = 2;
        for (; turn >= -2; --turn) {
            const int code = Wrap8(d + turn);
            if (isPart(x + STEP_X[code], y + STEP_Y[code]))
                break;
        }
        if (turn < -2)
            break; // a dead end
        const int code = Wrap8(d + turn);
        x += STEP_X[code];
        y += STEP_Y[code];
        d += turn;
    }
    if (traceCount < TRACE_SIZE)
        trace[traceCount].x = TRACE_END;
    return true;
}

float EdgeFollower::LookAheadFactor() const
{
    const int n = traceCount - 1;
    if (n < 20)
        return 1.0f;
    const Point& t0 = trace[0];
    const Point& t10 = trace[10];
    const Point& tn = trace[n];
    const float b1 = std::atan2(static_cast<float>(t0.x - t10.x), static_cast<float>(t0.y - t10.y));
    const float b2 = std::atan2(static_cast<float>(t10.x - tn.x), static_cast<float>(t10.y - tn.y));
    float turn = b1 - b2;
    while (turn <= -static_cast<float>(M_PI))
        turn += static_cast<float>(TWO_PI);
    while (turn > static_cast<float>(M_PI))
        turn -= static_cast<float>(TWO_PI);
    // A turn of 0.25 rad still gives 1, 0.5 gives 0.75, and a right angle gives 0.36, raised to
    // 0.4.
    const float f = 1.5f / (std::fabs(2 * turn) + 1);
    return std::clamp(f, 0.4f, 1.0f);
}

bool EdgeFollower::ClosesOnStart(double distance)
{
    const double change = distance - lastDistance;
    // Away from the start means as far as the rays reach, or, on a part too
    // small for that, a third of the way round what has been traced so far
    // (a circle's far side is 1/pi of the half lap away); never less than a
    // wobble.
    const double scale = calibration->GetScale();
    const double awayPx = std::min<double>(RAY_SAMPLES, std::max(MIN_AWAY_PX, travelled * scale / M_PI));
    if (distance > awayPx / scale)
        leftStart = true;
    // The distance was falling and rises again close to the start. Measured
    // against the larger of the rise and the last fall, so a closest approach
    // that falls between two frames still closes; within a few pixels of the
    // start in any case, so a trace that slows to a crawl as it comes back
    // does not miss it and go round again; never further than a part's
    // narrow feature is wide, so coming out of a slot beside the start does
    // not close either; and nearer than counts as away, so a late frame's
    // jump just after leaving the start does not.
    const double near = std::clamp(10 * std::max(change, -lastChange), CLOSE_PX / scale, NEAR_PX / scale);
    const bool closes = leftStart && change > 0 && lastChange < 0 && distance < near && distance <= awayPx / scale;
    lastDistance = distance;
    lastChange = change;
    return closes;
}

bool EdgeFollower::HeadsAsAtStart(const Coord2D& here)
{
    const double reach = HEADING_PX / calibration->GetScale();
    recent[recentCount % RECENT] = here;
    ++recentCount;
    if (startHeading.x == 0 && startHeading.y == 0) {
        if (startPoint.Distance(here) >= reach)
            startHeading = here - startPoint;
        return false; // not yet away from the start at all
    }
    // The latest of the recent positions a heading's length back.
    for (int k = 1; k < std::min(recentCount, RECENT); ++k) {
        const Coord2D& back = recent[(recentCount - 1 - k) % RECENT];
        if (back.Distance(here) >= reach) {
            const Coord2D heading = here - back;
            return heading.x * startHeading.x + heading.y * startHeading.y > 0;
        }
    }
    return true; // crawling: nothing to tell the edges apart by
}

int EdgeFollower::Process(const cv::Mat& mask, int feedRate, bool running, int servoGain)
{
    trace[0].x = TRACE_END;
    traceCount = 0;
    // Until the run has found its edge, the edge sought is the one nearest
    // the picture's centre: the tracked point moved with whatever motion the
    // picture still showed from the move before, and may have left the edge
    // by more than the rays reach.
    // A run of another mode since (a survey's measurements between its
    // traces) left this job's frames unseen: a run of a new motion epoch
    // starts afresh too.
    if (runEpoch != seenEpoch) {
        started = false;
        settled = -1;
        tracking = false;
        edgeFound = false;
        seenEpoch = runEpoch;
    }
    if (!running)
        edgeFound = false;
    if (running && !edgeFound)
        target = Coord2D(0, 0);
    // An edge that left the rays' reach (the machine ran on past a sharp tip,
    // say) is sought again where the picture still shows it nearest.
    if (!LocateEdge(mask) && !(tracking && SeekNearestBoundary(mask) && LocateEdge(mask))) {
        if (tracking)
            QueueLogText(_("Lost track of edge"));
        return StopTracking();
    }
    const char* failure = nullptr;
    if (!TraceBoundary(mask, feedRate, failure)) {
        QueueLogText(failure);
        return StopTracking();
    }

    edgeFound = edgeFound || running;
    const float f = LookAheadFactor();
    const int n = traceCount - 1;
    if (n < 1 || !running) {
        StopTracking();
        return JOB_CONTINUE;
    }
    const int lookAhead = static_cast<int>(static_cast<float>(n) * f);
    const int advance = lookAhead / 12;
    target = Coord2D(trace[advance].x, trace[advance].y);

    const Coord2D velocity(trace[lookAhead].x * 3.0 * servoGain, trace[lookAhead].y * (-3.0 * servoGain));
    if (std::fabs(velocity.x) > 0.1 || std::fabs(velocity.y) > 0.1) {
        CommandVelocity(velocity);
        tracking = true;
    } else if (tracking) {
        tracking = false;
        CommandVelocity(Coord2D(0, 0));
    }

    const Coord2D here = ImageToMachine(target);
    if (!started && !Settled(here)) {
        // The edge walked while settling lies behind the outline's first
        // points: their curvature looks back along it.
        for (int i = stepOnCount; i <= advance; ++i)
            RememberWalked(i);
        return JOB_CONTINUE;
    }
    if (!started) {
        started = true;
        outline->Reset();
        startPoint = here;
        lastHere = here;
        travelled = 0;
        startHeading = Coord2D(0, 0);
        twoStepsSeen = 0;
        recentCount = 0;
        lastDistance = -1.0e17;
        lastChange = 0;
        leftStart = false;
    } else {
        travelled += lastHere.Distance(here);
        lastHere = here;
        const bool heading = HeadsAsAtStart(here);
        if (ClosesOnStart(startPoint.Distance(here)) && heading) {
            StopTracking();
            outline->closed = true;
            return JOB_OUTLINE_CLOSED;
        }
    }
    // The servo steered on the mask; the outline gets the edge itself, and
    // only from the boundary: the steps onto it from a tracked point inside
    // the part lie up to two pixels in, and the edge's sub-pixel search,
    // across a walk that runs into the boundary there, cannot find it.
    for (int i = stepOnCount; i <= advance; ++i) {
        outline->Append(ImageToMachine(EdgePoint(i)));
        RememberWalked(i);
    }
    LookForTwoSteps(mask, advance);
    return JOB_CONTINUE;
}

void EdgeFollower::RememberWalked(int i)
{
    walked[walkedCount % WALKED] = ImageToMachine(Coord2D(trace[i].x, trace[i].y));
    ++walkedCount;
}

void EdgeFollower::LookForTwoSteps(const cv::Mat& mask, int i)
{
    if (twoStepsSeen >= TWO_STEPS_TO_TELL || greyPicture.empty() || traceCount < 3)
        return;
    const int last = traceCount - 1;
    const Point &a = trace[std::max(0, i - 3)], &b = trace[std::min(last, i + 3)];
    const Coord2D normal(-(b.y - a.y), b.x - a.x);
    const Coord2D at(trace[i].x + centreX, trace[i].y + centreY);
    if (CountEdgeSteps(greyPicture, mask, at, normal) != EdgeSteps::TWO || ++twoStepsSeen < TWO_STEPS_TO_TELL)
        return;
    const Coord2D where = ImageToMachine(Coord2D(trace[i].x, trace[i].y));
    QueueLogText(wxString::Format(_("The edge shows two steps near %.2f, %.2f (a shadow or a bright rim): the "
                                    "outline may lie off the edge there; light the part evenly or from below"),
                                  where.x, where.y));
}

double EdgeFollower::CurvatureAt(int i) const
{
    const int last = traceCount - 1;
    auto at = [this](int k) { return TracePixel(k); };
    const Coord2D here = at(i), ahead = at(std::min(last, i + CURVE_STEPS));
    Coord2D behind = at(std::max(stepOnCount, i - CURVE_STEPS));
    // This frame's trace starts at the tracked point: the stretch behind
    // its first points is where the outline has just been, seen again in
    // this frame, so the curvature is taken across the point, not to one
    // side of it (on a small round hole that side alone bends the edge's
    // place by a tenth of a pixel).
    // As far behind along the edge as the trace goes ahead: along it, not
    // across, so that round a narrow part's tip the stretch is the tip's.
    double wanted = 0;
    for (int k = i; k < std::min(last, i + CURVE_STEPS); ++k)
        wanted += at(k).Distance(at(k + 1));
    if (i - CURVE_STEPS < stepOnCount && wanted > 0)
        behind = BackAlongEdge(i, wanted, behind);
    return CurvatureThrough(behind, here, ahead);
}

Coord2D EdgeFollower::BackAlongEdge(int i, double wanted, const Coord2D& otherwise) const
{
    // The walked boundary holds this frame's points before i that the
    // outline has taken, and the frames' before them. A frame's trace starts
    // near where the last one's points ended, a pixel or two either way: the
    // walk back starts from the walked point nearest, not from the newest,
    // which may lie ahead.
    const int oldest = std::max(0, walkedCount - WALKED);
    const Coord2D here = TracePixel(i);
    int nearest = walkedCount - 1;
    double nearestDistance = INFINITY;
    for (int k = walkedCount - 1; k >= oldest; --k) {
        const double d = (MachineToImage(walked[k % WALKED]) + Coord2D(centreX, centreY)).Distance(here);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = k;
        }
    }
    double along = 0;
    Coord2D previous = here;
    for (int k = nearest; k >= oldest; --k) {
        const Coord2D seen = MachineToImage(walked[k % WALKED]) + Coord2D(centreX, centreY);
        along += seen.Distance(previous);
        previous = seen;
        if (along >= wanted)
            return seen;
    }
    return otherwise;
}

Coord2D EdgeFollower::EdgePoint(int i) const
{
    const Coord2D pixel(trace[i].x, trace[i].y);
    const int last = traceCount - 1;
    if (greyPicture.empty() || last < 2)
        return pixel;
    auto at = [this](int k) { return TracePixel(k); };
    Coord2D located = at(i);
    const double curvature = CurvatureAt(i);
    // The edge's direction across the point: behind it, where this frame's
    // trace does not reach back far enough, along the walked boundary.
    const Coord2D ahead = at(std::min(last, i + 3));
    const Coord2D behind = i - 3 >= stepOnCount ? at(i - 3)
                                                : BackAlongEdge(i, at(i).Distance(ahead), at(stepOnCount));
    if (!LocateBoundaryEdge(greyPicture, greyBlurKernel, behind, located, ahead, curvature))
        return pixel;
    return Coord2D(located.x - centreX, located.y - centreY);
}

void EdgeFollower::DrawOverlay(cv::Mat& display)
{
    const cv::Point at(centreX + static_cast<int>(target.x), centreY + static_cast<int>(target.y));
    cv::circle(display, at, 10, cv::Scalar(0, 0, 255), 1, cv::LINE_8);
    cv::circle(display, at, 50, cv::Scalar(0, 0, 255), 1, cv::LINE_8);
}

void EdgeFollower::DrawLines(cv::Mat& display)
{
    const cv::Point at(centreX + static_cast<int>(target.x), centreY + static_cast<int>(target.y));
    // direction counts clockwise from up, hence the sine for x and the negative cosine for y.
    const cv::Point towards(at.x + static_cast<int>(60 * std::sin(direction)),
                            at.y + static_cast<int>(-60 * std::cos(direction)));
    cv::line(display, at, towards, cv::Scalar(255, 255, 255), 2, cv::LINE_8);
    for (int i = 0; i < TRACE_SIZE && trace[i].x != TRACE_END; ++i) {
        const int column = centreX + trace[i].x, row = centreY + trace[i].y;
        if (column >= 2 && column <= width - 2 && row >= 2 && row <= height - 2)
            display.at<cv::Vec3b>(row, column) = cv::Vec3b(255, 127, 0);
    }
}
