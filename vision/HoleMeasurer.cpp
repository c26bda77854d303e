/*
 * Measures the boundary of a hole from several pictures taken at rest, either the one under the
 * camera or, in a survey, those found over the whole part. SetMachinePosition counts the frames
 * the machine has stood still, AtRest turns that into permission to use a picture, and MeasureHere
 * finds the hole, centres it and sums edge positions until FinishMeasurement writes the outline. A
 * survey goes through the same steps: ProcessSurvey visits the planned stops, gathers items with
 * Scan, then measures each hole or hands it over for tracing. Survey requests arrive through
 * locked copies and atomic flags, which Process picks up on a later frame.
 */
#include "vision/HoleMeasurer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <wx/intl.h>

#include "geometry/PartContours.h"
#include "geometry/PointData.h"
#include "machine/Machine.h"
#include "util/LogQueue.h"
#include "vision/CameraCalibration.h"
#include "vision/HoleSurveyPlan.h"
#include "vision/SubPixelEdge.h"

namespace {

// A machine that has not reached a move's end after this many frames (ten
// seconds at 30 a second) is not coming to rest there.
constexpr int MOVE_FRAMES = 300;
// Where a move has arrived, in machine units.
constexpr double ARRIVED = 1e-3;
// A region counts as lying in the part when this share of it does.
constexpr double INSIDE_SHARE = 0.9;

// Sums the cross products of neighbouring points, the last paired with the first. The sign gives
// the direction: (0,0), (1,0), (1,1), (0,1) yields +2, anticlockwise with y upwards, and the
// reverse order yields -2. An empty list gives 0.
double SignedTwiceArea(const std::vector<Coord2D>& points)
{
    double twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Coord2D& a = points[i];
        const Coord2D& b = points[(i + 1) % points.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice;
}

} // namespace

// The base class goes first, as it takes the outline, machine and calibration used later. Restart
// leaves the move state alone, so that is cleared here as well.
void HoleMeasurer::Start(const cv::Mat& frame, PointData* outlineData, Machine* link, CameraCalibration* record)
{
    ImageProcessor::Start(frame, outlineData, link, record);
    Restart();
    moves = 0;
    awaiting = false;
}

// Drops the gathered measurement only. The count of centring moves and the awaited move must
// survive, because MeasureHere calls this on every waiting frame: clearing them here would lift
// the limit on centring and forget the move under way.
void HoleMeasurer::Restart()
{
    step = Step::Find;
    edge.clear();
    sums.clear();
    counts.clear();
    framesMeasured = 0;
}

void HoleMeasurer::SetMachinePosition(const Coord2D& position, bool running)
{
    // Frames count as still once the position they were taken at stays.
    if (hasLastPosition && position.Distance(lastPosition) < 1e-9)
        ++stillFrames;
    else
        stillFrames = 0;
    lastPosition = position;
    hasLastPosition = true;
    ImageProcessor::SetMachinePosition(position, running);
}

// Background is nonzero in the mask and the part is 0. The region is filled in only on success,
// and the reason only on failure.
bool HoleMeasurer::FindHole(const cv::Mat& mask, Region& region, std::string& why) const
{
    if (mask.empty() || mask.cols != width || mask.rows != height) {
        why = _("There is no picture to measure a hole in").utf8_string();
        return false;
    }
    if (mask.at<uchar>(centreY, centreX) == 0) {
        why = _("There is no hole under the picture's centre: bring the camera over the hole").utf8_string();
        return false;
    }
    // The background region the centre lies in; enclosed by the part, it
    // keeps clear of the picture's borders.
    cv::Mat filled = mask.clone();
    cv::Rect box;
    // Marks the centre's background region with 128, apart from the rest of the background. With 4
    // neighbours the fill cannot slip through a diagonal gap in a thin wall of the part; the box
    // it returns shows whether the region reaches the margin.
    cv::floodFill(filled, cv::Point(centreX, centreY), cv::Scalar(128), &box, cv::Scalar(), cv::Scalar(), 4);
    if (box.x < MARGIN_PX || box.y < MARGIN_PX || box.x + box.width > width - MARGIN_PX ||
        box.y + box.height > height - MARGIN_PX) {
        why = _("The hole under the camera does not fit in the picture: trace its edge instead").utf8_string();
        return false;
    }
    const cv::Mat inside = filled == 128;
    std::vector<std::vector<cv::Point>> contours;
    // Every border pixel is kept, since MeasureHere takes neighbours by their index along the
    // contour. Only the outer border is returned, so an island of the part inside the hole adds no
    // edge.
    cv::findContours(inside, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const auto largest = std::max_element(contours.begin(), contours.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (largest == contours.end() || largest->size() < 16) {
        why = _("The hole under the camera is too small to measure").utf8_string();
        return false;
    }
    // As a binary image each pixel weighs 1, so m00 is the region's pixel count, and the middle is
    // its centroid. The region holds at least the centre pixel, which keeps the division from
    // zero.
    const cv::Moments m = cv::moments(inside, true);
    region.edge = *largest;
    region.middle = Coord2D(m.m10 / m.m00, m.m01 / m.m00);
    return true;
}

bool HoleMeasurer::GoTo(const Coord2D& at)
{
    const Coord3D target(static_cast<float>(at.x), static_cast<float>(at.y), AXIS_UNSET);
    if (!machine->CommandMove(target, AXIS_UNSET, runEpoch))
        return false;
    // Arrival is judged against the target as rounded to float, the one actually commanded. Near
    // 40000 floats lie about 0.004 apart, so the unrounded value could stay further off than
    // ARRIVED for good.
    moveEnd = Coord2D(target.x, target.y);
    awaiting = true;
    awaitedFrames = 0;
    return true;
}

// TimedOut comes only from a move begun by GoTo, on the 301st frame that finds it unfinished. It
// also ends the wait, so the next call judges by stillness alone.
HoleMeasurer::Rest HoleMeasurer::AtRest()
{
    // Only pictures taken at rest count: after a move has arrived, and once
    // the frames show the machine where it stays.
    if (awaiting) {
        const Coord3D at = machine->GetPosition();
        if (Coord2D(at.x, at.y).Distance(moveEnd) > ARRIVED || machine->IsMoving()) {
            if (++awaitedFrames > MOVE_FRAMES) {
                awaiting = false;
                return Rest::TimedOut;
            }
            return Rest::Waiting;
        }
        awaiting = false;
        // Frames counted before arrival may belong to another place, so the count begins again
        // here.
        stillFrames = 0;
    }
    return machine->IsMoving() || stillFrames < STILL_FRAMES ? Rest::Waiting : Rest::Ready;
}

int HoleMeasurer::Fail(const std::string& why)
{
    QueueLogText(wxString::FromUTF8(why));
    Restart();
    return JOB_HOLE_NOT_MEASURED;
}

int HoleMeasurer::Process(const cv::Mat& mask, int, bool running, int)
{
    // Stopping discards the measurement and the move, but a survey keeps its place unless it was
    // cancelled. With goingThere cleared, it orders the move to its current stop or hole again
    // when the job runs on.
    if (!running) {
        Restart();
        moves = 0;
        awaiting = false;
        goingThere = false;
        if (cancelSurvey.exchange(false))
            EndSurvey();
        return JOB_CONTINUE;
    }
    if (surveyPending.load() && !surveying.load())
        TakeSurvey();
    if (surveying.load())
        return ProcessSurvey(mask);
    std::string why;
    const int code = MeasureHere(mask, why);
    if (code == JOB_HOLE_NOT_MEASURED)
        return Fail(why);
    if (code == JOB_OUTLINE_CLOSED)
        QueueLogText(wxString::Format(_("Hole measured from %d pictures at rest"), FRAMES));
    return code;
}

// Called once a frame until it returns something other than JOB_CONTINUE. The reason goes back to
// the caller instead of the log, because a survey adds the hole's position to it.
int HoleMeasurer::MeasureHere(const cv::Mat& mask, std::string& why)
{
    const Rest rest = AtRest();
    if (rest == Rest::TimedOut) {
        why = _("The machine did not come to rest over the hole").utf8_string();
        Restart();
        return JOB_HOLE_NOT_MEASURED;
    }
    if (rest == Rest::Waiting) {
        Restart(); // a picture from before the machine stopped is blurred or elsewhere
        return JOB_CONTINUE;
    }

    if (step == Step::Find) {
        Region region;
        if (!FindHole(mask, region, why)) {
            Restart();
            return JOB_HOLE_NOT_MEASURED;
        }
        const Coord2D offset(region.middle.x - centreX, region.middle.y - centreY);
        // After CENTRING_MOVES corrections the hole is measured where it lies, so an offset that
        // never settles cannot keep the machine moving. The step stays at Find, and the hole is
        // looked for anew once the move has come to rest.
        if (offset.Length() > CENTRED_PX && moves < CENTRING_MOVES) {
            // The picture is sharpest and truest at its centre.
            ++moves;
            if (!GoTo(ImageToMachine(offset))) {
                why = _("Move failed").utf8_string();
                return JOB_HOLE_NOT_MEASURED;
            }
            return JOB_CONTINUE;
        }
        // The contour of this first frame is kept for all the frames, so index i means the same
        // boundary pixel in each sum. The code then goes on to measure in this same frame, which
        // counts as the first.
        edge = region.edge;
        sums.assign(edge.size(), Coord2D(0, 0));
        counts.assign(edge.size(), 0);
        framesMeasured = 0;
        step = Step::Measuring;
    }

    // Every edge pixel located in this frame's grey picture.
    const int n = static_cast<int>(edge.size());
    // Wraps the index round the closed contour, also below zero: with 100 pixels, -3 gives 97 and
    // 103 gives 3.
    auto at = [this, n](int k) {
        const cv::Point& p = edge[static_cast<size_t>(((k % n) + n) % n)];
        return Coord2D(p.x, p.y);
    };
    // Pixels 3 to either side go in as neighbours, and those 8 away give the curvature. A pixel
    // that cannot be located adds neither to its sum nor to its count, so a failure does not pull
    // the mean.
    for (int i = 0; i < n; ++i) {
        Coord2D located = at(i);
        if (!greyPicture.empty() &&
            LocateBoundaryEdge(greyPicture, greyBlurKernel, at(i - 3), located, at(i + 3),
                               CurvatureThrough(at(i - 8), at(i), at(i + 8)))) {
            sums[static_cast<size_t>(i)] = sums[static_cast<size_t>(i)] + located;
            ++counts[static_cast<size_t>(i)];
        }
    }
    if (++framesMeasured < FRAMES)
        return JOB_CONTINUE;
    return FinishMeasurement(why);
}

int HoleMeasurer::FinishMeasurement(std::string& why)
{
    const int n = static_cast<int>(edge.size());
    std::vector<Coord2D> points;
    for (int i = 0; i < n; ++i) {
        const int c = counts[static_cast<size_t>(i)];
        // A pixel must have been located in at least half the frames: of 10, 5 will do and 4 will
        // not. This also keeps a count of zero from the division below.
        if (2 * c < FRAMES)
            continue; // too faint here to tell
        const Coord2D mean(sums[static_cast<size_t>(i)].x / c, sums[static_cast<size_t>(i)].y / c);
        points.push_back(ImageToMachine(Coord2D(mean.x - centreX, mean.y - centreY)));
    }
    // Clears the edge and its counts, so it has to follow the loop; n still holds the contour's
    // length for the test below.
    Restart();
    moves = 0;
    // At least half the contour, and never fewer than 16 points, must be left: 50 of 100, but 16
    // of 20. The outline is reset only after this test, so a failed measurement leaves the earlier
    // one as it was.
    if (static_cast<int>(points.size()) < std::max(16, n / 2)) {
        why = _("The hole's edge is too faint to measure: light it from below or set Brightness").utf8_string();
        return JOB_HOLE_NOT_MEASURED;
    }
    // A hole keeps the part outside it: clockwise on the machine.
    if (SignedTwiceArea(points) > 0)
        std::reverse(points.begin(), points.end());
    outline->Reset();
    for (const Coord2D& p : points)
        outline->Append(p);
    outline->closed = true;
    return JOB_OUTLINE_CLOSED;
}

// Only leaves the request for Process to take. A second call before then replaces the first, and
// an earlier cancel is withdrawn. The pending flag is set last, when the data is complete.
void HoleMeasurer::SetSurvey(const std::vector<Coord2D>& partOutline,
                             const std::vector<std::vector<Coord2D>>& knownHoles, double smallestHole)
{
    std::lock_guard<std::mutex> guard(surveyLock);
    pendingPart = partOutline;
    pendingHoles = knownHoles;
    pendingSmallest = smallestHole;
    cancelSurvey.store(false);
    surveyPending.store(true);
}

void HoleMeasurer::TakeSurvey()
{
    {
        // The lock covers just the copying; the stops are planned afterwards from the job's own
        // copies, without holding up SetSurvey.
        std::lock_guard<std::mutex> guard(surveyLock);
        part = pendingPart;
        done = pendingHoles;
        smallest = pendingSmallest;
        surveyPending.store(false);
    }
    const double scale = calibration->GetScale();
    // The scale is in pixels per machine unit, so a picture 640 pixels wide at 20 pixels a unit
    // covers 32 units.
    stops = PlanSurveyStops(part, width / scale, height / scale);
    nextStop = 0;
    items.clear();
    nextItem = 0;
    goingThere = false;
    resumeAfterTrace = false;
    measured = 0;
    traced = 0;
    surveyStep = SurveyStep::Scan;
    surveyDone.store(0);
    surveyTotal.store(static_cast<int>(stops.size()));
    holesFound.store(0);
    surveying.store(true);
    QueueLogText(wxString::Format(_("Looking for holes from %d places over the part"), static_cast<int>(stops.size())));
}

void HoleMeasurer::EndSurvey()
{
    surveying.store(false);
    surveyPending.store(false);
    items.clear();
    stops.clear();
}

bool HoleMeasurer::InsideDone(const Coord2D& p) const
{
    return std::any_of(done.begin(), done.end(), [&p](const std::vector<Coord2D>& hole) {
        return InsidePolygon(hole, p);
    });
}

// Turns the background regions of one picture into survey items, in machine coordinates so that
// finds from different stops can be compared.
void HoleMeasurer::Scan(const cv::Mat& mask)
{
    const double scale = calibration->GetScale();
    const double depth = std::clamp(TRACE_START_UNITS * scale, 4.0, 20.0);
    // The area in pixels of a circle with the smallest diameter: 2 units at 10 pixels a unit gives
    // about 314.
    const double minArea = M_PI / 4 * smallest * scale * smallest * scale;
    auto toMachine = [this](const cv::Point2d& p) { return ImageToMachine(Coord2D(p.x - centreX, p.y - centreY)); };
    for (const SeenRegion& region : BackgroundRegions(mask, MARGIN_PX, minArea, depth)) {
        // In the part, not the table round it.
        int inside = 0;
        for (const cv::Point& p : region.samples)
            inside += InsidePolygon(part, toMachine(p));
        if (region.samples.empty() || inside < INSIDE_SHARE * region.samples.size())
            continue;
        Item item;
        // The diameter of a circle of the same area: 314 pixels at 10 pixels a unit gives about 2
        // units.
        item.across = 2 * std::sqrt(region.areaPx / M_PI) / scale;
        item.trace = !region.whole;
        if (item.trace && !region.hasTraceStart)
            continue;
        item.at = toMachine(item.trace ? cv::Point2d(region.traceStart) : region.middle);
        // Seen whole from an earlier stop already.
        const bool seen = std::any_of(items.begin(), items.end(), [&item](const Item& other) {
            // Two whole holes are one when their middles lie closer than a quarter of the larger
            // diameter, 2 units for a hole 8 across. Trace starts are not compared; several on one
            // large hole are sorted out by InsideDone once it has been traced.
            return !item.trace && !other.trace && other.at.Distance(item.at) < 0.25 * std::max(item.across, other.across);
        });
        if (seen || InsideDone(item.at))
            continue;
        items.push_back(item);
        if (!item.trace)
            holesFound.fetch_add(1);
    }
}

// Runs one step of the survey a frame: first every stop is visited and scanned, then every item.
// For each place goingThere separates ordering the move from waiting for its end.
int HoleMeasurer::ProcessSurvey(const cv::Mat& mask)
{
    if (cancelSurvey.exchange(false)) {
        EndSurvey();
        return JOB_SURVEY_DONE;
    }
    if (resumeAfterTrace) {
        // The trace handed over has ended: what it closed is done.
        resumeAfterTrace = false;
        // The trace writes to the same outline, so its result is read here on the first frame
        // back. An outline left open, or with fewer than 3 points, encloses nothing and is not
        // counted.
        if (outline->closed && outline->GetCount() > 2) {
            std::vector<Coord2D> hole;
            for (int i = 0; i < outline->GetCount(); ++i)
                hole.push_back(*outline->GetPoint(i));
            done.push_back(hole);
            ++traced;
        }
    }
    if (surveyStep == SurveyStep::Scan) {
        if (nextStop >= stops.size()) {
            // Holes that fit first: a large hole's trace start that lies in
            // a hole measured since is passed over.
            std::stable_sort(items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return !a.trace && b.trace; });
            surveyStep = SurveyStep::Holes;
            // The total grows once the items are known: 6 stops and 4 items make 10, and progress
            // goes on from 6.
            surveyTotal.store(static_cast<int>(stops.size() + items.size()));
            return JOB_CONTINUE;
        }
        if (!goingThere) {
            if (machine->IsMoving())
                return JOB_CONTINUE; // a machine still coasting takes no move
            if (!GoTo(stops[nextStop])) {
                QueueLogText(_("Move failed"));
                EndSurvey();
                return JOB_SURVEY_DONE;
            }
            goingThere = true;
            return JOB_CONTINUE;
        }
        const Rest rest = AtRest();
        if (rest == Rest::Waiting)
            return JOB_CONTINUE;
        if (rest == Rest::Ready)
            Scan(mask);
        else
            QueueLogText(_("The machine did not come to rest over the part: a place was left out"));
        // A stop that timed out is passed as well, so one unreachable place does not hold up the
        // rest.
        ++nextStop;
        goingThere = false;
        surveyDone.store(static_cast<int>(nextStop));
        return JOB_CONTINUE;
    }

    while (nextItem < items.size() && InsideDone(items[nextItem].at)) {
        ++nextItem;
        surveyDone.store(static_cast<int>(stops.size() + nextItem));
    }
    if (nextItem >= items.size()) {
        QueueLogText(wxString::Format(_("Holes found: %d measured, %d traced"), measured, traced));
        EndSurvey();
        return JOB_SURVEY_DONE;
    }
    const Item item = items[nextItem];
    if (!goingThere) {
        if (machine->IsMoving())
            return JOB_CONTINUE;
        if (!GoTo(item.at)) {
            QueueLogText(_("Move failed"));
            EndSurvey();
            return JOB_SURVEY_DONE;
        }
        // Stays set through the centring moves of MeasureHere, which would otherwise be undone by
        // a return to the item's first position. Each hole gets its full allowance of those moves.
        goingThere = true;
        moves = 0;
        Restart();
        return JOB_CONTINUE;
    }
    std::string why;
    int code = JOB_CONTINUE;
    if (item.trace) {
        const Rest rest = AtRest();
        if (rest == Rest::Waiting)
            return JOB_CONTINUE;
        code = rest == Rest::Ready ? JOB_TRACE_HOLE : JOB_HOLE_NOT_MEASURED;
        why = _("The machine did not come to rest over the hole").utf8_string();
    } else {
        code = MeasureHere(mask, why);
        if (code == JOB_CONTINUE)
            return JOB_CONTINUE;
    }
    // Moves on before the result is looked at, so a hole that failed is not tried again.
    ++nextItem;
    goingThere = false;
    surveyDone.store(static_cast<int>(stops.size() + nextItem));
    if (code == JOB_TRACE_HOLE) {
        resumeAfterTrace = true;
        return JOB_TRACE_HOLE;
    }
    if (code == JOB_OUTLINE_CLOSED) {
        // Copied now, because the next measurement or trace overwrites the outline. Items lying in
        // this hole are then skipped.
        std::vector<Coord2D> hole;
        for (int i = 0; i < outline->GetCount(); ++i)
            hole.push_back(*outline->GetPoint(i));
        done.push_back(hole);
        ++measured;
        return JOB_OUTLINE_CLOSED;
    }
    QueueLogText(wxString::Format(_("The hole near %.2f, %.2f was not measured: %s"), item.at.x, item.at.y,
                                  wxString::FromUTF8(why)));
    // A failed hole is only logged here, and the survey carries on with the next.
    return JOB_CONTINUE;
}

void HoleMeasurer::DrawOverlay(cv::Mat& display)
{
    // Where the measurement looks: the picture's centre.
    const cv::Point centre(centreX, centreY);
    cv::drawMarker(display, centre, cv::Scalar(0, 0, 255), cv::MARKER_CROSS, 20, 1);
}

void HoleMeasurer::DrawLines(cv::Mat& display)
{
    // There is an edge only while frames are being summed; Restart empties it.
    if (!edge.empty())
        cv::polylines(display, edge, true, cv::Scalar(255, 127, 0), 1, cv::LINE_8);
}
