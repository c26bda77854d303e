// Camera, Camera settings...: the devices offered by their drivers' names, a
// network stream's address taken or refused, and the camera chosen opened at
// once, without a restart, while a camera that is not there is reported and
// the window stays usable.
#include <string>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/textctrl.h>

#include "app/CameraDialog.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/MjpegServer.h"

TEST(CameraDialog, OffersTheDevicesByNameAndTakesOnlyANetworkStreamsAddress)
{
    const std::vector<CameraDevice> devices = {{"/dev/video0", "Integrated Camera"}, {"/dev/video2", "USB Microscope"}};
    CameraSource current;
    current.kind = CameraSource::Kind::Device;
    current.address = "/dev/video2";
    CameraDialog dialog(nullptr, current, devices);
    ASSERT_EQ(dialog.GetCameraList()->GetCount(), 3u);
    EXPECT_EQ(dialog.GetCameraList()->GetString(1), "USB Microscope (/dev/video2)");
    EXPECT_EQ(dialog.GetCameraList()->GetSelection(), 1);
    EXPECT_FALSE(dialog.GetAddressField()->IsEnabled());
    std::string text, error;
    CameraSource source;
    ASSERT_TRUE(dialog.GetChoice(text, source, error)) << error;
    EXPECT_EQ(text, "/dev/video2");

    // The microscope's modes, the recommended one marked; none is asked of it
    // until one is picked.
    EXPECT_FALSE(dialog.GetMode().has_value());
    CameraDialog moded(nullptr, current, devices, std::nullopt, [](const std::string& path) {
        return path == "/dev/video2" ? std::vector<CameraMode>{{"MJPG", 1280, 720, 30}, {"YUYV", 640, 480, 30}}
                                     : std::vector<CameraMode>{};
    });
    ASSERT_EQ(moded.GetModeList()->GetCount(), 3u);
    EXPECT_TRUE(moded.GetModeList()->GetString(1).EndsWith("(recommended)")) << moded.GetModeList()->GetString(1);
    moded.GetModeList()->SetSelection(2);
    ASSERT_TRUE(moded.GetMode().has_value());
    EXPECT_EQ(moded.GetMode()->Describe(), "YUYV 640x480 30 fps");
    moded.Pick(0); // the integrated camera lists none
    EXPECT_FALSE(moded.GetModeList()->IsEnabled());
    EXPECT_FALSE(moded.GetMode().has_value());

    dialog.Pick(2); // "Network stream"
    EXPECT_TRUE(dialog.GetAddressField()->IsEnabled());
    EXPECT_FALSE(dialog.GetChoice(text, source, error)) << "an empty address was taken";
    dialog.GetAddressField()->SetValue("file:///etc/passwd");
    EXPECT_FALSE(dialog.GetChoice(text, source, error));
    EXPECT_NE(error.find("not file"), std::string::npos) << error;
    dialog.GetAddressField()->SetValue(" http://cam.local:8080/?action=stream ");
    ASSERT_TRUE(dialog.GetChoice(text, source, error)) << error;
    EXPECT_EQ(source.kind, CameraSource::Kind::Stream);
    EXPECT_EQ(text, "http://cam.local:8080/?action=stream");
}

TEST(CameraDialog, TheCameraChosenIsOpenedAtOnceAndOneThatIsNotThereIsReported)
{
    MjpegServer stream;
    WriteSettingsFile("[Camera]\nSource=/dev/video-not-here\n");
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    auto logHas = [frame](const char* text) { return frame->GetLogControl()->GetValue().Contains(text); };
    ASSERT_TRUE(PumpUntil([&] { return logHas("/dev/video-not-here) could not be opened"); }, 10000))
        << frame->GetLogControl()->GetValue();

    DialogRecorder recorder(wxID_OK);
    recorder.onEnter = [&](wxDialog* dialog) {
        if (auto* cameras = dynamic_cast<CameraDialog*>(dialog)) {
            cameras->Pick(static_cast<int>(cameras->GetCameraList()->GetCount()) - 1);
            cameras->GetAddressField()->SetValue(stream.Address());
        }
    };
    ChooseMenuItem(frame, frame->GetCameraSettingsItem());
    EXPECT_EQ(ReadStoredSetting("/Camera/Source"), stream.Address());
    EXPECT_TRUE(PumpUntil([&] { return logHas("Camera opened and running"); }, 15000))
        << frame->GetLogControl()->GetValue();
    StopProgram();
}
