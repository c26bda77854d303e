// Which camera the program opens: a device by its index ("0", "2"), a
// device by its path ("/dev/video2", "/dev/v4l/by-id/..."), or a network
// stream by its address (MJPEG over HTTP such as
// "http://host:8080/?action=stream", RTSP). Chosen by the setting
// "/Camera/Source" or, for one run, by --camera SOURCE. Free of wx.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CameraSource
{
    enum class Kind { Index, Device, Stream };
    Kind kind = Kind::Index;
    int index = 0;
    std::string address; // the device's path or the stream's address

    // How the log and the window name it.
    std::string Describe() const;
};

// Reads a source; an empty text means device 0. Streams are taken only over
// the network protocols a camera serves (http, https, rtsp, rtsps, rtmp,
// udp, tcp): an address must not make the decoder read a local file or run
// a pipe. False with the reason otherwise.
bool ParseCameraSource(const std::string& text, CameraSource& source, std::string& error);

struct CameraDevice
{
    std::string path; // /dev/video0
    std::string name; // what the driver calls it (VIDIOC_QUERYCAP's card)
};

// What a device answers when asked what it is: its name when it captures
// video, empty when it does not (a metadata node, an output) or cannot be
// opened.
using CameraQuery = std::function<std::string(const std::string& path)>;

// The video devices under `devices` (/dev) that capture video, in the order
// of their numbers, with the names their drivers give. The query is the
// V4L2 one unless a test gives its own. On Windows: DirectShow's video
// inputs by their friendly names.
std::vector<CameraDevice> ListCameraDevices(const std::string& devices = "/dev", CameraQuery query = nullptr);

// The path the device list gives the device with the index:
// "/dev/videoN" on Linux, the index itself on Windows.
std::string DevicePathOfIndex(int index);

// Asks a V4L2 device for its name (VIDIOC_QUERYCAP); empty off Linux.
std::string QueryV4L2Camera(const std::string& path);
