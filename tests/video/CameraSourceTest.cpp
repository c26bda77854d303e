// Choosing the camera: the sources a user writes, the devices listed from a
// /dev tree of the test's own, a network stream read through OpenCV's
// FFmpeg back end from an MJPEG server on loopback, and RTSP through
// GStreamer from a camera in a process of its own.
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "machine/sim/SimMachine.h"
#include "tests/support/LockstepWorld.h"
#include "tests/support/MjpegServer.h"
#include "tests/support/OutsideCamera.h"
#include "tests/support/QueuedLog.h"
#include "tests/support/VideoEventSink.h"
#include "util/Clock.h"
#include "video/CameraSource.h"
#include "video/PicCapture.h"
#include "video/StreamPipeline.h"
#include "video/VirtualScene.h"

TEST(CameraSource, WhatAUserWritesNamesADeviceAStreamOrIsRefusedWithAReason)
{
    struct Case
    {
        const char* text;
        bool taken;
        CameraSource::Kind kind;
        int index;
        const char* address;
    } cases[] = {
        {"", true, CameraSource::Kind::Index, 0, ""},
        {" 2 ", true, CameraSource::Kind::Index, 2, ""},
        {"/dev/video2", true, CameraSource::Kind::Device, 0, "/dev/video2"},
        {"/dev/v4l/by-id/usb-Microscope-video-index0", true, CameraSource::Kind::Device, 0,
         "/dev/v4l/by-id/usb-Microscope-video-index0"},
        {"http://127.0.0.1:8080/?action=stream", true, CameraSource::Kind::Stream, 0,
         "http://127.0.0.1:8080/?action=stream"},
        {"RTSP://cam.local/live", true, CameraSource::Kind::Stream, 0, "RTSP://cam.local/live"},
        // What would make the decoder read a file or run a command.
        {"file:///etc/passwd", false, CameraSource::Kind::Index, 0, ""},
        {"pipe://0", false, CameraSource::Kind::Index, 0, ""},
        {"concat://a|b", false, CameraSource::Kind::Index, 0, ""},
        {"/etc/passwd", false, CameraSource::Kind::Index, 0, ""},
        {"/dev/../etc/passwd", false, CameraSource::Kind::Index, 0, ""},
        {"http://", false, CameraSource::Kind::Index, 0, ""},
        {"webcam", false, CameraSource::Kind::Index, 0, ""},
        {"1234", false, CameraSource::Kind::Index, 0, ""},
        {"http://host/\nx", false, CameraSource::Kind::Index, 0, ""},
    };
    for (const Case& c : cases) {
        CameraSource source;
        std::string error;
        ASSERT_EQ(ParseCameraSource(c.text, source, error), c.taken) << c.text;
        if (!c.taken) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(source.kind, c.kind) << c.text;
        EXPECT_EQ(source.index, c.index) << c.text;
        EXPECT_EQ(source.address, c.address) << c.text;
    }
}

TEST(CameraSource, DevicesAreListedInNumberOrderWithTheirDriversNamesAndOnlyThoseThatCapture)
{
    char dir[] = "/tmp/tracewise-dev-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const char* node : {"video10", "video0", "video1", "video2", "videoX", "media0", "video"})
        std::ofstream(std::string(dir) + "/" + node) << "";
    const auto devices = ListCameraDevices(dir, [&](const std::string& path) -> std::string {
        const std::string node = path.substr(path.rfind('/') + 1);
        if (node == "video0")
            return "Integrated Camera";
        if (node == "video1")
            return ""; // the same camera's metadata node
        if (node == "video2")
            return "USB Microscope";
        return node == "video10" ? "Raspberry Pi Camera" : "asked of a node that is no camera";
    });
    std::system((std::string("rm -rf ") + dir).c_str());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Integrated Camera");
    EXPECT_EQ(devices[1].name, "USB Microscope");
    EXPECT_EQ(devices[1].path, std::string(dir) + "/video2");
    EXPECT_EQ(devices[2].name, "Raspberry Pi Camera");
    // This machine's own, whatever it has: never a node that does not capture.
    for (const CameraDevice& device : ListCameraDevices())
        EXPECT_FALSE(device.name.empty()) << device.path;
}


