// One whole unattended calibration and trace of a scene under a camera truth,
// in lockstep on simulated time (or on the real clock), with no window: the
// video thread, the simulated machine and the virtual camera as the program
// runs them. The outline is kept as the window's Keep does and measured
// against the true edge.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "video/VirtualScene.h"

namespace accuracy {

using Polygon = std::vector<cv::Point2d>;

// --log: the program's log lines, stamped with the run's own time, go to the
// error stream.
extern bool printLog;

struct Scene
{
    std::string name;
    VirtualScene scene;
    Polygon truth; // the true edge the trace follows
    cv::Point2d mark;
    cv::Point2d start;
    double opticalBlurPx = 0; // the lens's blur on top of the camera truth
    // Whether the true edge is a hole's: the part lies outside it.
    bool truthIsHole = false;
    // Measured from still pictures at the start (Measure hole) instead of
    // traced.
    bool measured = false;
};

struct Truth
{
    double angleDegrees, pixelsPerUnit, latencyMs, fps, noise;
};

struct Result
{
    bool ok = false;
    std::string failure;
    double angleError = 0, scaleError = 0, delayError = 0; // degrees, %, ms
    double maxError = 0, meanError = 0, signedMean = 0, areaError = 0; // camera px, px, px, %
    double centreError = 0; // how far the kept outline's centroid lies from the truth's, camera px
    double simulatedSeconds = 0, wallSeconds = 0;
    int lines = 0, arcs = 0; // of the kept outline
    // Whether the kept outline stays within its bound of the traced points,
    // and how far it strayed (camera px).
    bool boundHolds = false;
    std::string boundWhy; // what broke the bound first
    double boundKeptPx = 0, boundTracedPx = 0;
    Polygon traced, kept; // machine units; kept with its arcs as points
};

constexpr double SCENE_PPU = 10;
constexpr double MARK_DIAMETER = 4;

// A dark part drawn on a bright table, with the calibration mark well below
// it, out of sight of it, as on the built-in scene.
Scene Drawn(const std::string& name, const Polygon& part, double halfWidth, double top, double partBottom,
            cv::Point2d start, double scenePixelsPerUnit = SCENE_PPU, const std::vector<Polygon>& holes = {});

// Calibrates on the mark, goes to the start and traces; a run that has not
// closed its outline after limitSeconds counts as failed, with the phase it
// was in. brightness < 0 leaves edge following's Brightness as it is.
Result Run(const Scene& scene, const Truth& truth, unsigned seed, int brightness, bool realTime,
           double limitSeconds);

} // namespace accuracy
