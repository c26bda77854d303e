// The image job that measures how the camera sits on the machine: it centres
// a dark mark with a velocity servo, servos it to a corner for a first
// estimate of angle and scale, refines them with straight moves to four
// corners, and sweeps the mark across the picture to measure the camera
// delay. Finishes with JOB_CALIBRATED.
#pragma once

#include <atomic>

#include "vision/ImageProcessor.h"

class Calibrator : public ImageProcessor
{
public:
    struct PatternPoint
    {
        Coord2D measured;
        Coord2D pattern;
        double angleError = 0;
        double scaleRatio = 0;
    };
    struct DelaySweep
    {
        double sum = 0; // the sweep's delay in ms, once it is over
        int count = 0;
        double lagSum = 0;   // pixels the tracked point led the mark, summed over the sightings
        double speedSum = 0; // pixels a second the mark moved, likewise
        // Each sighting's lag and speed, to leave out the strays at the end.
        static constexpr int MAX_SIGHTINGS = 256;
        double lags[MAX_SIGHTINGS];
        double speeds[MAX_SIGHTINGS];
    };
    static constexpr double NO_MARK = 1.0e10;
    static constexpr int FINAL_STEP = 17;

    void Start(const cv::Mat& frame, PointData* outline, Machine* machine, CameraCalibration* calibration) override;
    int Process(const cv::Mat& mask, int feedRate, bool running, int servoGain) override;
    void DrawOverlay(cv::Mat& display) override;

    // One frame's search for the mark; examined regions are marked with 50.
    bool FindTarget(cv::Mat& mask);
    // The picture is made by regions as the search asks for them.
    bool PreparesItsOwnRegions() const override { return true; }
    bool ServoTo(const Coord2D& wanted, double gain);
    void SetPattern();
    void Estimate(PatternPoint& point, const Coord2D& w) const;
    void Abort();

    // How far the sequence is and how often a running calibration was
    // abandoned, for the window and unattended runs.
    int GetStep() const { return stepShown.load(); }
    int GetAbortCount() const { return aborts.load(); }

    PatternPoint points[5];
    DelaySweep delays[8];
    Coord2D basePos;
    Coord2D markPos;
    int markRadius = 0;
    int step = 0;
    double wait = 0;
    int index = 0;
    int sweepEnd = 0;
    bool requireMark = true;
    Coord2D lastMark{NO_MARK, 0};
    int restRadius = 0; // the mark's, once seen at rest in the picture's centre
    double servoFactor = 0.5;
    // The delay sweeps keep this share of the machine's maximum speed.
    static constexpr double SWEEP_SHARE_OF_MAX_SPEED = 0.9;
    double sweepFactor = 1.0;
    Coord2D sweepVelocity;

private:
    // The search within one area of the mask, its borders taken as the
    // picture's.
    bool FindTargetIn(cv::Mat& wholeMask, const cv::Rect& area);
    void TakeStep(double dt, bool found, int feedRate, int& result);
    bool ReturnToBase();
    // Whether a measured calibration may be used; abandons the calibration
    // and says so when not.
    bool Accept(double angle, double scale, double delayMs);
    void SampleSweep(double dt, bool found);
    static void DropStraySightings(DelaySweep& sweep);

    std::atomic<int> stepShown{0};
    std::atomic<int> aborts{0};
    bool abortCounts = false;
};
