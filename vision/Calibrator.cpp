#include "vision/Calibrator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <wx/intl.h>

#include "machine/Machine.h"
#include "units/UnitTrans.h"
#include "util/LogQueue.h"
#include "vision/CameraCalibration.h"

namespace {

constexpr int MIN_MARK_PIXELS = 400;
constexpr uchar EXAMINED = 50;

double Degrees(double radians)
{
    return radians / M_PI * 180;
}

// The fill follows only the runs that cross its seed's column, so a piece of
// a larger dark region (table shading at the picture's edge, say) can pass
// for the mark once the rest of that region was rejected. The mark is the
// whole of its 8-connected dark region, give or take a few speckles of noise
// at its rim, and that region keeps clear of the picture's borders.
class DarkRegions
{
public:
    explicit DarkRegions(const cv::Mat& mask) : mask(mask) {}

    bool IsWhole(int seedRow, int seedCol, long filled)
    {
        if (labels.empty()) {
            cv::Mat dark;
            cv::compare(mask, 128, dark, cv::CMP_LT); // examined pixels (50) are dark too
            cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
        }
        const int label = labels.at<int>(seedRow, seedCol);
        const int left = stats.at<int>(label, cv::CC_STAT_LEFT), top = stats.at<int>(label, cv::CC_STAT_TOP);
        const int right = left + stats.at<int>(label, cv::CC_STAT_WIDTH);
        const int bottom = top + stats.at<int>(label, cv::CC_STAT_HEIGHT);
        if (left == 0 || top == 0 || right == mask.cols || bottom == mask.rows)
            return false;
        return stats.at<int>(label, cv::CC_STAT_AREA) <= filled + filled / 4 + 20;
    }

private:
    const cv::Mat& mask;
    cv::Mat labels, stats, centroids;
};

} // namespace

void Calibrator::Start(const cv::Mat& frame, PointData* outlineData, Machine* link, CameraCalibration* record)
{
    servoFactor = GetUnitTrans(UNIT_LENGTH).GetUnit() != 0 ? 0.5 / 25.4 : 0.5;
    ImageProcessor::Start(frame, outlineData, link, record);
    restRadius = 0;
    markRadius = 0; // where it was in another picture says nothing
    // Waits and sweeps are timed by the frames' capture stamps (SetFrameTime).
}

bool Calibrator::FindTarget(cv::Mat& mask)
{
    const cv::Rect whole(0, 0, mask.cols, mask.rows);
    // Once found, the mark is sought first where it was: by the next frame
    // it has moved by a share of the picture at most (a delay sweep crosses
    // the picture in a second; blur stretches it by its diameter), so only
    // that part of the picture is made. Where it is not found whole there,
    // the whole picture is searched, as it is until the mark is first seen.
    if (markRadius > 0) {
        const int reach = 3 * markRadius + std::max(mask.cols, mask.rows) / 8;
        const cv::Point at(centreX + static_cast<int>(markPos.x), centreY + static_cast<int>(markPos.y));
        const cv::Rect near = cv::Rect(at.x - reach, at.y - reach, 2 * reach + 1, 2 * reach + 1) & whole;
        NeedRegion(near);
        const cv::Mat before = mask(near).clone();
        if (FindTargetIn(mask, near))
            return true;
        before.copyTo(mask(near)); // unmarked again for the whole picture's search
    }
    NeedWholePicture();
    return FindTargetIn(mask, whole);
}

