/*
 * Works out which camera a text means, lists the capture devices the system has, and turns an
 * index into a device path. ParseCameraSource tries a number first, then an address with "://",
 * then a path under /dev, and writes its result only on success. ListCameraDevices collects the
 * numbered video nodes of a directory, sorts them and keeps those the query gives a name for; on
 * Windows it takes DirectShow's list instead.
 */
#include "video/CameraSource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "video/DirectShowCameras.h"

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

bool AllDigits(const std::string& text)
{
    // Three digits at most, so the atoi calls that follow cannot overflow; "1234" does not count
    // as an index.
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string CameraSource::Describe() const
{
    switch (kind) {
    case Kind::Index: return "camera " + std::to_string(index);
    case Kind::Device: return address;
    case Kind::Stream: return address;
    }
    return "";
}

bool ParseCameraSource(const std::string& raw, CameraSource& source, std::string& error)
{
    std::string text = raw;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.erase(0, 1);
    CameraSource read;
    // Leading zeros do no harm: "007" is index 7.
    if (text.empty() || AllDigits(text)) {
        read.kind = CameraSource::Kind::Index;
        read.index = text.empty() ? 0 : std::atoi(text.c_str());
        source = read;
        return true;
    }
    // Runs after the trimming, so a newline at the end is already gone, while a tab inside the
    // text is refused.
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            error = "a camera source holds no control characters";
            return false;
        }
    }
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        static const char* const NETWORK[] = {"http", "https", "rtsp", "rtsps", "rtmp", "udp", "tcp"};
        const std::string name = Lower(text.substr(0, scheme));
        if (std::none_of(std::begin(NETWORK), std::end(NETWORK), [&](const char* n) { return name == n; })) {
            error = "a camera stream must come over http, https, rtsp, rtsps, rtmp, udp or tcp, not " + name;
            return false;
        }
        if (text.size() == scheme + 3) {
            error = "the stream's address has no host";
            return false;
        }
        read.kind = CameraSource::Kind::Stream;
        read.address = text;
        source = read;
        return true;
    }
#ifdef _WIN32
    error = "a camera is chosen by its number or a stream's address";
    return false;
#else
    // The prefix alone would let "/dev/../tmp/x" lead out of /dev, hence the second test.
    if (text.rfind("/dev/", 0) != 0 || text.find("/../") != std::string::npos) {
        error = "a camera device is a path under /dev, a number or a stream's address: " + text;
        return false;
    }
    read.kind = CameraSource::Kind::Device;
    read.address = text;
    source = read;
    return true;
#endif
}

std::string QueryV4L2Camera(const std::string& path)
{
#ifdef __linux__
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    v4l2_capability caps{};
    std::string name;
    if (ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
        // A device node of its own says what it does; older drivers only
        // give the whole device's capabilities.
        const unsigned what = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
        if ((what & V4L2_CAP_VIDEO_CAPTURE) != 0)
            name = reinterpret_cast<const char*>(caps.card);
    }
    // Reached whether or not the device answered, so the descriptor is released either way.
    close(fd);
    return name;
#else
    (void)path;
    return "";
#endif
}

std::vector<CameraDevice> ListCameraDevices(const std::string& devices, CameraQuery query)
{
    std::vector<CameraDevice> found;
#ifdef __linux__
    if (!query)
        query = QueryV4L2Camera;
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR* dir = opendir(devices.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // "video10" leaves "10" and is taken; "video" alone leaves an empty text, which
            // AllDigits refuses.
            if (name.rfind("video", 0) == 0 && AllDigits(name.substr(5)))
                nodes.emplace_back(std::atoi(name.c_str() + 5), devices + "/" + name);
        }
        closedir(dir);
    }
    // Pairs compare by number first, so video2 comes before video10, which sorting by name would
    // reverse.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        const std::string name = query(node.second);
        if (!name.empty())
            found.push_back({node.second, name});
    }
#else
    (void)devices;
    (void)query;
#ifdef _WIN32
    found = ListDirectShowCameras();
#endif
#endif
    return found;
}

std::string DevicePathOfIndex(int index)
{
#ifdef _WIN32
    // The same text ListDirectShowCameras gives as a device's path.
    return std::to_string(index);
#else
    return "/dev/video" + std::to_string(index);
#endif
}
