// A camera's modes as its driver lists them, the one taken when the user
// chose none, and the text a chosen one is stored as.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "video/CameraModes.h"

namespace {

// A driver that answers from a table: format -> size -> rates.
class TableQuery : public ModeQuery
{
public:
    std::map<std::string, std::map<std::pair<int, int>, std::vector<double>>> table;
    std::map<std::string, Sizes> stepwise;

    std::vector<std::string> Formats() override
    {
        std::vector<std::string> formats;
        for (const auto& entry : table)
            formats.push_back(entry.first);
        for (const auto& entry : stepwise)
            formats.push_back(entry.first);
        return formats;
    }
    Sizes SizesOf(const std::string& format) override
    {
        if (stepwise.count(format))
            return stepwise[format];
        Sizes sizes;
        for (const auto& entry : table[format])
            sizes.discrete.push_back(entry.first);
        return sizes;
    }
    std::vector<double> RatesOf(const std::string& format, int width, int height) override
    {
        if (stepwise.count(format))
            return {30};
        return table[format][{width, height}];
    }
};

} // namespace

TEST(CameraModes, TheDefaultIsTheLargestUpTo720pThatReaches25FpsUncompressedWhereThatDoes)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::map<std::pair<int, int>, std::vector<double>>> table;
        const char* expected;
    } cases[] = {
        {"a USB webcam: 720p at 30 only in MJPEG",
         {{"YUYV", {{{640, 480}, {30, 15}}, {{1280, 720}, {10}}, {{1920, 1080}, {5}}}},
          {"MJPG", {{{640, 480}, {30}}, {{1280, 720}, {30, 15}}, {{1920, 1080}, {30}}}}},
         "MJPG 1280x720@30"},
        {"uncompressed reaches 25 at 720p", {{"YUYV", {{{1280, 720}, {30}}}}, {"MJPG", {{{1280, 720}, {60}}}}},
         "YUYV 1280x720@30"},
        {"only 1080p beyond 720p: the largest below", {{"MJPG", {{{1920, 1080}, {30}}, {{800, 600}, {25}}}}},
         "MJPG 800x600@25"},
        {"a microscope that never reaches 25", {{"YUYV", {{{640, 480}, {15, 10}}, {{1280, 1024}, {7.5}}}}},
         "YUYV 640x480@15"},
    };
    for (const Case& c : cases) {
        TableQuery query;
        query.table = c.table;
        const auto modes = ListCameraModes(query);
        const auto chosen = ChooseDefaultMode(modes);
        ASSERT_TRUE(chosen.has_value()) << c.what;
        EXPECT_EQ(ModeSetting(*chosen), c.expected) << c.what;
    }
    EXPECT_FALSE(ChooseDefaultMode({}).has_value());
}

TEST(CameraModes, ModesAreListedLargestThenFastestAndAStepwiseRangeAtTheUsualSizes)
{
    TableQuery query;
    query.table = {{"YUYV", {{{640, 480}, {15, 30}}, {{1280, 720}, {10}}}}};
    ModeQuery::Sizes range;
    range.stepwise = true;
    range.minWidth = 320;
    range.minHeight = 240;
    range.maxWidth = 1280;
    range.maxHeight = 800;
    query.stepwise["GREY"] = range;
    const auto modes = ListCameraModes(query);
    std::vector<std::string> listed;
    for (const CameraMode& mode : modes)
        listed.push_back(mode.Describe());
    const std::vector<std::string> expected = {"GREY 1280x720 30 fps", "YUYV 1280x720 10 fps", "GREY 800x600 30 fps",
                                               "GREY 640x480 30 fps",  "YUYV 640x480 30 fps",  "YUYV 640x480 15 fps"};
    EXPECT_EQ(listed, expected);
}

TEST(CameraModes, AStoredModeIsReadBackOrRefused)
{
    const CameraMode mode{"MJPG", 1280, 720, 29.97};
    CameraMode read;
    ASSERT_TRUE(ReadModeSetting(ModeSetting(mode), read));
    EXPECT_EQ(read, mode);
    EXPECT_EQ(ModeSetting(mode), "MJPG 1280x720@29.97");
    for (const char* bad : {"", "MJPG", "MJPG 1280x720", "MJPG 1280x720@", "MJPEG 1280x720@30", "MJPG 1280x720@30x",
                            "MJPG 0x720@30", "MJPG 1280x720@0", "MJPG 99999x720@30", "MJPG 1280,5x720@30"})
        EXPECT_FALSE(ReadModeSetting(bad, read)) << bad;
}
