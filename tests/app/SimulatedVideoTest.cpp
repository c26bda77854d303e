/*
 * Runs the window and its video thread on a simulated camera and checks the pixels, the status bar
 * and what closing leaves behind. For the view test, ShowMode switches through the buttons,
 * Picture copies the thread's latest image and Measure counts kinds of pixels in that copy. Frames
 * arrive on another thread, so most checks on them poll with PumpUntil. The hung camera test does
 * without the fixture and uses a child process, because what it measures is whether and how fast a
 * whole process ends.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/filename.h>
#include <wx/config.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/tracewiseFrame.h"
#include "tests/support/GuiTestSupport.h"
#include "video/VideoThread.h"

namespace {

class SimulatedVideo : public testing::Test
{
protected:
    void SetUp() override
    {
        frame = StartSimulation(wxEmptyString);
        // A fatal failure in SetUp skips the test body, so the tests can use frame without
        // checking it.
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override { StopSimulation(); }

    // A copy of the picture the video thread last handed over.
    wxImage Picture()
    {
        VideoThread* thread = frame->GetVideoThread();
        // The lock is held until the copy is made. wxImage shares its data between plain copies,
        // so Copy() is needed for pixels the thread can no longer change.
        wxMutexLocker lock(thread->pictureLock);
        return thread->picture.Copy();
    }

    // Setting the button sends no event, so the event is sent by hand to make the window switch
    // its view.
    void ShowMode(int mode)
    {
        auto* button = dynamic_cast<wxToggleButton*>(
            wxWindow::FindWindowByName(wxString::Format("ID_MODEBUTTON%d", mode + 1), frame));
        button->SetValue(true);
        wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
        PumpEvents(300); // a few frames in the new mode
    }

    tracewiseFrame* frame = nullptr;
};

// Binary pixels are also counted as grey, so binaryPixels can never exceed greyPixels.
struct PixelStats
{
    int greyPixels = 0;   // all three channels equal
    int binaryPixels = 0; // black or white
    int total = 0;
};

// The data holds three bytes per pixel without gaps. A pixel of 50, 50, 50 counts as grey and
// binary, 200, 200, 200 as grey only, and 0, 0, 255 as neither.
PixelStats Measure(const wxImage& image)
{
    PixelStats stats;
    const unsigned char* p = image.GetData();
    const int n = image.GetWidth() * image.GetHeight();
    for (int i = 0; i < n; ++i, p += 3) {
        const bool grey = p[0] == p[1] && p[1] == p[2];
        stats.greyPixels += grey;
        // the calibrator marks the regions it examined with 50
        stats.binaryPixels += grey && (p[0] == 0 || p[0] == 50 || p[0] == 255);
    }
    stats.total = n;
    return stats;
}

} // namespace

TEST_F(SimulatedVideo, FramesReachTheWindowInEveryViewMode)
{
    // Waits for the first rate display, so frames are flowing before a picture is read.
    ASSERT_TRUE(PumpUntil([this] { return frame->GetStatusBar()->GetStatusText().StartsWith("Display"); },
                          10000));
    EXPECT_TRUE(frame->GetStatusBar()->GetStatusText().Contains("FPS Video"));
    EXPECT_TRUE(frame->GetLogControl()->GetValue().Contains("Camera opened and running..."));
    EXPECT_GT(frame->GetDisplayRate().rate, 0.0f);

    ShowMode(0);
    PixelStats original = Measure(Picture());
    EXPECT_EQ(original.total, 640 * 480);
    EXPECT_LT(original.greyPixels, original.total / 2); // noise differs per channel
    SaveWindowShot(frame, "view-original");

    // The limit of 0.9 means 276480 of the 307200 pixels.
    ShowMode(1);
    // All grey but the overlay circles (the calibrator takes the whole part for a mark).
    EXPECT_TRUE(PumpUntil([this, &original] { return Measure(Picture()).greyPixels > original.total * 0.9; }, 5000))
        << Measure(Picture()).greyPixels;
    SaveWindowShot(frame, "view-processed");

    ShowMode(2);
    EXPECT_TRUE(PumpUntil(
        [this] { PixelStats mask = Measure(Picture()); return mask.binaryPixels > mask.total * 0.9; }, 5000));
    SaveWindowShot(frame, "view-mask");

    // The mask was nearly all grey, so dropping below half, 153600 pixels, shows that the new view
    // has arrived.
    ShowMode(3);
    // The part (dark in the mask) is darkened to black; the table is not.
    EXPECT_TRUE(PumpUntil([this] { return Measure(Picture()).greyPixels < 640 * 480 / 2; }, 5000));
    const wxImage mixed = Picture();
    // Channel values cannot be negative, so a sum of 0 means all three are 0 at the centre, where
    // the part lies.
    EXPECT_EQ(mixed.GetRed(320, 240) + mixed.GetGreen(320, 240) + mixed.GetBlue(320, 240), 0);
    EXPECT_GT(mixed.GetRed(5, 5), 100);
    SaveWindowShot(frame, "view-mixed");
}

TEST_F(SimulatedVideo, ClosingEndsTheVideoThreadAndSavesTheCalibration)
{
    ASSERT_TRUE(PumpUntil([this] { return frame->GetVideoThread() != nullptr; }, 2000));
    StopProgram();
    // Nothing was calibrated, so a scale of 1 and a delay of 0 are what gets stored.
    EXPECT_EQ(ReadStoredSetting("/Calibration/Scale"), "1");
    EXPECT_EQ(ReadStoredSetting("/Calibration/Delay"), "0");
    EXPECT_TRUE(ReadStoredSetting("/Calibration/Brightness").StartsWith("255,255,"));
}

TEST(ClosingWithTheCameraHung, TheProcessEndsWithinTheVideoThreadsWaitAndTheSettingsAreSaved)
{
    const wxString output = TestUserDir() + "hung-output.txt";
    // An old "hung" line or settings file would let the checks pass without the child having done
    // anything.
    for (const wxString& file : {output, TestSettingsFile()})
        if (wxFileName::FileExists(file))
            wxRemoveFile(file);
    const pid_t child = SpawnThisTestProgram(CLOSE_WITH_THE_CAMERA_HUNG, output);
    ASSERT_GT(child, 0);
    auto printed = [&output] {
        std::ifstream in(output.utf8_string());
        std::string line;
        return std::getline(in, line) && line == "hung";
    };
    ASSERT_TRUE(PumpUntil(printed, 60000)) << "the child did not start";
    const auto closed = std::chrono::steady_clock::now();
    int status = -1;
    bool ended = false;
    while (std::chrono::steady_clock::now() - closed < std::chrono::seconds(30)) {
        // WNOHANG returns at once while the child runs, so the loop can give up after 30 seconds
        // instead of hanging with it.
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends and reaps a child that is still hung; ended stays false, so the test fails below.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
    std::printf("closing with the camera hung took %lld ms\n", static_cast<long long>(ms));
    ASSERT_TRUE(ended) << "the process hung with its video thread";
    // The program may use its full wait for the video thread, plus 2 seconds for the rest of the
    // exit.
    EXPECT_LT(ms, tracewiseFrame::VIDEO_STOP_WAIT_MS + 2000);
    // The exit code has a meaning only after a normal exit, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(wxFileName::FileExists(TestSettingsFile())) << "the settings were written before the end";
}
