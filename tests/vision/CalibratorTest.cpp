#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tests/support/FakeMachine.h"
#include "tests/support/QueuedLog.h"
#include "vision/CameraCalibration.h"
#include "vision/Calibrator.h"

namespace {

class CalibratorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        DrainLogQueue();
        job.Start(cv::Mat(480, 640, CV_8UC3), nullptr, &machine, &calibration);
    }
    // A bright mask with a dark disc.
    static cv::Mat MaskWithDisc(cv::Point centre, int radius)
    {
        cv::Mat mask(480, 640, CV_8UC1, cv::Scalar(255));
        cv::circle(mask, centre, radius, cv::Scalar(0), cv::FILLED);
        return mask;
    }
    std::vector<wxString> Log() { return DrainLogQueue(); }
    // The calibrator in its first delay sweep, the mark (radius 15) seen at
    // rest before it.
    void InFirstSweep(int sweepEnd)
    {
        calibration.SetAngleScale(0, 8);
        job.step = 15;
        job.index = 0;
        job.sweepEnd = sweepEnd;
        job.requireMark = false;
        job.lastMark.x = Calibrator::NO_MARK;
        job.restRadius = 15;
    }
    // One frame, captured periodUs after the last: the mark at seenX in the
    // picture, the tracked point at trackedX.
    void SweepFrame(double seenX, double trackedX, long long periodUs)
    {
        job.target = Coord2D(trackedX, 0);
        cv::Mat mask = MaskWithDisc(cv::Point(320 + static_cast<int>(seenX), 240), 15);
        capturedUs += periodUs;
        job.SetFrameTime(capturedUs);
        job.Process(mask, 10, true, 0);
    }

    FakeMachine machine;
    CameraCalibration calibration;
    Calibrator job;
    long long capturedUs = 1000000;
};

} // namespace

TEST_F(CalibratorFixture, FindsTheMarkAndItsEqualAreaRadius)
{
    cv::Mat mask = MaskWithDisc(cv::Point(400, 100), 15);
    ASSERT_TRUE(job.FindTarget(mask));
    EXPECT_NEAR(job.markPos.x, 80, 0.01);
    EXPECT_NEAR(job.markPos.y, -140, 0.01);
    EXPECT_EQ(job.markRadius, 15);
    // Examined pixels are marked with 50 and not found again.
    EXPECT_EQ(mask.at<uchar>(100, 400), 50);
    EXPECT_FALSE(job.FindTarget(mask));
    EXPECT_EQ(job.markRadius, 0);
}

TEST_F(CalibratorFixture, OnceFoundTheMarkIsSoughtNearWhereItWasAndElsewhereOnlyWhenNotThere)
{
    std::vector<cv::Rect> asked;
    job.SetRegionPreparer([&asked](const cv::Rect& region) { asked.push_back(region); });
    const cv::Rect whole(0, 0, 640, 480);
    struct Case
    {
        const char* name;
        cv::Point centre;
        bool onlyNear; // found within the part of the picture near the last sighting
    } cases[] = {
        {"first sighting", {400, 100}, false},
        {"moved a little", {430, 110}, true},
        {"jumped across the picture", {120, 380}, false},
        {"moved a little again", {100, 370}, true},
    };
    for (const Case& c : cases) {
        asked.clear();
        cv::Mat mask = MaskWithDisc(c.centre, 15);
        ASSERT_TRUE(job.FindTarget(mask)) << c.name;
        EXPECT_NEAR(job.markPos.x, c.centre.x - 320, 0.01) << c.name;
        EXPECT_NEAR(job.markPos.y, c.centre.y - 240, 0.01) << c.name;
        ASSERT_FALSE(asked.empty()) << c.name;
        EXPECT_EQ(asked.back() == whole, !c.onlyNear) << c.name;
        if (c.onlyNear) {
            EXPECT_EQ(asked.size(), 1u) << c.name;
            EXPECT_LT(asked.back().area(), whole.area() / 2) << c.name;
        }
    }
    // Not found near where it was nor anywhere: the whole picture was searched.
    asked.clear();
    cv::Mat empty(480, 640, CV_8UC1, cv::Scalar(255));
    EXPECT_FALSE(job.FindTarget(empty));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), whole);
}

