// The image job that carries the camera around a part: every frame it finds
// the edge near the tracked point with a fan of rays, follows the boundary
// with the part on its left, steers the machine towards a look-ahead point,
// and appends the boundary, in machine coordinates, to the outline until the
// camera comes back to the start.
#pragma once

#include "vision/ImageProcessor.h"

class EdgeFollower : public ImageProcessor
{
public:
    static constexpr int RAYS = 40;
    static constexpr int RAY_SAMPLES = 50;
    static constexpr int TRACE_SIZE = 400;
    static constexpr int TRACE_END = 2147483647;

    struct Point
    {
        int x = 0;
        int y = 0;
    };

    void Start(const cv::Mat& frame, PointData* outline, Machine* machine, CameraCalibration* calibration) override;
    void SetMachinePosition(const Coord2D& position, bool running) override;
    int Process(const cv::Mat& mask, int feedRate, bool running, int servoGain) override;
    void DrawOverlay(cv::Mat& display) override;
    void DrawLines(cv::Mat& display) override;

    void ClampTarget();
    void CastRays(const cv::Mat& mask);
    bool EstimateDirection(float& bearing) const;
    bool LocateEdge(const cv::Mat& mask);
    // Moves the tracked point onto the part's boundary nearest it anywhere
    // in the picture; false when the picture shows none.
    bool SeekNearestBoundary(const cv::Mat& mask);
    int StopTracking();
    // Follows the boundary from the tracked point; the failure's log text in
    // `failure` when it cannot start.
    bool TraceBoundary(const cv::Mat& mask, int feedRate, const char*& failure);
    // The same from heading code d (0 up, 2 right, in eighths of a turn).
    bool TraceBoundaryHeading(const cv::Mat& mask, int feedRate, int d, const char*& failure);
    // The look-ahead factor for the traced stretch: 1 on a straight edge,
    // down to 0.4 where it turns.
    float LookAheadFactor() const;
    bool OutlineBegun() const override { return started; }
    // It looks around its tracked point only: the rays, the boundary walk
    // and the edge profiles along it.
    bool PreparesItsOwnRegions() const override { return true; }
    // The closing test on the distance to the start; updates the history.
    bool ClosesOnStart(double distance);
    // Whether the trace, at `here`, heads as it did when it left its start:
    // back at its start it does; across a narrow part, near the start but on
    // the other edge, it heads the other way.
    bool HeadsAsAtStart(const Coord2D& here);
    int TraceCount() const { return traceCount; }
    int StepOnCount() const { return stepOnCount; }
    void SetTraceCountForTest(int count) { traceCount = count; }
    // Trace point i where the grey picture puts the edge, to a fraction of a
    // pixel (the mask's border pixel where it cannot tell).
    Coord2D EdgePoint(int i) const;
    // Trace point k in picture coordinates, as the grey picture has them.
    Coord2D TracePixel(int k) const { return Coord2D(trace[k].x + centreX, trace[k].y + centreY); }
    // Tells the user, once a trace, where the light across the edge at
    // trace point i has two steps (EdgeProfile.h) in a few frames.
    void LookForTwoSteps(const cv::Mat& mask, int i);
    static constexpr int TWO_STEPS_TO_TELL = 3;
    int twoStepsSeen = 0;
    // Whether the servo has gone far enough to record from here on.
    bool Settled(const Coord2D& here);

    float rayDirection[RAYS][2] = {}; // sine, cosine
    int rayOffsets[RAYS][RAY_SAMPLES] = {};
    int rayRuns[RAYS] = {};
    float direction = 0;
    bool tracking = false;
    Point origin;
    bool started = false;
    // Whether this run has located its edge and follows it since.
    bool edgeFound = false;
    unsigned seenEpoch = 0; // the motion epoch of the last frame seen
    // Before the outline starts, the servo settles onto the edge: the path
    // it has gone since the first frame, in machine units, and where it was.
    double settled = -1; // no frame yet
    Coord2D settleLast;
    static constexpr double SETTLE_PX = 100;
    Coord2D startPoint;
    double lastDistance = 0;
    double lastChange = 0;
    // The trace has been far enough from its start; until then a wobble near
    // the start must not close the outline.
    bool leftStart = false;
    // How far the tracked point has gone since the start, in machine units.
    double travelled = 0;
    Coord2D lastHere;
    static constexpr double MIN_AWAY_PX = 16;
    // The headings are taken over this much of the trace.
    static constexpr double HEADING_PX = 6;
    Coord2D startHeading; // zero until the trace has gone HEADING_PX
    static constexpr int RECENT = 32;
    Coord2D recent[RECENT]; // the last positions of the tracked point
    int recentCount = 0;
    // Coming back this near the start closes the outline however slowly.
    static constexpr double CLOSE_PX = 3;
    // ...and never closes further from it than this.
    static constexpr double NEAR_PX = 12;
    Point trace[TRACE_SIZE];
    // The boundary pixels the outline took its last points at (before it
    // starts, those the settling servo went along), in machine coordinates,
    // newest last: the edge behind this frame's first trace points, which
    // the trace itself starts after.
    static constexpr int WALKED = 24;
    Coord2D walked[WALKED];
    int walkedCount = 0;
    // Adds trace point i to the walked boundary.
    void RememberWalked(int i);
    // The edge's curvature at trace point i, through the points as far
    // either side of it as CURVE_STEPS steps of the trace ahead.
    double CurvatureAt(int i) const;
    // The boundary `wanted` pixels back along the edge from trace point i,
    // in picture coordinates, as the outline's last points went along it;
    // `otherwise` where they do not reach so far.
    Coord2D BackAlongEdge(int i, double wanted, const Coord2D& otherwise) const;
    static constexpr int CURVE_STEPS = 8;

private:
    int traceCount = 0;
    // The trace's first points that step from the tracked point onto the
    // boundary, inside the part (at most two).
    int stepOnCount = 0;
};
