#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "util/SimClock.h"
#include "video/VirtualCamera.h"
#include "video/VirtualScene.h"

namespace {

// A scene of one dark square on a bright table, centred on machine (0, 0).
VirtualScene SquareScene(double ppu)
{
    VirtualScene scene;
    const int side = static_cast<int>(200 * ppu);
    scene.image = cv::Mat(side, side, CV_8UC3, cv::Scalar(220, 220, 220));
    const int half = static_cast<int>(5 * ppu); // a 10 x 10 unit square
    cv::rectangle(scene.image, cv::Point(side / 2 - half, side / 2 - half),
                  cv::Point(side / 2 + half - 1, side / 2 + half - 1), cv::Scalar(30, 30, 30), cv::FILLED);
    scene.pixelsPerUnit = ppu;
    scene.origin = cv::Point2d(side / 2 - 0.5, side / 2 - 0.5);
    scene.background = cv::Scalar(220, 220, 220);
    return scene;
}

// Centre of the dark pixels of a frame, as an offset from the frame centre.
cv::Point2d DarkCentre(const cv::Mat& frame)
{
    cv::Mat grey, dark;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, dark, 125, 255, cv::THRESH_BINARY_INV);
    const cv::Moments m = cv::moments(dark, true);
    return {m.m10 / m.m00 - frame.cols / 2, m.m01 / m.m00 - frame.rows / 2};
}

VirtualCameraOptions Quiet(double angleDegrees, double ppu)
{
    VirtualCameraOptions options;
    options.angleDegrees = angleDegrees;
    options.pixelsPerUnit = ppu;
    options.noiseSigma = 0;
    options.vignetting = 0;
    return options;
}

} // namespace

TEST(VirtualCamera, FollowsThePictureModel)
{
    // At angle 0 a move in +X moves the content left by scale x dX pixels,
    // a move in +Y moves it down by scale x dY pixels.
    struct Case
    {
        double angle;
        Coord3D position;
    } cases[] = {{0, {0, 0, 0}}, {0, {10, 0, 0}}, {0, {0, 10, 0}}, {20, {7, -4, 0}}, {-12, {-6, 9, 0}}};
    for (const Case& c : cases) {
        VirtualCameraRig rig(SquareScene(10), Quiet(c.angle, 8), [] { return Coord3D(); });
        VirtualCamera camera(rig);
        cv::Mat frame;
        camera.Render(c.position, frame);
        const cv::Point2d seen = DarkCentre(frame);
        const double a = c.angle * M_PI / 180, s = 8;
        // -F (dX s, -dY s) with F = (cos a, sin a; -sin a, cos a)
        const double mx = c.position.x * s, my = -c.position.y * s;
        const cv::Point2d expected(-(std::cos(a) * mx + std::sin(a) * my),
                                   -(-std::sin(a) * mx + std::cos(a) * my));
        EXPECT_NEAR(seen.x, expected.x, 0.3) << "angle " << c.angle;
        EXPECT_NEAR(seen.y, expected.y, 0.3) << "angle " << c.angle;
    }
}

TEST(VirtualCamera, ScaleAndEdgesAreAntiAliased)
{
    VirtualCameraRig rig(SquareScene(10), Quiet(0, 8), [] { return Coord3D(); });
    VirtualCamera camera(rig);
    cv::Mat frame;
    camera.Render(Coord3D(0.03f, 0, 0), frame);
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // The 10-unit square spans 80 pixels; its area in grey levels is preserved.
    cv::Mat darkness;
    grey.convertTo(darkness, CV_64F);
    darkness = (220.0 - darkness) / (220.0 - 30.0);
    EXPECT_NEAR(cv::sum(darkness)[0], 80.0 * 80.0, 80.0);
    // Some edge pixels sit between the two grey levels.
    int between = 0;
    for (int j = 0; j < grey.cols; ++j) {
        const int v = grey.at<uchar>(240, j);
        between += v > 40 && v < 210;
    }
    EXPECT_GE(between, 1);
}

