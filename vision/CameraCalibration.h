// How the camera sits on the machine: scale in pixels per machine unit (1.0
// means never calibrated), angle to the machine axes, and a 20 x 20 grid of
// lighting correction factors.
#pragma once

#include <atomic>
#include <mutex>

#include <opencv2/core.hpp>
#include <wx/string.h>

#include "util/Coord2D.h"

class wxConfigBase;

constexpr int LIGHTING_GRID_SIZE = 20;
constexpr int LIGHTING_CELLS = LIGHTING_GRID_SIZE * LIGHTING_GRID_SIZE;

// Reads the comma-separated grid text; unreadable or missing entries give
// 255, every value is clamped to 0..255.
void ParseLightingGrid(const wxString& text, int grid[LIGHTING_CELLS]);
wxString FormatLightingGrid(const int grid[LIGHTING_CELLS]);

// The per-pixel map of the grid for a frame of rows x cols: each cell's value
// sits at the centre of its twentieth of the picture, blended bilinearly in
// between and held beyond the outermost centres.
void BuildLightingMap(const int grid[LIGHTING_CELLS], int rows, int cols, cv::Mat& map);

// The ranges a calibration must lie in to be used: a scale that is finite and
// within 0.01 .. 10000 pixels per unit, a finite angle, and a camera delay
// that is finite and within 0 .. 2000 ms. Anything else would steer the
// machine wrongly (a negative scale turns the servo around) or not at all.
bool IsValidAngleScale(double angle, double scale);
bool IsValidDelay(double ms);

class CameraCalibration
{
public:
    CameraCalibration();

    void SetAngleScale(double angle, double scale);
    Coord2D ApplyForward(const Coord2D& v) const;
    Coord2D ApplyInverse(const Coord2D& v) const;
    void Reset();
    // False when the stored angle or scale is not valid: the record is then
    // reset to uncalibrated, its lighting grid kept.
    bool Load(wxConfigBase* config);
    void Save(wxConfigBase* config) const;

    // Corrects the grey frame in place and returns its mean after correction.
    int ApplyLighting(cv::Mat& grey);
    // The same correction for one region of a whole grey frame, which is
    // left as it was elsewhere.
    void ApplyLightingIn(cv::Mat& grey, const cv::Rect& region);
    // The mean a whole grey frame would have after correction, from a copy
    // of it at a smaller size (every fourth row, say).
    int MeanAfterLighting(const cv::Mat& greySample);

    bool IsCalibrated() const { return GetScale() != 1.0; }
    double GetScale() const { return scale.load(std::memory_order_relaxed); }
    double GetAngle() const { return angle.load(std::memory_order_relaxed); }

    // Copies of the grid for tests and tools.
    void GetLightingGrid(int grid[LIGHTING_CELLS]) const;
    void SetLightingGrid(const int grid[LIGHTING_CELLS]);

private:
    void SetAngleScaleLocked(double angle, double scale);

    // The settings are loaded and saved on the GUI thread while the video
    // thread's jobs and lighting correction use the record.
    mutable std::mutex lock;
    // Read without the lock by the window and the panes.
    std::atomic<double> scale{1.0};
    std::atomic<double> angle{0.0};
    double forward[4] = {1, 0, 0, 1};
    double inverse[4] = {1, 0, 0, 1};
    int lightingGrid[LIGHTING_CELLS];
    cv::Mat lightingMap;
    cv::Mat lightingProduct; // CV_16U, kept from frame to frame
    cv::Mat sampleMap;       // the map at a sample's size
    cv::Mat sampleProduct;
};