TEST_F(CalibratorFixture, AMarkCutByTheNearPartsBorderIsFoundWhole)
{
    // The mark moved half out of the part searched first: there it touches
    // the part's border, and the whole picture's search must still see all
    // of it, none of it left marked as examined.
    cv::Mat first = MaskWithDisc(cv::Point(320, 240), 15);
    ASSERT_TRUE(job.FindTarget(first));
    const int reach = 3 * 15 + 640 / 8;
    cv::Mat moved = MaskWithDisc(cv::Point(320 + reach, 240), 15);
    ASSERT_TRUE(job.FindTarget(moved));
    EXPECT_NEAR(job.markPos.x, reach, 0.01);
    EXPECT_EQ(job.markRadius, 15);
}

TEST_F(CalibratorFixture, PatternFromTheMarkRadius)
{
    job.markRadius = 15;
    job.SetPattern();
    const Coord2D expected[] = {{265, 185}, {275, 195}, {-275, 195}, {-275, -195}, {275, -195}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(job.points[i].pattern.x, expected[i].x) << i;
        EXPECT_EQ(job.points[i].pattern.y, expected[i].y) << i;
    }
}

TEST_F(CalibratorFixture, SmallOrBorderRegionsAreNeverTheMark)
{
    struct Case
    {
        const char* name;
        cv::Rect decoy;
    } cases[] = {
        {"399 pixels", cv::Rect(100, 50, 21, 19)},
        {"touching the left border", cv::Rect(0, 60, 40, 40)},
        {"touching the right border", cv::Rect(600, 60, 40, 40)},
        {"seed in the last column", cv::Rect(639, 60, 1, 1)},
        {"touching the top row", cv::Rect(100, 0, 40, 40)},
    };
    for (const Case& c : cases) {
        cv::Mat mask = MaskWithDisc(cv::Point(320, 300), 20);
        cv::rectangle(mask, c.decoy, cv::Scalar(0), cv::FILLED);
        if (c.decoy.x == 639) // a dark column down the right border, seeded at its top
            cv::rectangle(mask, cv::Rect(639, 60, 1, 300), cv::Scalar(0), cv::FILLED);
        ASSERT_TRUE(job.FindTarget(mask)) << c.name;
        EXPECT_NEAR(job.markPos.x, 0, 0.5) << c.name;
        EXPECT_NEAR(job.markPos.y, 60, 0.5) << c.name;
    }
    cv::Mat bottom(480, 640, CV_8UC1, cv::Scalar(255));
    cv::rectangle(bottom, cv::Rect(300, 440, 40, 40), cv::Scalar(0), cv::FILLED);
    EXPECT_FALSE(job.FindTarget(bottom)); // reaches past the last row
}

TEST_F(CalibratorFixture, APieceOfARegionThatReachesABorderIsNeverTheMark)
{
    // A dark band down from the top row with a block hanging off its foot:
    // the fill from the band's seed takes the band and the foot's first row,
    // and leaves the block below, which alone would look like a mark.
    auto hook = [](cv::Mat& mask) {
        cv::rectangle(mask, cv::Rect(100, 0, 11, 101), cv::Scalar(0), cv::FILLED);
        cv::rectangle(mask, cv::Rect(100, 100, 101, 1), cv::Scalar(0), cv::FILLED);
        cv::rectangle(mask, cv::Rect(120, 101, 81, 100), cv::Scalar(0), cv::FILLED);
    };
    cv::Mat alone(480, 640, CV_8UC1, cv::Scalar(255));
    hook(alone);
    EXPECT_FALSE(job.FindTarget(alone));

    cv::Mat withMark = MaskWithDisc(cv::Point(320, 400), 20);
    hook(withMark);
    ASSERT_TRUE(job.FindTarget(withMark));
    EXPECT_NEAR(job.markPos.y, 160, 0.5);

    // A few specks of noise at the mark's rim leave it the mark.
    cv::Mat specks = MaskWithDisc(cv::Point(320, 300), 20);
    for (int column : {317, 323})
        specks.at<uchar>(321, column) = 0; // below the disc's lowest row, off the fill's column
    ASSERT_EQ(specks.at<uchar>(321, 320), 255);
    ASSERT_TRUE(job.FindTarget(specks));
    EXPECT_NEAR(job.markPos.x, 0, 0.5);
}