TEST(VirtualCamera, AnswersLikeACameraAndExposureChangesBrightness)
{
    VirtualCameraRig rig(SquareScene(10), Quiet(0, 8), [] { return Coord3D(); });
    VirtualCamera camera(rig);
    ASSERT_TRUE(camera.OpenCamera());
    EXPECT_TRUE(camera.isOpened());
    EXPECT_EQ(camera.get(cv::CAP_PROP_FRAME_WIDTH), 640);
    EXPECT_EQ(camera.get(cv::CAP_PROP_EXPOSURE), -5); // the probe's last value

    camera.set(cv::CAP_PROP_EXPOSURE, 0);
    cv::Mat normal, dark;
    ASSERT_TRUE(camera.read(normal));
    camera.set(cv::CAP_PROP_EXPOSURE, -4);
    camera >> dark;
    ASSERT_FALSE(dark.empty());
    EXPECT_NEAR(cv::mean(dark)[0], cv::mean(normal)[0] / 2, 3);
}

TEST(VirtualCamera, OfflineCameraNeitherOpensNorDelivers)
{
    VirtualCameraRig rig(SquareScene(10), Quiet(0, 8), [] { return Coord3D(); });
    rig.SetOnline(false);
    VirtualCamera camera(rig);
    EXPECT_FALSE(camera.OpenCamera());
    rig.SetOnline(true);
    VirtualCamera second(rig);
    ASSERT_TRUE(second.OpenCamera());
    rig.SetOnline(false);
    cv::Mat frame;
    EXPECT_FALSE(second.read(frame));
    EXPECT_TRUE(frame.empty());
}

TEST(VirtualCamera, LatencyShowsAnEarlierPosition)
{
    std::atomic<float> x{0};
    VirtualCameraOptions options = Quiet(0, 8);
    options.latencyMs = 150;
    VirtualCameraRig rig(SquareScene(10), options, [&x] { return Coord3D(x.load(), 0, 0); });
    VirtualCamera camera(rig);
    ASSERT_TRUE(camera.OpenCamera());
    camera.set(cv::CAP_PROP_EXPOSURE, 0); // the probe left it dark
    cv::Mat frame;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.store(5);
    camera.read(frame); // shows x = 0, 150 ms ago
    EXPECT_NEAR(DarkCentre(frame).x, 0, 0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    camera.read(frame);
    EXPECT_NEAR(DarkCentre(frame).x, -40, 0.5);
}

TEST(VirtualCamera, ItsCaptureStampIsTheLatencyAfterWhatTheFrameShows)
{
    SimClock clock;
    VirtualCameraOptions options = Quiet(0, 8);
    options.latencyMs = 100;
    // The machine moves 0.01 units (0.08 pixels) a millisecond.
    VirtualCameraRig rig(SquareScene(10), options, [&clock] { return Coord3D(clock.NowMs() / 100.0f, 0, 0); },
                         clock);
    VirtualCamera camera(rig);
    ASSERT_TRUE(camera.OpenCamera());
    camera.set(cv::CAP_PROP_EXPOSURE, 0);
    clock.WaitUntilUs(200000); // the camera has seen a latency of motion
    cv::Mat frame;
    long long captured = 0;
    // The program comes back to the camera on time, late, and very late.
    for (int lateMs : {0, 45, 0, 250, 10}) {
        SCOPED_TRACE(lateMs);
        clock.WaitUntilUs(clock.NowUs() + lateMs * 1000LL);
        ASSERT_TRUE(camera.ReadStamped(frame, clock, captured));
        EXPECT_LE(captured, clock.NowUs());
        const double shownX = (captured / 1000.0 - options.latencyMs) / 100.0;
        // The centre is measured to half a pixel; a stamp 10 ms off moves it 0.8.
        EXPECT_NEAR(DarkCentre(frame).x, -shownX * 8, 0.6);
    }
}

TEST(VirtualScene, BuiltInSceneHasThePartAndTheMark)
{
    const VirtualScene scene = VirtualScene::BuiltIn();
    auto grey = [&](double x, double y) {
        const cv::Point2d p = scene.ToPicture(x, y);
        return static_cast<int>(scene.image.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x))[0]);
    };
    EXPECT_LT(grey(0, 0), 100);                        // inside the part
    EXPECT_GT(grey(-10, 15), 150);                     // in the notch
    EXPECT_GT(grey(40, 0), 150);                       // beyond the round end
    EXPECT_LT(grey(34, 0), 100);                       // just inside the round end
    const cv::Point2d mark = VirtualScene::BuiltInMark();
    EXPECT_LT(grey(mark.x, mark.y), 100);
    EXPECT_GT(grey(mark.x + 2.5, mark.y), 150);
    const cv::Point2d start = VirtualScene::BuiltInStart();
    EXPECT_GT(grey(start.x, start.y), 150);
}

