/*
 * Runs a camera's opening against a device that exists only in memory, and checks the choice of a
 * frame's capture time. The tests call OpenCamera, which reaches the device through the overridden
 * virtual methods; the order of its requests and the queued log lines are then compared with what
 * is expected. The log queue outlives a single test, so tests that read it drain it first.
 */
#include <cmath>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/QueuedLog.h"
#include "video/PicCapture.h"

namespace {

// A device that opens and remembers what it is asked; its exposure read-back
// can be off, as some drivers round it.
class ScriptedDevice : public PicCapture
{
public:
    explicit ScriptedDevice(double readBackOffset, bool opens = true, std::optional<CameraMode> asked = std::nullopt)
        : PicCapture(CameraSource(), asked), offset(readBackOffset), opensOk(opens)
    {
    }
    bool isOpened() const override { return opened; }
    bool set(int id, double value) override
    {
        // The list keeps repeats in order, while the map holds just the latest value: after
        // exposures -1 and -5 both are in the list, but get works from -5.
        requests.emplace_back(id, value);
        properties[id] = value;
        return true;
    }
    double get(int id) const override
    {
        const auto it = properties.find(id);
        const double value = it == properties.end() ? 0 : it->second;
        // The offset shifts exposure alone: with 0.25, a request for -1 reads back as -0.75. A
        // property not yet set counts as 0.
        return id == cv::CAP_PROP_EXPOSURE ? value + offset : value;
    }
    std::vector<std::pair<int, double>> requests;

protected:
    bool OpenDevice() override
    {
        opened = opensOk;
        return opened;
    }

private:
    double offset;
    bool opensOk;
    bool opened = false;
    std::map<int, double> properties;
};

} // namespace

TEST(PicCapture, OpenRequestsAShortQueueSizeRateAndManualExposureThenProbes)
{
    DrainLogQueue();
    ScriptedDevice camera(0);
    ASSERT_TRUE(camera.OpenCamera());
    const std::vector<std::pair<int, double>> expected = {
        {cv::CAP_PROP_BUFFERSIZE, 1}, {cv::CAP_PROP_FRAME_WIDTH, 640}, {cv::CAP_PROP_FRAME_HEIGHT, 480}, {cv::CAP_PROP_FPS, 30},
        {cv::CAP_PROP_AUTO_EXPOSURE, 0}, {cv::CAP_PROP_EXPOSURE, -1},      {cv::CAP_PROP_EXPOSURE, -5}};
    EXPECT_EQ(camera.requests, expected);
    EXPECT_EQ(DrainLogQueue(), std::vector<wxString>{"Camera supports hardware exposure control"});
}

TEST(PicCapture, AChosenModeIsAskedForByItsFormatSizeAndRate)
{
    ScriptedDevice camera(0, true, CameraMode{"MJPG", 1280, 720, 25});
    ASSERT_TRUE(camera.OpenCamera());
    // Must stay fatal: the copy below takes five elements and would run past the end of a shorter
    // list.
    ASSERT_GE(camera.requests.size(), 5u);
    const std::vector<std::pair<int, double>> first(camera.requests.begin(), camera.requests.begin() + 5);
    const std::vector<std::pair<int, double>> expected = {
        {cv::CAP_PROP_BUFFERSIZE, 1},
        {cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
        {cv::CAP_PROP_FRAME_WIDTH, 1280},
        {cv::CAP_PROP_FRAME_HEIGHT, 720},
        {cv::CAP_PROP_FPS, 25}};
    EXPECT_EQ(first, expected);
}

TEST(PicCapture, ARoundedReadBackEndsTheProbeSilently)
{
    DrainLogQueue();
    ScriptedDevice camera(0.25);
    ASSERT_TRUE(camera.OpenCamera()); // still a camera with exposure control
    // Queue, width, height, rate, auto exposure and exposure -1 make six; the mismatched read-back
    // means -5 is not requested.
    EXPECT_EQ(camera.requests.size(), 6u);
    EXPECT_TRUE(DrainLogQueue().empty());
}

TEST(PicCapture, ACameraThatDoesNotOpenIsNotConfigured)
{
    ScriptedDevice camera(0, false);
    EXPECT_FALSE(camera.OpenCamera());
    EXPECT_TRUE(camera.requests.empty());
}

TEST(PicCapture, TheDriversStampIsTheCaptureTimeOnlyWhenItIsOnTheClockAndRecent)
{
    const long long now = 50000000000LL; // 50 000 s on the monotonic clock
    const struct
    {
        // The driver's stamp is in milliseconds, the result in microseconds: 49999954.5 ms becomes
        // 49999954500 us, which is now - 45500. A rejected stamp yields now itself.
        double driverMs;
        long long expectedUs;
    } cases[] = {
        {now / 1000.0 - 45.5, now - 45500},  // a frame queued 45.5 ms ago
        {0, now},                            // no stamp
        {now / 1000.0 + 20, now},            // in the future: another clock
        {now / 1000.0 - 5000, now},          // five seconds old: another clock
        {1.7e12, now},                       // the calendar's milliseconds
        {-1, now},
        {std::nan(""), now},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PicCapture::ChooseCaptureTime(c.driverMs, now), c.expectedUs) << c.driverMs;
}
