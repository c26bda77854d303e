// What DirectShow's capture pins offer, made into the modes the camera
// settings list, and the video inputs as Windows lists them.
#include <algorithm>

#include <gtest/gtest.h>

#include "video/DirectShowCameras.h"

#ifdef _WIN32
#include <windows.h>

#include <dshow.h>
#endif

namespace {

constexpr long long PER_SECOND = 10000000; // DirectShow's intervals are 100 ns

StreamCapability Capability(const char* format, int width, int height, double fastest, double slowest)
{
    return {format, width, height, static_cast<long long>(PER_SECOND / fastest),
            static_cast<long long>(PER_SECOND / slowest)};
}

} // namespace

TEST(DirectShowCameras, APinsCapabilitiesAreItsModesAtTheirFastestAndTheUsualRatesBelow)
{
    // As a USB webcam's pin lists them: the uncompressed sizes slow above
    // VGA, MJPEG fast at every size; one media type listed twice.
    const std::vector<StreamCapability> capabilities = {
        Capability("YUY2", 640, 480, 30, 5),   Capability("YUY2", 1280, 720, 10, 5),
        Capability("MJPG", 1280, 720, 30, 30), Capability("MJPG", 1920, 1080, 30, 15),
        Capability("MJPG", 1280, 720, 30, 30),
    };
    const std::vector<CameraMode> modes = ModesFromCapabilities(capabilities);
    auto offered = [&](const char* format, int width, int height, double fps) {
        return std::count(modes.begin(), modes.end(), CameraMode{format, width, height, fps});
    };
    EXPECT_EQ(offered("MJPG", 1920, 1080, 30), 1);
    EXPECT_EQ(offered("MJPG", 1920, 1080, 15), 1);
    EXPECT_EQ(offered("MJPG", 1920, 1080, 10), 0); // slower than the pin goes
    EXPECT_EQ(offered("MJPG", 1280, 720, 30), 1);  // once, however often listed
    EXPECT_EQ(offered("MJPG", 1280, 720, 25), 0);  // the pin takes 30 only
    for (const double fps : {30.0, 25.0, 20.0, 15.0, 10.0, 5.0})
        EXPECT_EQ(offered("YUY2", 640, 480, fps), 1) << fps;
    EXPECT_EQ(offered("YUY2", 1280, 720, 10), 1);
    EXPECT_EQ(offered("YUY2", 1280, 720, 15), 0);
    // The default is taken from these as from V4L2's: 720p, and in MJPEG,
    // since the uncompressed 720p reaches only 10 frames a second.
    const std::optional<CameraMode> chosen = ChooseDefaultMode(modes);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (CameraMode{"MJPG", 1280, 720, 30}));
    // A rate from an interval that does not divide a second evenly (NTSC's).
    const std::vector<CameraMode> ntsc = ModesFromCapabilities({{"YUY2", 720, 480, 333667, 333667}});
    ASSERT_EQ(ntsc.size(), 1u);
    EXPECT_DOUBLE_EQ(ntsc[0].fps, 29.97);
}

TEST(DirectShowCameras, MediaTypesWithoutASizeARateOrACodeMakeNoMode)
{
    EXPECT_TRUE(ModesFromCapabilities({{"MJPG", 0, 480, 333333, 333333},
                                       {"MJPG", 640, 480, 0, 0},
                                       {"", 640, 480, 333333, 333333}})
                    .empty());
}

TEST(DirectShowCameras, ASubtypesCodeIsItsFirstFieldOrTheNameOpenCVGivesRGB)
{
    const struct
    {
        unsigned long first;
        bool fourccFamily, rgb24, rgb32;
        const char* code;
    } cases[] = {
        {0x47504A4D, true, false, false, "MJPG"},
        {0x32595559, true, false, false, "YUY2"},
        {0x3231564E, true, false, false, "NV12"},
        {0xe436eb7d, false, true, false, "BGR3"},
        {0xe436eb7e, false, false, true, "BGR4"},
        {0xe436eb7b, false, false, false, ""}, // RGB565: no code of its own
        {0x00000001, true, false, false, ""},  // not printable
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubtypeFourcc(c.first, c.fourccFamily, c.rgb24, c.rgb32), c.code) << c.code;
}

#ifdef _WIN32
namespace {

// A video input of our own in DirectShow's device list, for as long as the
// test needs it: the filter registered under the video input category, as a
// camera's driver registers its own. It is a video renderer, which has no
// capture pin and no camera controls.
class StandInInput
{
public:
    StandInInput()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                    reinterpret_cast<void**>(&mapper))))
            return;
        REGFILTER2 filter{};
        filter.dwVersion = 1;
        filter.dwMerit = MERIT_DO_NOT_USE;
        registered = SUCCEEDED(mapper->RegisterFilter(CLSID_VideoRenderer, NAME, nullptr,
                                                      &CLSID_VideoInputDeviceCategory, NAME, &filter));
    }
    ~StandInInput()
    {
        if (registered)
            mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, NAME, CLSID_VideoRenderer);
        if (mapper)
            mapper->Release();
        CoUninitialize();
    }
    bool Registered() const { return registered; }

    static constexpr const wchar_t* NAME = L"Tracewise stand-in camera \u00e9";

private:
    IFilterMapper2* mapper = nullptr;
    bool registered = false;
};

} // namespace

TEST(DirectShowCameras, WindowsListsItsVideoInputsByNameInTheOrderOpenCVNumbersThem)
{
    const std::vector<CameraDevice> before = ListDirectShowCameras();
    const StandInInput standIn;
    if (!standIn.Registered())
        GTEST_SKIP() << "registering a filter needs the rights to the filter registry";
    const std::vector<CameraDevice> inputs = ListDirectShowCameras();
    ASSERT_EQ(inputs.size(), before.size() + 1);
    int found = -1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(inputs[i].path, std::to_string(i));
        EXPECT_FALSE(inputs[i].name.empty());
        if (inputs[i].name == "Tracewise stand-in camera \xc3\xa9")
            found = static_cast<int>(i);
    }
    ASSERT_GE(found, 0) << "the stand-in input is not listed by its name, in UTF-8";
    // It is bound to ask it, and has no capture pin and no controls to give.
    EXPECT_TRUE(ListDirectShowModes(found).empty());
    EXPECT_EQ(OpenDirectShowControls(found), nullptr);
    // An index past the list has neither.
    const int past = static_cast<int>(inputs.size());
    EXPECT_TRUE(ListDirectShowModes(past).empty());
    for (const auto& range : ListDirectShowControls(past))
        EXPECT_FALSE(range);
}
#endif