// A drawn scene is what the accuracy of every trace is judged against: each
// shape must cover its true area, not the half fine pixel more all round that
// a plain polygon fill gives.
TEST(VirtualScene, DrawnShapesCoverTheirTrueArea)
{
    constexpr double PPU = 10;
    std::vector<cv::Point2d> circle;
    for (int i = 0; i < 720; ++i)
        circle.emplace_back(10 * std::cos(2 * M_PI * i / 720), 10 * std::sin(2 * M_PI * i / 720));
    std::vector<cv::Point2d> clockwiseCircle(circle.rbegin(), circle.rend());
    const std::vector<cv::Point2d> square = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    const std::vector<cv::Point2d> notchedWithV = {{-20, -10}, {-4, -10}, {-4, -3}, {4, -3}, {4, -10}, {20, -10},
                                                   {20, 10},   {6, 10},   {0, 1},   {-6, 10}, {-20, 10}};
    struct Case
    {
        const char* name;
        std::vector<cv::Point2d> part;
    };
    const Case cases[] = {{"square", square},
                          {"circle", circle},
                          {"clockwise circle", clockwiseCircle},
                          {"notch and V", notchedWithV}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VirtualScene scene = VirtualScene::Draw({c.part}, {}, -30, 30, -20, 20, PPU);
        cv::Mat grey, darkness;
        cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
        grey.convertTo(darkness, CV_64F);
        darkness = (SCENE_TABLE_GREY - darkness) / (SCENE_TABLE_GREY - SCENE_PART_GREY);
        const double area = std::fabs(cv::contourArea(std::vector<cv::Point2f>(c.part.begin(), c.part.end())));
        double perimeter = 0;
        for (size_t i = 0; i < c.part.size(); ++i)
            perimeter += cv::norm(c.part[(i + 1) % c.part.size()] - c.part[i]);
        // Within a fiftieth of a pixel all round; a plain fill is an eighth out.
        EXPECT_NEAR(cv::sum(darkness)[0], area * PPU * PPU, 0.02 * perimeter * PPU);
    }

    // The calibration mark, a disc, too.
    const VirtualScene marked = VirtualScene::Draw({}, {{{0, 0}, 10}}, -30, 30, -20, 20, PPU);
    cv::Mat grey, darkness;
    cv::cvtColor(marked.image, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(darkness, CV_64F);
    darkness = (SCENE_TABLE_GREY - darkness) / (SCENE_TABLE_GREY - 20.0);
    EXPECT_NEAR(cv::sum(darkness)[0], M_PI * 25 * PPU * PPU, 0.02 * M_PI * 10 * PPU);
}

TEST(VirtualScene, AShadowFallsOnTheTableToOneSideAndARimLightsThePartsEdge)
{
    // A 10-unit square at 10 pixels a unit, its shadow cast 1 unit to +X.
    const std::vector<cv::Point2d> square = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    auto grey = [](const VirtualScene& scene, double x, double y) {
        const cv::Point2d p = scene.ToPicture(x, y);
        return static_cast<int>(scene.image.at<cv::Vec3b>(static_cast<int>(p.y), static_cast<int>(p.x))[1]);
    };
    VirtualScene shadowed = VirtualScene::Draw({square}, {}, -20, 20, -20, 20, 10);
    shadowed.AddShadow({1, 0}, 0.2, 0.5);
    EXPECT_NEAR(grey(shadowed, 5.5, 0), SCENE_TABLE_GREY / 2, 10); // in the shadow, right of the part
    EXPECT_EQ(grey(shadowed, -5.5, 0), SCENE_TABLE_GREY);          // no shadow on the other side
    EXPECT_EQ(grey(shadowed, 0, 0), SCENE_PART_GREY);              // the part itself as it was
    VirtualScene rimmed = VirtualScene::Draw({square}, {}, -20, 20, -20, 20, 10);
    rimmed.AddRim(0.5, 240);
    EXPECT_EQ(grey(rimmed, 4.8, 0), 240);            // within the bevel
    EXPECT_EQ(grey(rimmed, 4.0, 0), SCENE_PART_GREY); // inside it
    EXPECT_EQ(grey(rimmed, 5.5, 0), SCENE_TABLE_GREY);
}