TEST_F(CalibratorFixture, OnceSeenAtRestTheMarkIsToldFromOtherShapesByItsSize)
{
    // A dark blob of another size lies before the mark in reading order.
    auto twoShapes = [this] {
        cv::Mat mask = MaskWithDisc(cv::Point(320, 300), 15);
        cv::circle(mask, cv::Point(150, 100), 33, cv::Scalar(0), cv::FILLED);
        return mask;
    };
    cv::Mat unknown = twoShapes();
    ASSERT_TRUE(job.FindTarget(unknown));
    EXPECT_GT(job.markRadius, 30); // the first region, while the mark's size is not known

    job.restRadius = 15;
    cv::Mat known = twoShapes();
    ASSERT_TRUE(job.FindTarget(known));
    EXPECT_EQ(job.markRadius, 15);
    EXPECT_NEAR(job.markPos.y, 60, 0.5);

    // A calibration abandoned forgets the size: the user may bring another mark.
    job.Abort();
    EXPECT_EQ(job.restRadius, 0);
}

TEST_F(CalibratorFixture, ServoClampsTheSpeedAndArrivesWithinHalfAPixel)
{
    calibration.SetAngleScale(0, 1);
    job.markPos = Coord2D(100, 0);
    EXPECT_FALSE(job.ServoTo(Coord2D(0, 0), 10 / 5.0));
    ASSERT_EQ(machine.Velocities().size(), 1u);
    // (-100, 0) clamped to length 50, times 0.5 x 2, becomes a machine velocity
    EXPECT_FLOAT_EQ(machine.Velocities()[0].x, 50);
    EXPECT_FLOAT_EQ(machine.Velocities()[0].y, 0);

    job.markPos = Coord2D(0.4, -0.4);
    EXPECT_TRUE(job.ServoTo(Coord2D(0, 0), 2));
    EXPECT_EQ(machine.Velocities().back(), Coord3D()); // the stop
    machine.SetMoving(true);
    EXPECT_FALSE(job.ServoTo(Coord2D(0, 0), 2)); // in place, still moving
    machine.SetMoving(false);
    job.markPos = Coord2D(0.5, 0);
    EXPECT_FALSE(job.ServoTo(Coord2D(0, 0), 2));
}

TEST_F(CalibratorFixture, FirstEstimateFromTheMachineDisplacement)
{
    Calibrator::PatternPoint point;
    point.pattern = Coord2D(-100, 50);
    job.Estimate(point, Coord2D(-10, 5)); // a move of (+10, +5) with X negated
    EXPECT_NEAR(point.angleError, 0, 1e-12);
    EXPECT_NEAR(point.scaleRatio, 10, 1e-12);
}

TEST_F(CalibratorFixture, RefinementCorrectsAWrongFirstScale)
{
    // True scale 10, first estimate 11: every move lands at 10/11 of the pattern.
    calibration.SetAngleScale(0, 11);
    job.markRadius = 15;
    job.SetPattern();
    for (int i = 1; i <= 4; ++i) {
        const Coord2D& p = job.points[i].pattern;
        job.points[i].measured = Coord2D(p.x * 10 / 11, p.y * 10 / 11);
    }
    job.step = 8;
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.Process(mask, 10, true, 0);
    EXPECT_NEAR(calibration.GetScale(), 10, 1e-9);
    EXPECT_NEAR(calibration.GetAngle(), 0, 1e-12);
    EXPECT_EQ(job.step, 10); // the return move went out in the same frame
}

