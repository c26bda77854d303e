// Camera, Camera settings...: the devices offered by their drivers' names, a
// network stream's address taken or refused, and the camera chosen opened at
// once, without a restart, while a camera that is not there is reported and
// the window stays usable.
#include <string>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/config.h>
#include <wx/textctrl.h>

#include "app/CameraDialog.h"
#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/MjpegServer.h"

// Walks one dialog through two cameras with different controls. GetControls is read before and
// after the camera is switched, to show that a choice survives whether or not the camera on show
// has that control.
TEST(CameraDialog, OffersTheControlsTheCameraHasWithTheirAutomaticsAndKeepsTheRestAsChosen)
{
    const std::vector<CameraDevice> devices = {{"/dev/video0", "Integrated Camera"}, {"/dev/video2", "USB Microscope"}};
    CameraSource current;
    current.kind = CameraSource::Kind::Device;
    current.address = "/dev/video2";
    // The microscope has gain with an automatic and a manual-only focus; the
    // integrated camera has white balance only.
    auto controlsOf = [](const std::string& path) {
        CameraControlRanges ranges;
        if (path == "/dev/video2") {
            // The last field says whether the control has an automatic, which decides if its box
            // can be ticked; 255 is the maximum the gain slider must show.
            ranges[static_cast<size_t>(CameraControlKind::Gain)] = CameraControlRange{0, 255, 1, 64, true};
            ranges[static_cast<size_t>(CameraControlKind::Focus)] = CameraControlRange{0, 250, 5, 100, false};
        } else {
            ranges[static_cast<size_t>(CameraControlKind::WhiteBalance)] = CameraControlRange{2800, 6500, 10, 4600, true};
        }
        return ranges;
    };
    CameraControlChoices chosen;
    // A manual white balance of 5000 is handed in although the current camera, the microscope, has
    // no such control. It must come back unchanged from GetControls and appear once the integrated
    // camera is picked.
    chosen[static_cast<size_t>(CameraControlKind::WhiteBalance)] = {false, 5000};
    CameraDialog dialog(nullptr, current, devices, std::nullopt, nullptr, chosen, controlsOf);

    wxCheckBox* gainAuto = dialog.GetAutomaticBox(CameraControlKind::Gain);
    wxSlider* gain = dialog.GetControlSlider(CameraControlKind::Gain);
    // Nothing was chosen for gain, so it starts on its automatic and the slider stays disabled.
    EXPECT_TRUE(gainAuto->IsEnabled() && gainAuto->GetValue());
    EXPECT_FALSE(gain->IsEnabled()) << "an automatic control takes no value";
    EXPECT_EQ(gain->GetMax(), 255);
    EXPECT_FALSE(dialog.GetAutomaticBox(CameraControlKind::Focus)->IsEnabled()) << "focus has no automatic";
    EXPECT_TRUE(dialog.GetControlSlider(CameraControlKind::Focus)->IsEnabled());
    EXPECT_FALSE(dialog.GetControlSlider(CameraControlKind::WhiteBalance)->IsEnabled()) << "not offered";

    // SetValue on a wxWidgets check box or slider sends no event, so GetControls has to read the
    // values from the controls themselves rather than rely on change handlers.
    gainAuto->SetValue(false);
    gain->SetValue(90);
    dialog.GetControlSlider(CameraControlKind::Focus)->SetValue(120);
    CameraControlChoices taken = dialog.GetControls();
    EXPECT_EQ(taken[static_cast<size_t>(CameraControlKind::Gain)], (CameraControlSetting{false, 90}));
    EXPECT_EQ(taken[static_cast<size_t>(CameraControlKind::Focus)], (CameraControlSetting{false, 120}));
    EXPECT_EQ(taken[static_cast<size_t>(CameraControlKind::WhiteBalance)], (CameraControlSetting{false, 5000}))
        << "a control this camera lacks keeps its choice";

    // The integrated camera shows the white balance chosen; the
    // microscope's gain, picked away from, keeps what was set.
    dialog.Pick(0);
    // The 5000 handed to the constructor must reach the slider, with the automatic off, even
    // though the control was disabled while the microscope was on show.
    EXPECT_EQ(dialog.GetControlSlider(CameraControlKind::WhiteBalance)->GetValue(), 5000);
    EXPECT_FALSE(dialog.GetAutomaticBox(CameraControlKind::WhiteBalance)->GetValue());
    // The integrated camera reports no gain range, so the slider is disabled again.
    EXPECT_FALSE(dialog.GetControlSlider(CameraControlKind::Gain)->IsEnabled());
    // Switching cameras must not lose the 90 set for the microscope: the gain is still returned
    // while its slider is out of use.
    taken = dialog.GetControls();
    EXPECT_EQ(taken[static_cast<size_t>(CameraControlKind::Gain)], (CameraControlSetting{false, 90}));
}

