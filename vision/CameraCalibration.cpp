/*
 * Turns a grid of brightness factors into a per-pixel map that darkens grey frames, and keeps the
 * camera's rotation and scale beside it. The map is built on first use from the grid and reused
 * while the picture size stays the same, so whatever changes the grid must also release the cached
 * maps. One mutex guards grid, maps, scratch products and rotation coefficients, while angle and
 * scale are atomics that can be read without it. Loading and saving pass the grid through
 * comma-separated text.
 */
#include "vision/CameraCalibration.h"

#include <algorithm>
#include <cmath>

#include <wx/config.h>
#include <wx/tokenzr.h>

void ParseLightingGrid(const wxString& text, int grid[LIGHTING_CELLS])
{
    // Empty tokens are kept so that later entries stay in their cells: "10,,30" gives 10, 255, 30.
    wxStringTokenizer tokens(text, ",", wxTOKEN_RET_EMPTY);
    for (int i = 0; i < LIGHTING_CELLS; ++i) {
        long value = 255;
        if (!tokens.HasMoreTokens() || !tokens.GetNextToken().ToLong(&value))
            value = 255;
        grid[i] = static_cast<int>(std::clamp(value, 0L, 255L));
    }
}

wxString FormatLightingGrid(const int grid[LIGHTING_CELLS])
{
    wxString text;
    text.reserve(LIGHTING_CELLS * 4);
    for (int i = 0; i < LIGHTING_CELLS; ++i)
        text << wxString::Format("%i,", grid[i]);
    return text;
}

namespace {

struct Blend
{
    int low, high;
    float weightHigh; // the weight of `high`; `low` weighs 1 - weightHigh
};

// Where coordinate i of n falls between two grid cells' centres.
Blend BlendFor(int i, int n)
{
    // Cell centres lie half a cell in, hence the 0.5. With 640 pixels a cell is 32 wide: i = 16
    // gives f = 0, exactly cell 0, and i = 32 gives 0.5, an even blend of cells 0 and 1.
    const float f = static_cast<float>(i) * (static_cast<float>(LIGHTING_GRID_SIZE) / static_cast<float>(n)) - 0.5f;
    const int low = static_cast<int>(f);
    const int high = low + 1;
    const float t = f - static_cast<float>(low);
    // The cast to int truncates towards zero, so f = -0.5 gives low = 0 and t = -0.5; a negative t
    // marks the stretch before the first centre.
    if (t < 0)
        return {0, 0, 1.0f};
    if (high >= LIGHTING_GRID_SIZE)
        return {LIGHTING_GRID_SIZE - 1, LIGHTING_GRID_SIZE - 1, 0.0f};
    return {low, high, t};
}

} // namespace

void BuildLightingMap(const int grid[LIGHTING_CELLS], int rows, int cols, cv::Mat& map)
{
    map.create(rows, cols, CV_8UC1);
    std::vector<Blend> columns(static_cast<size_t>(cols));
    for (int j = 0; j < cols; ++j)
        columns[static_cast<size_t>(j)] = BlendFor(j, cols);
    for (int i = 0; i < rows; ++i) {
        const Blend by = BlendFor(i, rows);
        const int* row0 = grid + by.low * LIGHTING_GRID_SIZE;
        const int* row1 = grid + by.high * LIGHTING_GRID_SIZE;
        uchar* out = map.ptr<uchar>(i);
        for (int j = 0; j < cols; ++j) {
            const Blend& bx = columns[static_cast<size_t>(j)];
            // g0 + (g1 - g0) * t, so equal grid values come out exactly.
            const float left = row0[bx.low] + (row1[bx.low] - row0[bx.low]) * by.weightHigh;
            const float right = row0[bx.high] + (row1[bx.high] - row0[bx.high]) * by.weightHigh;
            const float value = left + (right - left) * bx.weightHigh;
            // SetLightingGrid stores values unclamped, so the range is enforced here before the
            // cast to uchar.
            out[j] = static_cast<uchar>(std::clamp(static_cast<int>(value), 0, 255));
        }
    }
}

bool IsValidAngleScale(double angle, double scale)
{
    return std::isfinite(angle) && std::isfinite(scale) && scale >= 0.01 && scale <= 10000;
}

bool IsValidDelay(double ms)
{
    return std::isfinite(ms) && ms >= 0 && ms <= 2000;
}

CameraCalibration::CameraCalibration()
{
    Reset();
}

void CameraCalibration::SetAngleScale(double newAngle, double newScale)
{
    std::lock_guard<std::mutex> guard(lock);
    SetAngleScaleLocked(newAngle, newScale);
}

// The caller must hold the lock: the mutex is not recursive, so calling SetAngleScale from Reset
// or Load would deadlock.
void CameraCalibration::SetAngleScaleLocked(double newAngle, double newScale)
{
    const double c = std::cos(newAngle), s = std::sin(newAngle);
    forward[0] = c;
    forward[1] = s;
    forward[2] = -s;
    forward[3] = c;
    // Turning by the rest of the full circle undoes the forward rotation. At an angle of pi/2,
    // forward takes (1, 0) to (0, -1) and inverse brings it back. Neither matrix includes the
    // scale.
    const double b = 2 * M_PI - newAngle;
    inverse[0] = std::cos(b);
    inverse[1] = std::sin(b);
    inverse[2] = -std::sin(b);
    inverse[3] = std::cos(b);
    angle.store(newAngle, std::memory_order_relaxed);
    scale.store(newScale, std::memory_order_relaxed);
}