bool Calibrator::FindTargetIn(cv::Mat& wholeMask, const cv::Rect& area)
{
    markRadius = 0;
    cv::Mat mask = wholeMask(area);
    const int rows = mask.rows, cols = mask.cols;
    int scanRow = 0, scanCol = 0;
    DarkRegions regions(mask);
    while (true) {
        // The next unexamined dark pixel in reading order (memchr looks at
        // many bytes at a time: most of a frame is light).
        int r0 = -1, c0 = -1;
        for (int r = scanRow; r < rows && r0 < 0; ++r) {
            const uchar* row = mask.ptr<uchar>(r);
            const int from = r == scanRow ? scanCol : 0;
            if (const void* dark = std::memchr(row + from, 0, static_cast<size_t>(cols - from))) {
                r0 = r;
                c0 = static_cast<int>(static_cast<const uchar*>(dark) - row);
            }
        }
        if (r0 < 0)
            return false;
        scanRow = r0;
        scanCol = c0;

        double sumX = 0, sumY = 0;
        long count = 0;
        bool touchesSide = false, pastBottom = false;
        int r = r0;
        for (; r < rows; ++r) {
            uchar* row = mask.ptr<uchar>(r);
            int taken = 0;
            for (int c = c0; c >= 0 && row[c] == 0; --c) {
                row[c] = EXAMINED;
                sumX += c;
                ++taken;
                touchesSide = touchesSide || c == 0 || c == cols - 1;
            }
            for (int c = c0 + 1; c < cols && row[c] == 0; ++c) {
                row[c] = EXAMINED;
                sumX += c;
                ++taken;
                touchesSide = touchesSide || c == cols - 1;
            }
            if (taken == 0)
                break;
            sumY += static_cast<double>(r) * taken;
            count += taken;
        }
        pastBottom = r >= rows;
        // A region reaching any border of the area may be cut off by it:
        // never the mark.
        if (r0 == 0 || touchesSide || pastBottom || count < MIN_MARK_PIXELS || !regions.IsWhole(r0, c0, count))
            continue;
        // Once the mark was seen at rest, other dark shapes that come into
        // the picture (shading at the table's edge, another part) are told
        // from it by their size; motion blur may stretch it by as much as
        // its diameter.
        const int radius = static_cast<int>(std::sqrt(count / M_PI));
        if (restRadius > 0 && std::abs(radius - restRadius) > std::max(2, restRadius / 2))
            continue;
        markPos = Coord2D(sumX / count + area.x - centreX, sumY / count + area.y - centreY);
        markRadius = radius;
        return true;
    }
}

bool Calibrator::ServoTo(const Coord2D& wanted, double gain)
{
    const Coord2D d = wanted - markPos;
    if (std::fabs(d.x) < 0.5 && std::fabs(d.y) < 0.5) {
        if (!CommandVelocity(Coord2D(0, 0))) {
            Abort();
            return false;
        }
        return !machine->IsMoving();
    }
    Coord2D v(-d.x, d.y);
    const double length = v.Length();
    if (length > 50)
        v = Coord2D(v.x * 50 / length, v.y * 50 / length);
    v = Coord2D(v.x * servoFactor * gain, v.y * servoFactor * gain);
    if (!CommandVelocity(v))
        Abort();
    return false;
}

void Calibrator::SetPattern()
{
    const int ex = centreX - markRadius - 30;
    const int ey = centreY - markRadius - 30;
    points[0].pattern = Coord2D(ex - 10, ey - 10);
    points[1].pattern = Coord2D(ex, ey);
    points[2].pattern = Coord2D(-ex, ey);
    points[3].pattern = Coord2D(-ex, -ey);
    points[4].pattern = Coord2D(ex, -ey);
}

void Calibrator::Estimate(PatternPoint& point, const Coord2D& w) const
{
    const Coord2D& v = point.pattern;
    double a = w.Angle() - v.Angle();
    while (a > M_PI)
        a -= 2 * M_PI;
    while (a < -M_PI)
        a += 2 * M_PI;
    point.angleError = -a;
    point.scaleRatio = v.Length() / w.Length();
}

void Calibrator::Abort()
{
    if (abortCounts && step != 0)
        aborts.fetch_add(1);
    step = 0;
    stepShown.store(0);
    wait = 0;
    restRadius = 0;
    CommandVelocity(Coord2D(0, 0));
}

bool Calibrator::Accept(double angle, double scale, double delayMs)
{
    if (IsValidAngleScale(angle, scale) && IsValidDelay(delayMs))
        return true;
    QueueLogText(_("The calibration measured values that are not valid: calibrate the camera again"));
    Abort();
    calibration->Reset();
    return false;
}

bool Calibrator::ReturnToBase()
{
    return MoveByOffset(0, 0, AXIS_UNSET, basePos);
}

int Calibrator::Process(cv::Mat const& maskIn, int feedRate, bool running, int)
{
    const double dt = frameInterval;
    cv::Mat mask = maskIn; // shares the pixels: examined regions show in the mask view
    const bool found = FindTarget(mask);
    abortCounts = running;
    if (!running || machine == nullptr) {
        Abort();
        return JOB_CONTINUE;
    }
    if (!found && requireMark) {
        Abort();
        return JOB_CONTINUE;
    }
    if (!machine->IsConnected()) {
        Abort();
        return JOB_CONTINUE;
    }
    if (wait > 0) {
        wait -= dt;
        if (wait > 0)
            return JOB_CONTINUE;
    }
    int result = JOB_CONTINUE;
    TakeStep(dt, found, feedRate, result);
    stepShown.store(step);
    return result;
}

