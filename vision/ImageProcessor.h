// The common base of the per-frame image jobs: frame geometry, the machine
// link, the machine position of the current frame, the tracked point, and the
// two ways a job moves the machine (a velocity in picture terms, and a move
// that shifts the picture by a number of pixels).
#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "util/Coord2D.h"

class CameraCalibration;
class Machine;
class PointData;

// What Process reports to the window.
enum JobResult
{
    JOB_CONTINUE = 0,
    JOB_EDGE_LOST = 1,
    JOB_CALIBRATED = 2,
    JOB_OUTLINE_CLOSED = 3,
    // Posted by the video thread, not by a job: the machine link went while
    // the job ran, and the job was stopped.
    JOB_LINK_LOST = 4,
    // A hole could not be measured from still pictures; the log says why.
    JOB_HOLE_NOT_MEASURED = 5,
    // A survey of a part's holes stopped the camera inside a hole larger
    // than the picture, near its edge: trace it from here.
    JOB_TRACE_HOLE = 6,
    // A survey has found, and measured or handed over, every hole.
    JOB_SURVEY_DONE = 7,
};

class ImageProcessor
{
public:
    ImageProcessor() = default;
    virtual ~ImageProcessor() = default;

    virtual void Start(const cv::Mat& frame, PointData* outline, Machine* machine,
                       CameraCalibration* calibration);
    virtual void SetMachinePosition(const Coord2D& position, bool running);
    // The capture stamp of the frame about to be processed, in microseconds:
    // frameInterval becomes the time since the frame before, as the camera
    // took them rather than as they happened to be processed.
    void SetFrameTime(long long capturedUs);
    virtual int Process(const cv::Mat& mask, int feedRate, bool running, int servoGain);
    virtual void DrawOverlay(cv::Mat& display);
    // Whether this run's outline has begun (until then the outline still
    // holds the last run's); a job that records no outline has none.
    virtual bool OutlineBegun() const { return false; }
    virtual void DrawLines(cv::Mat& display);

    // v is in pixels per minute, written (-a, b) for content that should
    // travel a to the right and b downwards.
    bool CommandVelocity(const Coord2D& v);
    bool MoveByOffset(int offsetX, int offsetY, float feed, const Coord2D& base);
    bool MoveToOffset(const Coord2D& offset, float feed, const Coord2D& base);
    // The machine coordinates of the table point seen at image offset p,
    // and back: where this frame shows a machine point.
    Coord2D ImageToMachine(const Coord2D& p) const;
    Coord2D MachineToImage(const Coord2D& m) const;
    // The lighting-corrected grey picture the next mask is made from, and the
    // size of the smoothing kernel it went through: where a job locates an
    // edge to a fraction of a pixel.
    void SetGreyPicture(const cv::Mat& grey, int blurKernel)
    {
        greyPicture = grey;
        greyBlurKernel = blurKernel;
    }

    // A job that looks at only part of the picture asks for each part
    // before it looks (NeedRegion); the video thread then makes only those
    // parts of the grey picture and the mask, however large the picture is.
    // A job that does not say so is given the whole picture.
    using RegionPreparer = std::function<void(const cv::Rect& region)>;
    virtual bool PreparesItsOwnRegions() const { return false; }
    void SetRegionPreparer(RegionPreparer preparer) { prepareRegion = std::move(preparer); }
    // Without a preparer (a mask made whole, as tests give it) this asks nothing.
    void NeedRegion(const cv::Rect& region) const
    {
        if (prepareRegion)
            prepareRegion(region);
    }
    void NeedWholePicture() const { NeedRegion(cv::Rect(0, 0, width, height)); }

    PointData* outline = nullptr;
    Machine* machine = nullptr;
    Coord2D target;
    Coord2D machinePos;
    int width = 0;
    int height = 0;
    int centreX = 0;
    int centreY = 0;
    CameraCalibration* calibration = nullptr;
    cv::Mat greyPicture; // shares the video thread's pixels
    int greyBlurKernel = 1;
    bool velocityActive = false;
    // The machine's motion epoch of the run this frame belongs to: once the
    // run is stopped the machine refuses the job's velocities.
    unsigned runEpoch = 0;
    // Seconds between the capture of this frame and of the one before; 0 for
    // the first frame of a connection.
    double frameInterval = 0;
    long long lastCaptureUs = -1;
    // How long a job's velocity lives without the next frame's refresh: a
    // camera that stalls stops the machine.
    static constexpr int FRAME_HOLD_MS = 200;

private:
    RegionPreparer prepareRegion;
};