TEST(CameraDialog, OffersTheDevicesByNameAndTakesOnlyANetworkStreamsAddress)
{
    const std::vector<CameraDevice> devices = {{"/dev/video0", "Integrated Camera"}, {"/dev/video2", "USB Microscope"}};
    CameraSource current;
    current.kind = CameraSource::Kind::Device;
    current.address = "/dev/video2";
    CameraDialog dialog(nullptr, current, devices);
    // Two devices and the network stream entry, which comes last, make three.
    ASSERT_EQ(dialog.GetCameraList()->GetCount(), 3u);
    EXPECT_EQ(dialog.GetCameraList()->GetString(1), "USB Microscope (/dev/video2)");
    // The current source's address, /dev/video2, matches the second device, hence index 1.
    EXPECT_EQ(dialog.GetCameraList()->GetSelection(), 1);
    EXPECT_FALSE(dialog.GetAddressField()->IsEnabled());
    std::string text, error;
    CameraSource source;
    // For a device the text to be stored is its path, not the name shown in the list.
    ASSERT_TRUE(dialog.GetChoice(text, source, error)) << error;
    EXPECT_EQ(text, "/dev/video2");

    // The microscope's modes, the recommended one marked; none is asked of it
    // until one is picked.
    EXPECT_FALSE(dialog.GetMode().has_value());
    // The modes are looked up by device path: two for the microscope and none for any other
    // camera.
    CameraDialog moded(nullptr, current, devices, std::nullopt, [](const std::string& path) {
        return path == "/dev/video2" ? std::vector<CameraMode>{{"MJPG", 1280, 720, 30}, {"YUYV", 640, 480, 30}}
                                     : std::vector<CameraMode>{};
    });
    // Entry 0 stands for no particular mode, so the two modes take entries 1 and 2.
    ASSERT_EQ(moded.GetModeList()->GetCount(), 3u);
    EXPECT_TRUE(moded.GetModeList()->GetString(1).EndsWith("(recommended)")) << moded.GetModeList()->GetString(1);
    // Entry 2 is the second mode, YUYV at 640x480, because the first entry is not a mode.
    moded.GetModeList()->SetSelection(2);
    ASSERT_TRUE(moded.GetMode().has_value());
    EXPECT_EQ(moded.GetMode()->Describe(), "YUYV 640x480 30 fps");
    // Picking another camera must also drop the mode picked before it, or the YUYV choice would be
    // carried over to a camera that never listed it.
    moded.Pick(0); // the integrated camera lists none
    EXPECT_FALSE(moded.GetModeList()->IsEnabled());
    EXPECT_FALSE(moded.GetMode().has_value());

    // Index 2 is the first one past the two devices.
    dialog.Pick(2); // "Network stream"
    EXPECT_TRUE(dialog.GetAddressField()->IsEnabled());
    EXPECT_FALSE(dialog.GetChoice(text, source, error)) << "an empty address was taken";
    // A well-formed address is not enough: the file scheme is refused, and the error has to name
    // it.
    dialog.GetAddressField()->SetValue("file:///etc/passwd");
    EXPECT_FALSE(dialog.GetChoice(text, source, error));
    EXPECT_NE(error.find("not file"), std::string::npos) << error;
    // The spaces at both ends must be gone from the text that GetChoice returns.
    dialog.GetAddressField()->SetValue(" http://cam.local:8080/?action=stream ");
    ASSERT_TRUE(dialog.GetChoice(text, source, error)) << error;
    EXPECT_EQ(source.kind, CameraSource::Kind::Stream);
    EXPECT_EQ(text, "http://cam.local:8080/?action=stream");
}

TEST(CameraDialog, TheCameraChosenIsOpenedAtOnceAndOneThatIsNotThereIsReported)
{
    MjpegServer stream;
    // The program starts with a device path that does not exist, so the failed opening is reported
    // before the dialog is used.
    WriteSettingsFile("[Camera]\nSource=/dev/video-not-here\n");
    tracewiseFrame* frame = StartProgram();
    ASSERT_NE(frame, nullptr);
    auto logHas = [frame](const char* text) { return frame->GetLogControl()->GetValue().Contains(text); };
    // The report arrives while events are being handled, so the test pumps them until the text
    // appears or the time runs out.
    ASSERT_TRUE(PumpUntil([&] { return logHas("/dev/video-not-here) could not be opened"); }, 10000))
        << frame->GetLogControl()->GetValue();

    DialogRecorder recorder(wxID_OK);
    // The recorder calls this when the dialog opens, so the choice is filled in before the dialog
    // is answered with OK.
    recorder.onEnter = [&](wxDialog* dialog) {
        if (auto* cameras = dynamic_cast<CameraDialog*>(dialog)) {
            // The stream entry is found from the end of the list, since the number of cameras
            // attached differs from one computer to the next.
            cameras->Pick(static_cast<int>(cameras->GetCameraList()->GetCount()) - 1);
            cameras->GetAddressField()->SetValue(stream.Address());
        }
    };
    ChooseMenuItem(frame, frame->GetCameraSettingsItem());
    // The new source is already stored when the menu command returns.
    EXPECT_EQ(ReadStoredSetting("/Camera/Source"), stream.Address());
    // This line has to come from the same run, which shows that no restart was needed. The stream
    // server lives until the test ends, so it can still answer here.
    EXPECT_TRUE(PumpUntil([&] { return logHas("Camera opened and running"); }, 15000))
        << frame->GetLogControl()->GetValue();
    StopProgram();
}