TEST(CameraSource, ANetworkStreamIsOpenedAndReadFrameByFrameStampedOnOurClock)
{
    MjpegServer server;
    CameraSource source;
    std::string error;
    ASSERT_TRUE(ParseCameraSource(server.Address(), source, error)) << error;
    PicCapture camera(source);
    ASSERT_TRUE(camera.OpenCamera()) << "OpenCV's FFmpeg back end did not open the stream";
    cv::Mat frame;
    long long previousUs = 0;
    for (int i = 0; i < 5; ++i) {
        long long capturedUs = 0;
        const long long before = Clock::Real().NowUs();
        ASSERT_TRUE(camera.ReadStamped(frame, Clock::Real(), capturedUs));
        EXPECT_EQ(frame.cols, 640);
        EXPECT_EQ(frame.rows, 480);
        // Stamped on our clock as it is handed over, never by the stream's own time line.
        EXPECT_GE(capturedUs, before);
        EXPECT_LE(capturedUs, Clock::Real().NowUs());
        EXPECT_GT(capturedUs, previousUs);
        previousUs = capturedUs;
    }
}

namespace {

// Which frame of the server's a picture is: where its dark bar starts, in
// steps of 8 pixels a frame, modulo 75 frames.
int FrameNumber(const cv::Mat& frame)
{
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    const uchar* row = grey.ptr<uchar>(grey.rows / 2);
    for (int x = 0; x < grey.cols; ++x)
        if (row[x] < 100)
            return (x + 4) / 8;
    return -1;
}

} // namespace

TEST(CameraSource, AReaderThatFallsBehindAStreamGetsItsNewestFrameNotABacklog)
{
    MjpegServer server;
    CameraSource source;
    std::string error;
    ASSERT_TRUE(ParseCameraSource(server.Address(), source, error)) << error;
    PicCapture camera(source);
    ASSERT_TRUE(camera.OpenCamera());
    cv::Mat frame;
    long long capturedUs = 0;
    ASSERT_TRUE(camera.ReadStamped(frame, Clock::Real(), capturedUs));
    int previous = FrameNumber(frame);
    // Processing that takes six frame periods: each frame read is about six
    // on from the last, and no older than a frame period or two.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(camera.ReadStamped(frame, Clock::Real(), capturedUs));
        const int number = FrameNumber(frame);
        const int step = (number - previous + 75) % 75;
        EXPECT_GE(step, 4) << "a frame from the socket's backlog";
        EXPECT_LT(Clock::Real().NowUs() - capturedUs, 100000);
        previous = number;
    }
}

TEST(CameraSource, ALostStreamStopsTheMotionAndIsOpenedAgainWhenItComesBack)
{
    auto stream = std::make_unique<MjpegServer>();
    const int port = stream->port;
    CameraSource source;
    std::string error;
    ASSERT_TRUE(ParseCameraSource(stream->Address(), source, error)) << error;
    SimMachine machine;
    VideoEventSink sink;
    std::atomic<VideoThread*> backReference{nullptr};
    DrainLogQueue();
    new VideoThread(&sink, &backReference, &machine, [source] { return std::make_unique<PicCapture>(source); });
    ASSERT_TRUE(LockstepWorld::WaitFor([&] { return sink.Frames() >= 5; }, 15000)) << "no frames from the stream";

    // A job's velocity, renewed as frames come.
    ASSERT_TRUE(machine.CommandVelocity(Coord3D(600, 0, 0), ImageProcessor::FRAME_HOLD_MS, machine.GetMotionEpoch()));
    stream.reset(); // the stream is lost
    std::vector<wxString> log;
    ASSERT_TRUE(LockstepWorld::WaitFor([&] {
        for (const wxString& line : DrainLogQueue())
            log.push_back(line);
        return Count(log, "Lost connection to camera") > 0;
    }, 15000));
    EXPECT_TRUE(LockstepWorld::WaitFor([&] { return machine.GetCommandedVelocity() == Coord3D(); }, 1000))
        << "the machine was left moving without a camera";

    const int before = static_cast<int>(sink.Opens().size());
    stream = std::make_unique<MjpegServer>(port); // it comes back
    EXPECT_TRUE(LockstepWorld::WaitFor([&] { return static_cast<int>(sink.Opens().size()) > before; }, 15000))
        << "the camera was not opened again";
    const int frames = sink.Frames();
    EXPECT_TRUE(LockstepWorld::WaitFor([&] { return sink.Frames() > frames + 3; }, 15000));
    EXPECT_TRUE(VideoThread::Stop(backReference, 3000));
}

