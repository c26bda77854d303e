#include "video/CameraControls.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A camera whose automatics move their controls on their own, as a hunting
// exposure or focus does, and that records what it was told.
class DriftingCamera : public CameraControlDevice
{
public:
    std::map<CameraControlKind, CameraControlRange> offered;
    std::map<CameraControlKind, int> value;
    std::map<CameraControlKind, bool> automatic;
    std::vector<std::string> told;

    std::optional<CameraControlRange> Range(CameraControlKind kind) override
    {
        const auto it = offered.find(kind);
        return it == offered.end() ? std::nullopt : std::optional<CameraControlRange>(it->second);
    }
    bool Get(CameraControlKind kind, int& v) override
    {
        v = value[kind];
        return true;
    }
    bool Set(CameraControlKind kind, int v) override
    {
        told.push_back(std::string(CameraControlKey(kind)) + "=" + std::to_string(v));
        value[kind] = v;
        return true;
    }
    bool SetAuto(CameraControlKind kind, bool on) override
    {
        told.push_back(std::string(CameraControlKey(kind)) + (on ? " auto" : " manual"));
        automatic[kind] = on;
        return true;
    }
    // The camera's automatics move on.
    void Drift()
    {
        for (auto& [kind, on] : automatic)
            if (on)
                value[kind] += 7;
    }
};

DriftingCamera Webcam()
{
    DriftingCamera camera;
    camera.offered[CameraControlKind::Exposure] = {3, 2047, 1, 250, true};
    camera.offered[CameraControlKind::Gain] = {0, 255, 1, 64, true};
    camera.offered[CameraControlKind::Focus] = {0, 250, 5, 0, true};
    camera.offered[CameraControlKind::WhiteBalance] = {2800, 6500, 10, 4600, true};
    for (auto& [kind, range] : camera.offered)
        camera.value[kind] = range.defaultValue;
    return camera;
}

CameraControlChoices AllAutomatic()
{
    return {};
}

} // namespace

TEST(CameraControls, AutomaticsAreHeldStillWhileAJobRunsAndGivenBackAfter)
{
    DriftingCamera camera = Webcam();
    CameraControlKeeper keeper(camera);
    const CameraControlChoices choices = AllAutomatic();
    keeper.Apply(choices, -1, false);
    EXPECT_FALSE(camera.automatic[CameraControlKind::Exposure]) << "exposure follows the slider, always";
    EXPECT_TRUE(camera.automatic[CameraControlKind::Focus]);
    camera.Drift();
    const int focusAtStart = camera.value[CameraControlKind::Focus];
    const int balanceAtStart = camera.value[CameraControlKind::WhiteBalance];

    // The job starts: every automatic is switched off where it stood.
    for (int frame = 0; frame < 20; ++frame) {
        keeper.Apply(choices, -1, true);
        camera.Drift();
    }
    for (const CameraControlKind kind :
         {CameraControlKind::Gain, CameraControlKind::Focus, CameraControlKind::WhiteBalance})
        EXPECT_FALSE(camera.automatic[kind]) << CameraControlKey(kind);
    // Where the automatics had brought them (7 past their defaults), on the
    // controls' steps, however long the job.
    EXPECT_EQ(focusAtStart, 7);
    EXPECT_EQ(camera.value[CameraControlKind::Focus], 5);
    EXPECT_EQ(balanceAtStart, 4607);
    EXPECT_EQ(camera.value[CameraControlKind::WhiteBalance], 4610);
    EXPECT_EQ(camera.value[CameraControlKind::Gain], 71);

    // Nothing is told twice while nothing changes.
    const size_t toldDuringJob = camera.told.size();
    keeper.Apply(choices, -1, true);
    EXPECT_EQ(camera.told.size(), toldDuringJob);

    keeper.Apply(choices, -1, false);
    for (const CameraControlKind kind :
         {CameraControlKind::Gain, CameraControlKind::Focus, CameraControlKind::WhiteBalance})
        EXPECT_TRUE(camera.automatic[kind]) << CameraControlKey(kind);
}

TEST(CameraControls, ManualChoicesAreKeptInRangeOnStepsAndAMissingControlIsLeftAlone)
{
    DriftingCamera camera = Webcam();
    camera.offered.erase(CameraControlKind::Gain);
    camera.offered[CameraControlKind::WhiteBalance].hasAuto = false;
    CameraControlKeeper keeper(camera);
    CameraControlChoices choices = AllAutomatic();
    choices[static_cast<size_t>(CameraControlKind::Focus)] = {false, 123};
    choices[static_cast<size_t>(CameraControlKind::Gain)] = {false, 10};
    keeper.Apply(choices, -1, false);
    EXPECT_EQ(camera.value[CameraControlKind::Focus], 125);
    EXPECT_FALSE(camera.automatic[CameraControlKind::Focus]);
    for (const std::string& line : camera.told) {
        EXPECT_EQ(line.find("Gain"), std::string::npos) << "a control the camera lacks is never set";
        EXPECT_EQ(line.find("WhiteBalance"), std::string::npos)
            << "a control left automatic without an automatic keeps its value";
    }

    choices[static_cast<size_t>(CameraControlKind::Focus)] = {false, 9000};
    keeper.Apply(choices, -1, true);
    EXPECT_EQ(camera.value[CameraControlKind::Focus], 250);
}

TEST(CameraControls, TheExposureSliderSpansTheCamerasOwnRangeByEqualFactors)
{
    const CameraControlRange uvc{3, 2047, 1, 250, true};
    EXPECT_EQ(ExposureFromSlider(-100, uvc), 3);
    EXPECT_EQ(ExposureFromSlider(50, uvc), 2047);
    EXPECT_EQ(ExposureFromSlider(-500, uvc), 3);
    int last = 0;
    for (int slider = -100; slider <= 50; slider += 10) {
        const int exposure = ExposureFromSlider(slider, uvc);
        EXPECT_GT(exposure, last) << slider;
        last = exposure;
    }
    // Half way along is the geometric middle, not the arithmetic one.
    EXPECT_NEAR(ExposureFromSlider(-25, uvc), 78, 1);
    // A range from zero, on steps.
    EXPECT_EQ(ExposureFromSlider(-100, CameraControlRange{0, 10000, 100, 0, false}), 0);
    EXPECT_EQ(ExposureFromSlider(50, CameraControlRange{0, 10000, 100, 0, false}) % 100, 0);
    // DirectShow's exposure is already a logarithm (2^-13 s to 2^-1 s):
    // equal factors are equal steps, and the middle is the middle.
    const CameraControlRange directShow{-13, -1, 1, -6, true, true};
    EXPECT_EQ(ExposureFromSlider(-100, directShow), -13);
    EXPECT_EQ(ExposureFromSlider(50, directShow), -1);
    EXPECT_EQ(ExposureFromSlider(-25, directShow), -7);
}

TEST(CameraControls, SettingsReadBackAsTheyWereWrittenAndAnythingElseIsAutomatic)
{
    for (const CameraControlSetting setting :
         {CameraControlSetting{true, 0}, CameraControlSetting{false, 0}, CameraControlSetting{false, -12}})
        EXPECT_EQ(ReadControlSetting(ControlSettingText(setting)), setting);
    for (const char* text : {"", "auto", "12x", "x", "99999999999999"})
        EXPECT_TRUE(ReadControlSetting(text).automatic) << text;
}
