/*
 * Checks the geometry and machine commands that picture-following jobs share: pixel offsets become
 * machine moves and velocities through the calibration's angle and scale, and machine movement
 * shifts the tracked target back in pixels. A fake machine records what is sent, so the tests
 * compare commands and need no hardware. The fixture starts the job before each test with no
 * outline, a 640x480 frame and 10 pixels per machine unit.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/FakeMachine.h"
#include "util/LogQueue.h"
#include "vision/CameraCalibration.h"
#include "vision/ImageProcessor.h"

namespace {

class Job : public testing::Test
{
protected:
    void SetUp() override
    {
        calibration.SetAngleScale(0, 10);
        job.Start(cv::Mat(480, 640, CV_8UC3), nullptr, &machine, &calibration);
    }

    FakeMachine machine;
    CameraCalibration calibration;
    ImageProcessor job;
};

void ExpectCoord(const Coord3D& c, float x, float y, float z)
{
    EXPECT_NEAR(c.x, x, 1e-4);
    EXPECT_NEAR(c.y, y, 1e-4);
    // The tolerance for z grows with its size because the spacing of float values does; AXIS_UNSET
    // is compared through here too.
    EXPECT_NEAR(c.z, z, 1e-4 * std::fabs(z) + 1e-4);
}

} // namespace

TEST_F(Job, StartTakesTheFrameGeometry)
{
    EXPECT_EQ(job.width, 640);
    EXPECT_EQ(job.height, 480);
    EXPECT_EQ(job.centreX, 320);
    EXPECT_EQ(job.centreY, 240);
    EXPECT_FALSE(job.velocityActive);
}

TEST_F(Job, TargetFollowsThePictureWhileRunning)
{
    // The first call gives the position from which the next movement is measured.
    job.SetMachinePosition(Coord2D(0, 0), true);
    job.SetMachinePosition(Coord2D(1, 0), true);
    // The machine going one unit right moves the picture content 10 pixels left. For y the sign is
    // the other way round below, since picture rows count downwards.
    EXPECT_NEAR(job.target.x, -10, 1e-9);
    EXPECT_NEAR(job.target.y, 0, 1e-9);
    job.target = Coord2D(0, 0);
    job.SetMachinePosition(Coord2D(1, 1), true);
    EXPECT_NEAR(job.target.x, 0, 1e-9);
    EXPECT_NEAR(job.target.y, 10, 1e-9);
    job.target = Coord2D(33, -7);
    // When not running, the target returns to the picture centre, but the machine position is
    // still taken over.
    job.SetMachinePosition(Coord2D(5, 5), false);
    EXPECT_EQ(job.target.x, 0);
    EXPECT_EQ(job.target.y, 0);
    EXPECT_EQ(job.machinePos.x, 5);
}

TEST_F(Job, VelocityInPictureTermsAndASingleStop)
{
    // A zero velocity is sent only if a movement is out, so of the two stops below just the first
    // reaches the machine.
    EXPECT_TRUE(job.CommandVelocity(Coord2D(0, 0))); // nothing out yet: nothing sent
    EXPECT_TRUE(machine.Velocities().empty());
    EXPECT_TRUE(job.CommandVelocity(Coord2D(100, 50)));
    EXPECT_TRUE(job.CommandVelocity(Coord2D(0, 0)));
    EXPECT_TRUE(job.CommandVelocity(Coord2D(0, 0)));
    const auto sent = machine.Velocities();
    ASSERT_EQ(sent.size(), 2u);
    ExpectCoord(sent[0], 10, 5, 0);
    ExpectCoord(sent[1], 0, 0, 0);
}

TEST_F(Job, MoveByOffsetShiftsThePictureFromTheBase)
{
    // At scale 10 the offset (100, 50) is 10 by 5 units: x = 3 - 10 = -7 and y = 4 + 5 = 9. The
    // feed is scaled likewise, 600 to 60, but an unset feed must pass through unscaled.
    EXPECT_TRUE(job.MoveByOffset(100, 50, AXIS_UNSET, Coord2D(3, 4)));
    EXPECT_TRUE(job.MoveByOffset(100, 50, 600, Coord2D(3, 4)));
    const auto moves = machine.Moves();
    ASSERT_EQ(moves.size(), 2u);
    ExpectCoord(moves[0].target, -7, 9, AXIS_UNSET);
    EXPECT_EQ(moves[0].feed, AXIS_UNSET);
    EXPECT_FLOAT_EQ(moves[1].feed, 60);
}

TEST_F(Job, QuarterTurnCamera)
{
    calibration.SetAngleScale(M_PI / 2, 1);
    // Turned by 90 degrees, a picture offset along y becomes a machine move along x.
    EXPECT_TRUE(job.MoveByOffset(0, 10, AXIS_UNSET, Coord2D(0, 0)));
    ExpectCoord(machine.Moves().back().target, 10, 0, AXIS_UNSET);
    // Image point to machine point inverts the forward model.
    job.machinePos = Coord2D(2, 3);
    const Coord2D p = job.ImageToMachine(Coord2D(5, 0));
    EXPECT_NEAR(p.x, 2, 1e-9);
    EXPECT_NEAR(p.y, 3 - 5, 1e-9);
}

TEST_F(Job, WithoutAMachineNothingIsSent)
{
    job.machine = nullptr;
    EXPECT_FALSE(job.CommandVelocity(Coord2D(1, 1)));
    EXPECT_FALSE(job.MoveByOffset(1, 1, AXIS_UNSET, Coord2D()));
}

TEST_F(Job, RefusedMoveIsLogged)
{
    wxString text;
    // The log queue outlives a single test, so older messages are drained before the one expected
    // here.
    while (LogQueue().Pop(text)) {
    }
    // The fake records a move even when it refuses it, which the last check relies on.
    machine.acceptCommands = false;
    EXPECT_FALSE(job.MoveToOffset(Coord2D(10.9, -3.9), AXIS_UNSET, Coord2D(0, 0)));
    ASSERT_TRUE(LogQueue().Pop(text));
    EXPECT_EQ(text, "Move failed");
    // The offset was truncated toward zero: (10, -3) at scale 10.
    ExpectCoord(machine.Moves().back().target, -1.0f, -0.3f, AXIS_UNSET);
}
