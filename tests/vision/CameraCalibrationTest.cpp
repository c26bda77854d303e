/*
 * Checks how a camera's calibration is read from and written to configuration text, and how its
 * lighting grid turns into a per-pixel brightness correction. The tests follow the data in stages:
 * text into cells, cells into a smooth map, map applied to a grey picture whose new mean comes
 * back. Configurations live in memory and every test builds its own record, so the tests share no
 * state and can run in any order.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "vision/CameraCalibration.h"

namespace {

std::unique_ptr<wxFileConfig> EmptyConfig()
{
    // wxFileConfig parses the whole stream in its constructor, so the stream may go out of scope
    // when this returns.
    wxStringInputStream empty(wxEmptyString);
    return std::make_unique<wxFileConfig>(empty);
}

} // namespace

TEST(LightingGrid, ParsesEntriesAndFillsTheRest)
{
    int grid[LIGHTING_CELLS];
    // Numbers are clamped to 0..255, so 300 becomes 255 and -4 becomes 0, while text that is no
    // number gives full brightness rather than darkness.
    ParseLightingGrid("10,300,-4,abc", grid);
    EXPECT_EQ(grid[0], 10);
    EXPECT_EQ(grid[1], 255);
    EXPECT_EQ(grid[2], 0);
    EXPECT_EQ(grid[3], 255);
    for (int i = 4; i < LIGHTING_CELLS; ++i)
        ASSERT_EQ(grid[i], 255) << i;

    // The same array is parsed into again: cells 0 and 2 still hold 10 and 0, so this fails if an
    // empty string leaves old values standing.
    ParseLightingGrid("", grid);
    for (int i = 0; i < LIGHTING_CELLS; ++i)
        ASSERT_EQ(grid[i], 255);
    ParseLightingGrid("7,,9", grid); // an empty entry between commas is unreadable
    EXPECT_EQ(grid[0], 7);
    EXPECT_EQ(grid[1], 255);
    EXPECT_EQ(grid[2], 9);
}

TEST(LightingGrid, SaveAfterResetWritesFourHundredFullCells)
{
    CameraCalibration record;
    // Values other than the defaults go in first, so that Reset has something to undo.
    record.SetAngleScale(0.5, 12.5);
    record.Reset();
    auto config = EmptyConfig();
    record.Save(config.get());
    wxString expected;
    // The stored form ends with a comma after the last cell as well.
    for (int i = 0; i < LIGHTING_CELLS; ++i)
        expected += "255,";
    EXPECT_EQ(config->Read("Brightness"), expected);
    // The fallbacks, 0 here and 9 below, differ from the expected values, so a key that was not
    // written fails the test.
    EXPECT_EQ(config->ReadDouble("Scale", 0), 1.0);
    EXPECT_EQ(config->ReadDouble("Angle", 9), 0.0);
}

TEST(LightingGrid, LoadRoundTripsAngleScaleAndGrid)
{
    CameraCalibration record;
    auto config = EmptyConfig();
    config->Write("Angle", 0.25);
    config->Write("Scale", 8.5);
    config->Write("Brightness", "100,200");
    record.Load(config.get());
    EXPECT_DOUBLE_EQ(record.GetAngle(), 0.25);
    EXPECT_DOUBLE_EQ(record.GetScale(), 8.5);
    int grid[LIGHTING_CELLS];
    record.GetLightingGrid(grid);
    EXPECT_EQ(grid[0], 100);
    EXPECT_EQ(grid[1], 200);
    EXPECT_EQ(grid[2], 255);

    CameraCalibration fresh;
    auto empty = EmptyConfig();
    // Loading from a configuration without keys must not count as a calibration.
    fresh.Load(empty.get());
    EXPECT_FALSE(fresh.IsCalibrated());
    EXPECT_EQ(fresh.GetAngle(), 0.0);
}

TEST(LightingMap, EdgeColumnsHoldTheOuterCellsFor640x480)
{
    int grid[LIGHTING_CELLS];
    for (int r = 0; r < LIGHTING_GRID_SIZE; ++r)
        for (int c = 0; c < LIGHTING_GRID_SIZE; ++c)
            grid[r * LIGHTING_GRID_SIZE + c] = c * 10 + 40; // 40 .. 230 across
    cv::Mat map;
    // With 20 cells across 640 columns a cell is 32 pixels wide, so centres lie at 16, 48 and so
    // on up to 624. Outside the first and last centre there is no neighbour to blend with and the
    // outer cell's value holds. Column 32 lies midway between 16 and 48, giving (40 + 50) / 2 =
    // 45.
    BuildLightingMap(grid, 480, 640, map);
    ASSERT_EQ(map.rows, 480);
    ASSERT_EQ(map.cols, 640);
    for (int j = 0; j <= 16; ++j)
        EXPECT_EQ(map.at<uchar>(100, j), 40) << j;
    for (int j = 624; j < 640; ++j)
        EXPECT_EQ(map.at<uchar>(100, j), 230) << j;
    for (int j = 17; j < 624; ++j) {
        const int v = map.at<uchar>(100, j);
        ASSERT_GE(v, 40);
        ASSERT_LE(v, 230);
    }
    EXPECT_GT(map.at<uchar>(100, 20), 40); // blends start at column 17
    EXPECT_LT(map.at<uchar>(100, 620), 230);
    // Halfway between two cell centres the two values mix equally.
    EXPECT_EQ(map.at<uchar>(100, 32), 45);
}

TEST(LightingMap, EqualCellsGiveExactlyTheirValue)
{
    int grid[LIGHTING_CELLS];
    for (int& cell : grid)
        cell = 255;
    // Blend weights that do not add up exactly would show here as 254. The sizes include ones that
    // 20 does not divide, down to fewer than two pixels per cell.
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(37, 23)}) {
        cv::Mat map;
        BuildLightingMap(grid, size.height, size.width, map);
        double low = 0, high = 0;
        cv::minMaxLoc(map, &low, &high);
        EXPECT_EQ(low, 255) << size;
        EXPECT_EQ(high, 255) << size;
    }
}

TEST(ApplyLighting, FullGridScalesBy255Over256)
{
    CameraCalibration record;
    cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(200));
    // A cell of 255 is not quite neutral: 200 * 255 / 256 = 199.2, stored as 199, and 255 becomes
    // 254. The picture is changed in place and the result is its new mean.
    EXPECT_EQ(record.ApplyLighting(grey), 199);
    EXPECT_EQ(grey.at<uchar>(0, 0), 199);
    EXPECT_EQ(grey.at<uchar>(479, 639), 199);
    cv::Mat white(4, 4, CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(record.ApplyLighting(white), 254);
}

TEST(ApplyLighting, MeanOfALargeWhiteFrameDoesNotOverflow)
{
    CameraCalibration record;
    // 4320 * 7680 pixels of 254 add up to about 8.4e9, while 32 bits end near 4.29e9.
    cv::Mat grey(2160 * 2, 3840 * 2, CV_8UC1, cv::Scalar(255)); // sums past 2^32
    EXPECT_EQ(record.ApplyLighting(grey), 254);
}

TEST(ApplyLighting, GridDarkensItsRegion)
{
    CameraCalibration record;
    int grid[LIGHTING_CELLS];
    for (int& cell : grid)
        cell = 128;
    record.SetLightingGrid(grid);
    cv::Mat grey(48, 64, CV_8UC1, cv::Scalar(200));
    // 200 * 128 / 256 = 100.
    EXPECT_EQ(record.ApplyLighting(grey), 100);
}

TEST(StoredCalibration, ValuesOutsideTheirRangesLeaveTheCameraUncalibrated)
{
    const struct
    {
        const char* stored;
        bool valid;
    } cases[] = {
        {"Scale=8\nAngle=0.05\n", true},
        {"", true}, // never calibrated
        {"Scale=-8\nAngle=0.05\n", false},
        {"Scale=0\n", false},
        {"Scale=0.001\n", false},
        {"Scale=20000\n", false},
        {"Scale=nan\n", false},
        {"Scale=8\nAngle=inf\n", false},
    };
    for (const auto& c : cases) {
        wxStringInputStream text(c.stored);
        wxFileConfig config(text);
        CameraCalibration record;
        EXPECT_EQ(record.Load(&config), c.valid) << c.stored;
        // One bad value rejects the whole record: with Angle=inf even the good scale of 8 is not
        // kept.
        if (!c.valid) {
            EXPECT_FALSE(record.IsCalibrated()) << c.stored;
            EXPECT_EQ(record.GetAngle(), 0.0) << c.stored;
        }
    }
    // Both ends of the range, 0 and 2000, are allowed; NaN has to be refused although it compares
    // false with either limit.
    for (double delay : {0.0, 150.0, 2000.0})
        EXPECT_TRUE(IsValidDelay(delay)) << delay;
    for (double delay : {-1.0, 2000.5, 1e12, std::nan("")})
        EXPECT_FALSE(IsValidDelay(delay)) << delay;
}