TEST_F(CalibratorFixture, RefinementCorrectsAWrongFirstAngle)
{
    // First estimate 2 degrees off: measured offsets are the pattern turned back.
    const double truth = 0.1, first = 0.1 + 2 * M_PI / 180;
    calibration.SetAngleScale(first, 8);
    job.markRadius = 15;
    job.SetPattern();
    const double e = first - truth;
    for (int i = 1; i <= 4; ++i) {
        // the picture model turns a displacement by the camera angle: moving
        // with the wrong angle lands the mark turned by the error
        const Coord2D& p = job.points[i].pattern;
        job.points[i].measured = Coord2D(std::cos(e) * p.x - std::sin(e) * p.y, std::sin(e) * p.x + std::cos(e) * p.y);
    }
    job.step = 8;
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.Process(mask, 10, true, 0);
    EXPECT_NEAR(std::fabs(calibration.GetAngle() - truth), 0, 1e-9);
}

TEST_F(CalibratorFixture, SecondPassDelayAndItsWait)
{
    job.index = 2;
    job.step = 16;
    job.delays[0].sum = 100;
    job.delays[1].sum = 100;
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.requireMark = false;
    job.Process(mask, 10, true, 0);
    EXPECT_EQ(machine.GetDelay(), 106);
    EXPECT_NEAR(job.wait, 0.212, 1e-9);
    EXPECT_EQ(job.step, 12);
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Average camera delay = 100.00 ms");
}

TEST_F(CalibratorFixture, TheRefiningPassLogsTheDelayItAmountsToNotWhatWasLeftOver)
{
    // With 106 ms set, the third and fourth sweeps see the mark lag by what
    // is left: -6 ms. The delay they measure is 100 ms.
    machine.SetDelay(106);
    job.index = 4;
    job.step = 16;
    job.delays[2].sum = -6;
    job.delays[3].sum = -6;
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.requireMark = false;
    job.Process(mask, 10, true, 0);
    EXPECT_DOUBLE_EQ(machine.GetDelay(), 106 - 6 * 1.06);
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Average camera delay = 100.00 ms");
}

TEST_F(CalibratorFixture, ASweepWithoutTwoSightingsAbortsWithoutNaN)
{
    job.step = 15;
    job.index = 0;
    job.sweepEnd = 640;
    job.target = Coord2D(700, 0); // the sweep is over
    job.requireMark = false;
    machine.SetDelay(0);
    cv::Mat empty(480, 640, CV_8UC1, cv::Scalar(255));
    job.Process(empty, 10, true, 0);
    EXPECT_EQ(job.step, 0);
    EXPECT_EQ(machine.GetDelay(), 0);
    EXPECT_FALSE(std::isnan(job.delays[0].sum));
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].Contains("not seen"));
}

TEST_F(CalibratorFixture, NotRunningAbortsEveryFrameWithOneStop)
{
    calibration.SetAngleScale(0, 8);
    job.step = 5;
    job.CommandVelocity(Coord2D(100, 0));
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    for (int frame = 0; frame < 5; ++frame) {
        job.Process(mask.clone(), 10, false, 0);
        EXPECT_EQ(job.step, 0);
    }
    const auto sent = machine.Velocities();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Coord3D());
}

TEST_F(CalibratorFixture, StepZeroResetsAndLogs)
{
    calibration.SetAngleScale(0.3, 9);
    machine.SetDelay(50);
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.Process(mask, 10, true, 0);
    EXPECT_EQ(job.step, 1);
    EXPECT_EQ(calibration.GetScale(), 1.0);
    EXPECT_EQ(machine.GetDelay(), 0);
    EXPECT_EQ(Log(), std::vector<wxString>{"Started calibration"});
}

TEST_F(CalibratorFixture, StalledFramesAreLeftOutOfTheDelay)
{
    InFirstSweep(640);
    // The mark is seen at 100, then at 100.1 (the picture did not move), then
    // 21 pixels further, with the tracked point 42 pixels ahead: a lag of two
    // frames of 1/30 s each.
    // Frame periods come from the frames' capture stamps, so a slow
    // computer cannot stretch them.
    const double positions[] = {100, 100.1, 121.1};
    for (double x : positions)
        SweepFrame(x, x + 42, 33000);
    ASSERT_EQ(job.delays[0].count, 1); // the stalled sighting was left out
    EXPECT_NEAR(job.delays[0].lagSum / job.delays[0].speedSum * 1000, 2 * 33.0, 1);
}