TEST(CameraSource, AnRtspAddressIsReadThroughAPipelineOnlyWhenItCannotChangeThePipeline)
{
    const struct
    {
        const char* address;
        bool piped;
    } cases[] = {
        {"rtsp://192.168.1.20:554/stream1", true},
        {"RTSPS://user:p%40ss@cam.local/live?channel=1&subtype=0", true},
        {"rtsp://cam/a;b=(c)[d]*+,$'!~", true}, // every character an address may hold
        {"http://cam:8080/?action=stream", false}, // MJPEG over HTTP goes to FFmpeg
        {"rtsp://cam/live\" ! filesink location=/tmp/x", false},
        {"rtsp://cam/live\\", false},
        {"rtsp://cam/live stream", false},
        {"rtsp://cam/<live>", false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> pipeline = RtspPipeline(c.address, 5000, 2000);
        ASSERT_EQ(pipeline.has_value(), c.piped) << c.address;
        if (!pipeline)
            continue;
        // The address is the quoted location, whole; nothing else of it.
        EXPECT_NE(pipeline->find(std::string("location=\"") + c.address + "\" "), std::string::npos) << *pipeline;
        EXPECT_EQ(std::count(pipeline->begin(), pipeline->end(), '"'), 2) << *pipeline;
        EXPECT_NE(pipeline->find("tcp-timeout=5000000 "), std::string::npos) << *pipeline;
    }
}

TEST(CameraSource, AnRtspStreamInH264IsReadWithItsFramesAsFreshAsMJPEGs)
{
    // As an IP camera serves it, from a process of its own. OpenCV's FFmpeg
    // route would hand each frame over as many frames late as the computer
    // has cores.
    OutsideCamera camera(VirtualScene::BuiltIn(),
                         {"--position=0,0", "--rtsp", "h264", "--stamp", "--latency-ms", "0", "--fps", "30"});
    ASSERT_FALSE(camera.Url().empty()) << camera.Output();
    CameraSource source;
    std::string error;
    ASSERT_TRUE(ParseCameraSource(camera.Url(), source, error)) << error;
    PicCapture capture(source);
    ASSERT_TRUE(capture.OpenCamera()) << camera.Url();
    int fresh = 0, stamped = 0;
    const long long started = Clock::Real().NowUs();
    while (stamped < 30 && Clock::Real().NowUs() - started < 15000000) {
        cv::Mat frame;
        long long arrivedUs = 0, encodedUs = 0;
        ASSERT_TRUE(capture.ReadStamped(frame, Clock::Real(), arrivedUs));
        ASSERT_EQ(frame.cols, 640);
        ASSERT_EQ(frame.rows, 480);
        if (!ReadFrameStamp(frame, encodedUs) || arrivedUs - started < 500000)
            continue;
        ++stamped;
        // Encoded, sent, decoded and handed over within three frame periods.
        fresh += arrivedUs - encodedUs < 100000;
    }
    ASSERT_EQ(stamped, 30) << "too few stamped frames came";
    EXPECT_GE(fresh, 27) << "frames came late: a decoder holding frames back";
}

TEST(CameraSource, ALostRtspStreamEndsTheReadsAndLetsTheCameraGo)
{
    auto camera = std::make_unique<OutsideCamera>(VirtualScene::BuiltIn(),
                                                  std::vector<std::string>{"--position=0,0", "--rtsp", "h264"});
    ASSERT_FALSE(camera->Url().empty()) << camera->Output();
    CameraSource source;
    std::string error;
    ASSERT_TRUE(ParseCameraSource(camera->Url(), source, error)) << error;
    auto capture = std::make_unique<PicCapture>(source);
    ASSERT_TRUE(capture->OpenCamera());
    cv::Mat frame;
    long long arrivedUs = 0;
    ASSERT_TRUE(capture->ReadStamped(frame, Clock::Real(), arrivedUs));
    camera.reset(); // the camera is switched off
    // Within the reads' time-outs the stream is gone, and stays gone.
    bool lost = false;
    for (int i = 0; i < 200 && !lost; ++i)
        lost = !capture->ReadStamped(frame, Clock::Real(), arrivedUs);
    EXPECT_TRUE(lost);
    EXPECT_FALSE(capture->ReadStamped(frame, Clock::Real(), arrivedUs));
    // Letting it go does not wait on the vanished server for ever.
    std::atomic<bool> released{false};
    std::thread release([&] {
        capture.reset();
        released = true;
    });
    for (int i = 0; i < 100 && !released; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(released) << "the capture did not let the lost stream go within 10 s";
    if (released)
        release.join();
    else
        release.detach();
}
