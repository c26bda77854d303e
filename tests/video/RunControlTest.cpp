// The run state's one owner: every mode keeps its running flag and run
// count, and the hole measurement works with edge following's controls.
#include <gtest/gtest.h>

#include "video/RunControl.h"

TEST(RunControl, EveryModeIsHeldWithItsRunAndMeasuringHolesSharesEdgeFollowingsControls)
{
    RunControl run;
    for (int mode : {RunControl::MODE_CALIBRATION, RunControl::MODE_HOLE_MEASURE, RunControl::MODE_EDGE_FOLLOWING}) {
        run.SelectMode(mode);
        EXPECT_EQ(run.GetMode(), mode);
        const unsigned before = run.GetState().run;
        ASSERT_TRUE(run.Start());
        EXPECT_FALSE(run.Start()) << "one run at a time";
        const RunControl::State state = run.GetState();
        EXPECT_EQ(state.mode, mode);
        EXPECT_TRUE(state.running);
        EXPECT_EQ(state.run, before + 1);
        run.SelectMode(mode);
        EXPECT_FALSE(run.IsRunning()) << "selecting a mode stops the run";
    }
    run.SelectMode(7);
    EXPECT_EQ(run.GetMode(), RunControl::MODE_EDGE_FOLLOWING) << "an unknown mode is edge following";

    run.SetValue(RunControl::MODE_EDGE_FOLLOWING, CONTROL_BRIGHTNESS, 70);
    run.SetValue(RunControl::MODE_CALIBRATION, CONTROL_BRIGHTNESS, 30);
    EXPECT_EQ(run.GetValue(RunControl::MODE_HOLE_MEASURE, CONTROL_BRIGHTNESS), 70);
}