Coord2D CameraCalibration::ApplyForward(const Coord2D& v) const
{
    // Keeps the four coefficients from being read halfway through a change of angle.
    std::lock_guard<std::mutex> guard(lock);
    return Coord2D(forward[0] * v.x + forward[1] * v.y, forward[2] * v.x + forward[3] * v.y);
}

Coord2D CameraCalibration::ApplyInverse(const Coord2D& v) const
{
    std::lock_guard<std::mutex> guard(lock);
    return Coord2D(inverse[0] * v.x + inverse[1] * v.y, inverse[2] * v.x + inverse[3] * v.y);
}

void CameraCalibration::Reset()
{
    std::lock_guard<std::mutex> guard(lock);
    SetAngleScaleLocked(0.0, 1.0);
    ParseLightingGrid(wxEmptyString, lightingGrid);
    lightingMap.release();
    sampleMap.release();
}

bool CameraCalibration::Load(wxConfigBase* config)
{
    double a = config->ReadDouble("Angle", 0.0);
    double s = config->ReadDouble("Scale", 1.0);
    const bool valid = IsValidAngleScale(a, s);
    // One bad value discards both, since angle and scale are only used as a pair.
    if (!valid) {
        a = 0.0;
        s = 1.0;
    }
    const wxString gridText = config->Read("Brightness", wxEmptyString);
    std::lock_guard<std::mutex> guard(lock);
    SetAngleScaleLocked(a, s);
    ParseLightingGrid(gridText, lightingGrid);
    lightingMap.release();
    sampleMap.release();
    return valid;
}

void CameraCalibration::Save(wxConfigBase* config) const
{
    config->Write("Angle", GetAngle());
    config->Write("Scale", GetScale());
    wxString gridText;
    {
        std::lock_guard<std::mutex> guard(lock);
        gridText = FormatLightingGrid(lightingGrid);
    }
    config->Write("Brightness", gridText);
}

void CameraCalibration::GetLightingGrid(int grid[LIGHTING_CELLS]) const
{
    std::lock_guard<std::mutex> guard(lock);
    std::copy(lightingGrid, lightingGrid + LIGHTING_CELLS, grid);
}

void CameraCalibration::SetLightingGrid(const int grid[LIGHTING_CELLS])
{
    std::lock_guard<std::mutex> guard(lock);
    std::copy(grid, grid + LIGHTING_CELLS, lightingGrid);
    // EnsureLightingMap compares only sizes, so without these releases frames of the same size
    // would keep the old grid's correction.
    lightingMap.release();
    sampleMap.release();
}

namespace {

// The map of a grid for a picture of the given size, made when it is not.
void EnsureLightingMap(const int grid[LIGHTING_CELLS], const cv::Size& size, cv::Mat& map)
{
    if (map.empty() || map.size() != size)
        BuildLightingMap(grid, size.height, size.width, map);
}

// out = grey * map / 256, rounded down, many pixels at a time: the exact
// 16-bit product, then a scale whose rounding is shifted to round down (the
// fraction is at most 255/256, so it stays under one half). out may be grey.
void Light(const cv::Mat& grey, const cv::Mat& map, cv::Mat& product, cv::Mat& out)
{
    cv::multiply(grey, map, product, 1.0, CV_16U);
    // For 255 * 255 = 65025 the quotient is 254.004, less 0.498 is 253.506, which rounds to 254.
    // Even a factor of 255 therefore lowers each non-zero grey by one.
    product.convertTo(out, CV_8U, 1.0 / 256, -0.498);
}

// The mean of whole grey levels, whose sum is exact in a double.
int MeanGrey(const cv::Mat& grey)
{
    const long long pixels = static_cast<long long>(grey.rows) * grey.cols;
    return pixels == 0 ? 0 : static_cast<int>(static_cast<long long>(cv::sum(grey)[0]) / pixels);
}

} // namespace

// The correction is not idempotent: at a factor of 128, a grey of 200 becomes 100, and 50 if its
// region is passed again. Callers must not overlap regions within a frame.
void CameraCalibration::ApplyLightingIn(cv::Mat& grey, const cv::Rect& region)
{
    std::lock_guard<std::mutex> guard(lock);
    EnsureLightingMap(lightingGrid, grey.size(), lightingMap);
    const cv::Rect inside = region & cv::Rect(0, 0, grey.cols, grey.rows);
    if (inside.empty())
        return;
    // Shares the frame's pixels, so writing to it changes grey itself.
    cv::Mat out = grey(inside);
    cv::Mat product;
    Light(out, lightingMap(inside), product, out);
}

int CameraCalibration::MeanAfterLighting(const cv::Mat& greySample)
{
    std::lock_guard<std::mutex> guard(lock);
    if (greySample.empty())
        return 0;
    // The sample has its own map, since sharing lightingMap would rebuild it at each switch
    // between the two sizes.
    EnsureLightingMap(lightingGrid, greySample.size(), sampleMap);
    cv::Mat lit;
    Light(greySample, sampleMap, sampleProduct, lit);
    return MeanGrey(lit);
}

int CameraCalibration::ApplyLighting(cv::Mat& grey)
{
    std::lock_guard<std::mutex> guard(lock);
    if (grey.empty())
        return 0;
    EnsureLightingMap(lightingGrid, grey.size(), lightingMap);
    Light(grey, lightingMap, lightingProduct, grey);
    return MeanGrey(grey);
}
