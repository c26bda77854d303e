/*
 * Converts between picture pixels and machine units for the image jobs, and sends their velocities
 * and moves to the machine. The conversions divide or multiply by the calibration's scale, flip y
 * and apply its correction. Start must come first, because the calibration pointer is used without
 * a null check. SetMachinePosition must then run for each frame, since both coordinate conversions
 * are relative to machinePos.
 */
#include "vision/ImageProcessor.h"

#include <wx/intl.h>

#include "machine/Machine.h"
#include "util/LogQueue.h"
#include "vision/CameraCalibration.h"

void ImageProcessor::Start(const cv::Mat& frame, PointData* outlineData, Machine* link,
                           CameraCalibration* record)
{
    outline = outlineData;
    machine = link;
    calibration = record;
    width = frame.cols;
    height = frame.rows;
    centreX = width / 2;
    centreY = height / 2;
    velocityActive = false;
    frameInterval = 0;
    // Negative means no frame yet, so the first SetFrameTime gives an interval of 0.
    lastCaptureUs = -1;
}

void ImageProcessor::SetFrameTime(long long capturedUs)
{
    // A stamp that goes back (a camera that restarted its count) is no interval.
    frameInterval = lastCaptureUs >= 0 && capturedUs > lastCaptureUs ? (capturedUs - lastCaptureUs) / 1e6 : 0.0;
    lastCaptureUs = capturedUs;
}

void ImageProcessor::SetMachinePosition(const Coord2D& position, bool running)
{
    const Coord2D d = position - machinePos;
    machinePos = position;
    if (!running) {
        // Zero is the picture offset that ImageToMachine maps to machinePos itself.
        target = Coord2D(0, 0);
        return;
    }
    const double s = calibration->GetScale();
    // The tracked point moves with the picture content.
    const Coord2D shift = calibration->ApplyForward(Coord2D(d.x * s, -d.y * s));
    // At 10 pixels per unit and with no correction, a machine step of +1 in x moves the target 10
    // pixels left.
    target = target - shift;
}

int ImageProcessor::Process(const cv::Mat&, int, bool, int)
{
    return JOB_CONTINUE;
}

void ImageProcessor::DrawOverlay(cv::Mat&) {}

void ImageProcessor::DrawLines(cv::Mat&) {}

bool ImageProcessor::CommandVelocity(const Coord2D& v)
{
    if (machine == nullptr)
        return false;
    if (v.x != 0 || v.y != 0) {
        velocityActive = true;
    } else {
        // Returns true without contacting the machine when no velocity is active.
        if (!velocityActive)
            return true; // a stop is sent once
        velocityActive = false;
    }
    const double s = calibration->GetScale();
    const Coord2D w = calibration->ApplyForward(v);
    return machine->CommandVelocity(Coord3D(static_cast<float>(w.x / s), static_cast<float>(w.y / s), 0.0f),
                                    FRAME_HOLD_MS, runEpoch);
}

// The content shifts by the offset, so the machine goes the opposite way in x: at 10 pixels per
// unit, uncorrected, (20, -5) ends at base + (-2, -0.5).
bool ImageProcessor::MoveByOffset(int offsetX, int offsetY, float feed, const Coord2D& base)
{
    if (machine == nullptr)
        return false;
    const double s = calibration->GetScale();
    const Coord2D u = calibration->ApplyForward(Coord2D(-offsetX, offsetY));
    const Coord3D targetPos(static_cast<float>(u.x / s + base.x), static_cast<float>(u.y / s + base.y),
                            AXIS_UNSET);
    // AXIS_UNSET is a marker, not a speed, so it must pass unscaled.
    const float moveFeed = feed == AXIS_UNSET ? feed : static_cast<float>(feed / s);
    return machine->CommandMove(targetPos, moveFeed, runEpoch);
}

bool ImageProcessor::MoveToOffset(const Coord2D& offset, float feed, const Coord2D& base)
{
    // The casts drop fractions towards zero: 7.9 becomes 7, and below one pixel nothing is left.
    const bool moved = MoveByOffset(static_cast<int>(offset.x), static_cast<int>(offset.y), feed, base);
    if (!moved)
        QueueLogText(_("Move failed"));
    return moved;
}

Coord2D ImageProcessor::ImageToMachine(const Coord2D& p) const
{
    const double s = calibration->GetScale();
    const Coord2D u = calibration->ApplyInverse(p);
    return Coord2D(machinePos.x + u.x / s, machinePos.y - u.y / s);
}

// Undoes ImageToMachine step by step, so the two must change together.
Coord2D ImageProcessor::MachineToImage(const Coord2D& m) const
{
    const double s = calibration->GetScale();
    return calibration->ApplyForward(Coord2D((m.x - machinePos.x) * s, -(m.y - machinePos.y) * s));
}
