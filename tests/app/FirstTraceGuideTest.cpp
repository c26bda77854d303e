/*
 * Checks the guide's lines against a table of program states, comparing only how each line begins.
 */
#include <gtest/gtest.h>

#include "app/FirstTraceGuide.h"

TEST(FirstTraceGuide, SaysWhatIsMissingAndTheNextStep)
{
    const struct
    {
        // The first three flags are the camera, the machine connection and the calibration; the
        // last is a job under way, which replaces the next step with what is running.
        GuideState state;
        std::vector<const char*> starts; // the beginnings of the lines, in order
    } cases[] = {
        {{false, false, false, false, false}, {"No camera", "No machine connection", "Next: pick Calibration"}},
        {{true, true, false, false, false}, {"Next: pick Calibration"}},
        {{true, true, false, false, true}, {"Calibrating"}},
        {{true, false, true, false, false}, {"No machine connection", "Next: pick Edge following"}},
        {{true, true, true, true, false}, {"Next: pick Edge following"}},
        {{true, true, true, true, true}, {"Tracing"}},
    };
    for (const auto& c : cases) {
        const std::vector<wxString> lines = GuideLines(c.state);
        // The counts must match before the loop, which uses one index for both lists.
        ASSERT_EQ(lines.size(), c.starts.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].StartsWith(c.starts[i])) << lines[i];
    }
}
