#include "vision/HoleMeasurer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <wx/intl.h>

#include "geometry/PointData.h"
#include "machine/Machine.h"
#include "util/LogQueue.h"
#include "vision/SubPixelEdge.h"

namespace {

// A machine that has not reached the centring move's end after this many
// frames (ten seconds at 30 a second) is not coming to rest there.
constexpr int MOVE_FRAMES = 300;
// Where a centring move has arrived, in machine units.
constexpr double ARRIVED = 1e-3;

} // namespace

void HoleMeasurer::Start(const cv::Mat& frame, PointData* outlineData, Machine* link, CameraCalibration* record)
{
    ImageProcessor::Start(frame, outlineData, link, record);
    Restart();
    moves = 0;
}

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
    cv::floodFill(filled, cv::Point(centreX, centreY), cv::Scalar(128), &box, cv::Scalar(), cv::Scalar(), 4);
    if (box.x < MARGIN_PX || box.y < MARGIN_PX || box.x + box.width > width - MARGIN_PX ||
        box.y + box.height > height - MARGIN_PX) {
        why = _("The hole under the camera does not fit in the picture: trace its edge instead").utf8_string();
        return false;
    }
    const cv::Mat inside = filled == 128;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(inside, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const auto largest = std::max_element(contours.begin(), contours.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (largest == contours.end() || largest->size() < 16) {
        why = _("The hole under the camera is too small to measure").utf8_string();
        return false;
    }
    const cv::Moments m = cv::moments(inside, true);
    region.edge = *largest;
    region.middle = Coord2D(m.m10 / m.m00, m.m01 / m.m00);
    return true;
}

int HoleMeasurer::Fail(const std::string& why)
{
    QueueLogText(wxString::FromUTF8(why));
    Restart();
    return JOB_HOLE_NOT_MEASURED;
}

int HoleMeasurer::Process(const cv::Mat& mask, int, bool running, int)
{
    if (!running) {
        Restart();
        moves = 0;
        awaiting = false;
        return JOB_CONTINUE;
    }
    // Only pictures taken at rest count: after a centring move has arrived,
    // and once the frames show the machine where it stays.
    if (awaiting) {
        const Coord3D at = machine->GetPosition();
        if (Coord2D(at.x, at.y).Distance(moveEnd) > ARRIVED || machine->IsMoving()) {
            if (++awaitedFrames > MOVE_FRAMES)
                return Fail(_("The machine did not come to rest over the hole").utf8_string());
            return JOB_CONTINUE;
        }
        awaiting = false;
        stillFrames = 0;
    }
    if (machine->IsMoving() || stillFrames < STILL_FRAMES) {
        Restart(); // a picture from before the machine stopped is blurred or elsewhere
        return JOB_CONTINUE;
    }

    if (step == Step::Find) {
        Region region;
        std::string why;
        if (!FindHole(mask, region, why))
            return Fail(why);
        const Coord2D offset(region.middle.x - centreX, region.middle.y - centreY);
        if (offset.Length() > CENTRED_PX && moves < CENTRING_MOVES) {
            // The picture is sharpest and truest at its centre.
            ++moves;
            moveEnd = ImageToMachine(offset);
            if (!machine->CommandMove(Coord3D(static_cast<float>(moveEnd.x), static_cast<float>(moveEnd.y),
                                              AXIS_UNSET),
                                      AXIS_UNSET, runEpoch))
                return Fail(_("Move failed").utf8_string());
            moveEnd = Coord2D(static_cast<float>(moveEnd.x), static_cast<float>(moveEnd.y));
            awaiting = true;
            awaitedFrames = 0;
            return JOB_CONTINUE;
        }
        edge = region.edge;
        sums.assign(edge.size(), Coord2D(0, 0));
        counts.assign(edge.size(), 0);
        framesMeasured = 0;
        step = Step::Measuring;
    }

    // Every edge pixel located in this frame's grey picture.
    const int n = static_cast<int>(edge.size());
    auto at = [this, n](int k) {
        const cv::Point& p = edge[static_cast<size_t>(((k % n) + n) % n)];
        return Coord2D(p.x, p.y);
    };
    for (int i = 0; i < n; ++i) {
        Coord2D located = at(i);
        if (!greyPicture.empty() &&
            LocateBoundaryEdge(greyPicture, greyBlurKernel, at(i - 8), at(i - 3), located, at(i + 3), at(i + 8))) {
            sums[static_cast<size_t>(i)] = sums[static_cast<size_t>(i)] + located;
            ++counts[static_cast<size_t>(i)];
        }
    }
    if (++framesMeasured < FRAMES)
        return JOB_CONTINUE;

    std::vector<Coord2D> points;
    for (int i = 0; i < n; ++i) {
        const int c = counts[static_cast<size_t>(i)];
        if (2 * c < FRAMES)
            continue; // too faint here to tell
        const Coord2D mean(sums[static_cast<size_t>(i)].x / c, sums[static_cast<size_t>(i)].y / c);
        points.push_back(ImageToMachine(Coord2D(mean.x - centreX, mean.y - centreY)));
    }
    if (static_cast<int>(points.size()) < std::max(16, n / 2))
        return Fail(_("The hole's edge is too faint to measure: light it from below or set Brightness").utf8_string());
    // A hole keeps the part outside it: clockwise on the machine.
    double twiceArea = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Coord2D& a = points[i];
        const Coord2D& b = points[(i + 1) % points.size()];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    if (twiceArea > 0)
        std::reverse(points.begin(), points.end());
    outline->Reset();
    for (const Coord2D& p : points)
        outline->Append(p);
    outline->closed = true;
    QueueLogText(wxString::Format(_("Hole measured from %d pictures at rest"), FRAMES));
    Restart();
    return JOB_OUTLINE_CLOSED;
}

void HoleMeasurer::DrawOverlay(cv::Mat& display)
{
    // Where the measurement looks: the picture's centre.
    const cv::Point centre(centreX, centreY);
    cv::drawMarker(display, centre, cv::Scalar(0, 0, 255), cv::MARKER_CROSS, 20, 1);
}

void HoleMeasurer::DrawLines(cv::Mat& display)
{
    if (!edge.empty())
        cv::polylines(display, edge, true, cv::Scalar(255, 127, 0), 1, cv::LINE_8);
}