TEST_F(CalibratorFixture, ASweepOfUnevenStepsMeasuresTheDelayOfItsMeanSpeed)
{
    // A machine that reports its position in steps: the mark moves 20 and
    // 40 pixels in turn per frame (900 pixels a second on average), always
    // 60 pixels behind the tracked point. Frame by frame the lag is 100 or
    // 50 ms (75 on average); at the mean speed it is 66.7 ms.
    InFirstSweep(230); // passed by the tracked point in the last frame
    job.sweepFactor = 0.05; // slow enough that a 20 pixel step is no stall
    double x = -200;
    for (int frame = 0; frame < 13; ++frame) {
        x += frame % 2 == 0 ? 20 : 40;
        SweepFrame(x, x + 60, 33333);
    }
    EXPECT_EQ(job.index, 1);
    EXPECT_NEAR(job.delays[0].sum, 66.7, 0.5);
}

TEST_F(CalibratorFixture, WhatIsSeenInTheMarksSteadIsLeftOutOfTheDelay)
{
    // The mark crosses the picture 30 pixels a frame, 60 pixels behind the
    // tracked point (66.7 ms at 900 pixels a second), and leaves it. Then a
    // dark shape of the mark's size comes in from the side the mark came
    // from and moves on as the picture does: first against the sweep, then
    // with it, but 640 pixels behind the tracked point.
    InFirstSweep(600);
    job.sweepFactor = 0.05;
    double x = -270;
    for (; x <= 270; x += 30)
        SweepFrame(x, x + 60, 33333);
    for (double shape = -250; x + 60 < 600; shape += 30, x += 30)
        SweepFrame(shape, x + 60 + 30, 33333);
    SweepFrame(0, 700, 33333); // the tracked point passes the sweep's end
    ASSERT_EQ(job.index, 1);
    EXPECT_NEAR(job.delays[0].sum, 66.7, 0.5);
}

TEST_F(CalibratorFixture, MeasuredValuesOutsideTheirRangesAreNeverUsed)
{
    // Refinement whose measured offsets make the scale come out at 0, below
    // zero or without end.
    const struct
    {
        double factor; // measured = pattern * factor
    } cases[] = {{0.0}, {1e-9}, {1e9}};
    for (const auto& c : cases) {
        calibration.SetAngleScale(0, 8);
        job.markRadius = 15;
        job.SetPattern();
        for (int i = 1; i <= 4; ++i)
            job.points[i].measured = Coord2D(job.points[i].pattern.x * c.factor, job.points[i].pattern.y * c.factor);
        job.step = 8;
        cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
        job.Process(mask, 10, true, 0);
        EXPECT_FALSE(calibration.IsCalibrated()) << c.factor;
        EXPECT_EQ(job.step, 0) << c.factor;
        EXPECT_EQ(Count(Log(), "The calibration measured values that are not valid: calibrate the camera again"), 1)
            << c.factor;
    }
    // A delay sweep that measured past the delay line's reach.
    calibration.SetAngleScale(0, 8);
    job.index = 2;
    job.step = 16;
    job.delays[0].sum = 5000;
    job.delays[1].sum = 5000;
    job.requireMark = false;
    cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
    job.Process(mask, 10, true, 0);
    EXPECT_EQ(job.step, 0);
    EXPECT_FALSE(calibration.IsCalibrated());
}

TEST_F(CalibratorFixture, DelaySweepsStayUnderTheMaximumSpeed)
{
    calibration.SetAngleScale(0, 8);
    const struct
    {
        float maxSpeed;
        float sweep; // units per minute: a picture width a second is 640 * 60 / 8 = 4800
    } cases[] = {{100000, 4800}, {2000, 1800}};
    for (const auto& c : cases) {
        machine.SetMaxSpeed(c.maxSpeed);
        job.index = 0;
        job.step = 14;
        job.requireMark = false;
        cv::Mat mask = MaskWithDisc(cv::Point(320, 240), 15);
        job.Process(mask, 10, true, 0);
        ASSERT_EQ(job.step, 15) << c.maxSpeed;
        EXPECT_NEAR(std::fabs(machine.Velocities().back().x), c.sweep, 0.5) << c.maxSpeed;
        job.Abort();
    }
}