void Calibrator::TakeStep(double dt, bool found, int feedRate, int& result)
{
    const double gain = feedRate / 5.0;
    switch (step) {
    case 0:
        calibration->Reset();
        step = 1;
        requireMark = true;
        QueueLogText(_("Started calibration"));
        machine->SetDelay(0);
        break;
    case 1:
        target = Coord2D(0, 0);
        if (ServoTo(Coord2D(0, 0), gain)) {
            wait = 0.5;
            restRadius = markRadius;
            SetPattern();
            step = 2;
            basePos = machinePos;
        }
        break;
    case 2:
        target = points[0].pattern;
        if (ServoTo(points[0].pattern, gain)) {
            points[0].measured = machinePos;
            Estimate(points[0], Coord2D(-(points[0].measured.x - basePos.x), points[0].measured.y - basePos.y));
            if (!Accept(points[0].angleError, points[0].scaleRatio, 0.0))
                break;
            calibration->SetAngleScale(points[0].angleError, points[0].scaleRatio);
            QueueLogText(wxString::Format(_("First estimate camera angle = %.2f degrees, scale = %.2f pixels/unit"),
                                          Degrees(calibration->GetAngle()), calibration->GetScale()));
            wait = 0.5;
            step = 3;
            target = markPos;
        }
        break;
    case 3:
        if (ReturnToBase()) {
            requireMark = false;
            step = 4;
        } else {
            Abort();
        }
        break;
    case 4:
        if (!machine->IsMoving()) {
            target = Coord2D(0, 0);
            wait = 0.5;
            step = 5;
            index = 1;
        }
        break;
    case 5:
        if (MoveToOffset(points[index].pattern, AXIS_UNSET, basePos)) {
            requireMark = false;
            step = 6;
        } else {
            Abort();
        }
        break;
    case 6:
        if (!machine->IsMoving()) {
            wait = 0.5;
            step = 7;
            requireMark = true;
        }
        break;
    case 7:
        points[index].measured = markPos;
        ++index;
        step = index == 5 ? 8 : 5;
        break;
    case 8: {
        double angleErrors = 0, lengthRatios = 0;
        for (int i = 1; i <= 4; ++i) {
            Estimate(points[i], points[i].measured);
            angleErrors += points[i].angleError;
            // Each move was computed with the first estimate s1, so the mark
            // lands at s / s1 times the pattern: measured / pattern is s / s1.
            lengthRatios += 1.0 / points[i].scaleRatio;
        }
        const double newAngle = calibration->GetAngle() - angleErrors * 0.25;
        const double newScale = calibration->GetScale() * lengthRatios * 0.25;
        if (!Accept(newAngle, newScale, 0.0))
            break;
        calibration->SetAngleScale(newAngle, newScale);
        QueueLogText(wxString::Format(_("Camera angle = %.2f degrees, scale = %.2f pixels/unit"), Degrees(newAngle),
                                      newScale));
        step = 9;
        requireMark = false;
    }
        [[fallthrough]];
    case 9:
        if (ReturnToBase())
            step = 10;
        else
            Abort();
        break;
    case 10:
        if (!machine->IsMoving()) {
            requireMark = true;
            wait = 0.5;
            step = 11;
            target = markPos;
        }
        break;
    case 11:
        index = 0;
        target = markPos;
        requireMark = false;
        step = 12;
        for (DelaySweep& sweep : delays)
            sweep = DelaySweep();
        [[fallthrough]];
    case 12:
        if (!machine->IsMoving()) {
            if (MoveByOffset(-width, 0, AXIS_UNSET, basePos))
                step = 13;
            else
                Abort();
        }
        break;
    case 13:
        if (machine->IsMoving())
            break;
        lastMark.x = NO_MARK;
        step = 14;
        [[fallthrough]];
    case 14: {
        const bool rightwards = index % 2 == 0;
        sweepEnd = rightwards ? width : -width;
        // A picture width a second, or slower where that is more than the
        // machine may go.
        const double unitsPerMinute = 60.0 * width / calibration->GetScale();
        const double limit = SWEEP_SHARE_OF_MAX_SPEED * machine->GetMaxSpeed();
        sweepFactor = unitsPerMinute > limit ? limit / unitsPerMinute : 1.0;
        sweepVelocity = Coord2D((rightwards ? -60.0 : 60.0) * width * sweepFactor, 0);
        if (CommandVelocity(sweepVelocity))
            step = 15;
        else
            Abort();
        break;
    }
    case 15:
        // Commanded again every frame: a velocity lives only while renewed.
        if (!CommandVelocity(sweepVelocity)) {
            Abort();
            break;
        }
        SampleSweep(dt, found);
        break;
    case 16:
        if (!machine->IsMoving()) {
            // Each sweep measures what the delay already set leaves over;
            // the log says the delay that amounts to.
            const double mean = (delays[index - 2].sum + delays[index - 1].sum) * 0.5;
            QueueLogText(wxString::Format(_("Average camera delay = %.2f ms"), machine->GetDelay() + mean));
            const double newDelay = machine->GetDelay() + mean * 1.06;
            if (!Accept(calibration->GetAngle(), calibration->GetScale(), newDelay))
                break;
            wait = newDelay / 500;
            machine->SetDelay(newDelay);
            if (index == 2) {
                step = 12;
            } else {
                step = FINAL_STEP;
                wait = 0.2;
            }
        }
        break;
    case FINAL_STEP:
        ReturnToBase();
        result = JOB_CALIBRATED;
        break;
    default:
        break;
    }
}

void Calibrator::SampleSweep(double dt, bool found)
{
    DelaySweep& sweep = delays[index];
    if (found) {
        // A sighting where the picture hardly moved (a repeated or stalled
        // frame) carries no timing: its lag ratio would divide by almost 0.
        // Nor does one that moved against the sweep: the mark has left at
        // the far side and something else is seen in its stead. The content
        // travels a picture width a second during a sweep, unless the speed
        // limit slowed it.
        const double expectedMotion = width * sweepFactor * dt;
        const double moved = (markPos.x - lastMark.x) * (sweepEnd > 0 ? 1 : -1);
        if (lastMark.x != NO_MARK && dt > 0 && moved > 0 && moved >= 0.25 * expectedMotion) {
            // The lags and the speeds are summed and divided at the end:
            // where the machine reports its position in steps, a single
            // frame's lag over its own motion swings widely, their sums do not.
            if (sweep.count < DelaySweep::MAX_SIGHTINGS) {
                sweep.lags[sweep.count] = target.x - markPos.x;
                sweep.speeds[sweep.count] = (markPos.x - lastMark.x) / dt;
                sweep.lagSum += sweep.lags[sweep.count];
                sweep.speedSum += sweep.speeds[sweep.count];
                sweep.count += 1;
            }
        }
        lastMark = markPos;
    }
    const bool goesOn = sweepEnd > 0 ? target.x < sweepEnd : target.x > sweepEnd;
    if (goesOn)
        return;
    if (sweep.count == 0) {
        // Without two sightings there is nothing to measure the delay from.
        QueueLogText(_("Calibration stopped: the mark was not seen during a delay sweep"));
        Abort();
        return;
    }
    DropStraySightings(sweep);
    sweep.sum = sweep.speedSum != 0 ? sweep.lagSum / sweep.speedSum * 1000 : 0.0;
    QueueLogText(wxString::Format(_("Camera delay %i = %.2f ms"), index + 1, machine->GetDelay() + sweep.sum));
    ++index;
    if (index % 2 == 1) {
        step = 14;
        lastMark.x = NO_MARK;
    } else {
        CommandVelocity(Coord2D(0, 0));
        step = 16;
    }
}

void Calibrator::DropStraySightings(DelaySweep& sweep)
{
    // The mark lags the tracked point by about the same distance all along a
    // sweep (within a step of the machine's position); a dark shape seen in
    // its stead, where its size passed for the mark's, lags by some other
    // distance altogether.
    double sorted[DelaySweep::MAX_SIGHTINGS];
    std::copy(sweep.lags, sweep.lags + sweep.count, sorted);
    std::nth_element(sorted, sorted + sweep.count / 2, sorted + sweep.count);
    const double median = sorted[sweep.count / 2];
    const double tolerance = std::max(24.0, 0.3 * std::fabs(median));
    int kept = 0;
    double lagSum = 0, speedSum = 0;
    for (int i = 0; i < sweep.count; ++i) {
        if (std::fabs(sweep.lags[i] - median) > tolerance)
            continue;
        lagSum += sweep.lags[i];
        speedSum += sweep.speeds[i];
        ++kept;
    }
    sweep.count = kept;
    sweep.lagSum = lagSum;
    sweep.speedSum = speedSum;
}

void Calibrator::DrawOverlay(cv::Mat& display)
{
    if (markRadius == 0)
        return;
    cv::circle(display, cv::Point(centreX + static_cast<int>(markPos.x), centreY + static_cast<int>(markPos.y)),
               markRadius, cv::Scalar(0, 0, 255), 3, cv::LINE_8);
    cv::circle(display, cv::Point(centreX + static_cast<int>(target.x), centreY + static_cast<int>(target.y)),
               markRadius, cv::Scalar(0, 255, 0), 3, cv::LINE_8);
}
