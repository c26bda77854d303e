/*
 * Turns what a capture device reports about its pixel formats, sizes and frame intervals into one
 * sorted list of modes, picks a default from such a list, and converts a mode to and from its
 * settings text. ListCameraModes talks only to the ModeQuery interface, format by format, then
 * size by size, so its filtering and sorting do not depend on V4L2. On Linux V4L2Query answers it
 * with ioctls on a descriptor held open for the object's lifetime; elsewhere ListV4L2Modes gives
 * an empty list.
 */
#include "video/CameraModes.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#ifdef __linux__
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Offered within a stepwise range.
constexpr std::pair<int, int> USUAL_SIZES[] = {{640, 480}, {800, 600}, {1280, 720}, {1920, 1080}};

// With a point whatever the locale says.
std::string Rate(double fps)
{
    char text[32];
    // Rounded to two decimals and written in the shortest form: 30000/1001 becomes "29.97", 30
    // becomes "30".
    const auto written = std::to_chars(text, text + sizeof text, std::round(fps * 100) / 100);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

#ifdef __linux__
std::string FourCC(unsigned code)
{
    std::string text;
    // The lowest byte is the first character: 0x47504A4D gives "MJPG".
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((code >> (8 * i)) & 0xff);
    return text;
}

unsigned Code(const std::string& text)
{
    // The inverse of FourCC; text that is not four characters long has no code and gives 0.
    if (text.size() != 4)
        return 0;
    return v4l2_fourcc(text[0], text[1], text[2], text[3]);
}

class V4L2Query : public ModeQuery
{
public:
    // A failed open leaves fd negative, so Open() has to be asked before any of the queries.
    explicit V4L2Query(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~V4L2Query() override
    {
        if (fd >= 0)
            close(fd);
    }
    bool Open() const { return fd >= 0; }

    std::vector<std::string> Formats() override
    {
        std::vector<std::string> formats;
        // The driver ends the list by failing the ioctl at the first index past it; the bound
        // stops the loop if a driver never does.
        for (unsigned i = 0; i < 64; ++i) {
            v4l2_fmtdesc format{};
            format.index = i;
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (ioctl(fd, VIDIOC_ENUM_FMT, &format) != 0)
                break;
            formats.push_back(FourCC(format.pixelformat));
        }
        return formats;
    }
    Sizes SizesOf(const std::string& format) override
    {
        Sizes sizes;
        for (unsigned i = 0; i < 128; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = Code(format);
            if (ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.discrete.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A range is described completely by its first answer, so there is no further
                // index to ask for.
                sizes.stepwise = true;
                sizes.minWidth = size.stepwise.min_width;
                sizes.minHeight = size.stepwise.min_height;
                sizes.maxWidth = size.stepwise.max_width;
                sizes.maxHeight = size.stepwise.max_height;
                break;
            }
        }
        return sizes;
    }
    std::vector<double> RatesOf(const std::string& format, int width, int height) override
    {
        std::vector<double> rates;
        for (unsigned i = 0; i < 64; ++i) {
            v4l2_frmivalenum interval{};
            interval.index = i;
            interval.pixel_format = Code(format);
            interval.width = static_cast<unsigned>(width);
            interval.height = static_cast<unsigned>(height);
            if (ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0)
                break;
            // A stepwise range is offered at its fastest.
            const v4l2_fract& f =
                interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
            // The rate is the reciprocal of the interval: 1/30 s gives 30. An interval with
            // numerator 0 would divide by zero and is left out.
            if (f.numerator > 0)
                rates.push_back(static_cast<double>(f.denominator) / f.numerator);
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;
        }
        return rates;
    }

private:
    int fd;
};
#endif

} // namespace

std::string CameraMode::Describe() const
{
    return format + " " + std::to_string(width) + "x" + std::to_string(height) + " " + Rate(fps) + " fps";
}

std::vector<CameraMode> ListCameraModes(ModeQuery& query)
{
    std::vector<CameraMode> modes;
    for (const std::string& format : query.Formats()) {
        const ModeQuery::Sizes sizes = query.SizesOf(format);
        std::vector<std::pair<int, int>> offered = sizes.discrete;
        // A range from 160x120 to 1280x960 adds 640x480, 800x600 and 1280x720, but not 1920x1080.
        if (sizes.stepwise)
            for (const auto& size : USUAL_SIZES)
                if (size.first >= sizes.minWidth && size.first <= sizes.maxWidth && size.second >= sizes.minHeight &&
                    size.second <= sizes.maxHeight)
                    offered.push_back(size);
        // A size for which the device names no usable rate yields no mode at all.
        for (const auto& size : offered)
            for (double fps : query.RatesOf(format, size.first, size.second))
                if (fps > 0 && std::isfinite(fps))
                    modes.push_back({format, size.first, size.second, fps});
    }
    std::sort(modes.begin(), modes.end(), [](const CameraMode& a, const CameraMode& b) {
        if (a.width * a.height != b.width * b.height)
            return a.width * a.height > b.width * b.height;
        if (a.fps != b.fps)
            return a.fps > b.fps;
        return a.format < b.format;
    });
    // unique compares neighbours only, so it has to come after the sort.
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

std::vector<CameraMode> ListV4L2Modes(const std::string& path)
{
#ifdef __linux__
    V4L2Query query(path);
    if (!query.Open())
        return {};
    return ListCameraModes(query);
#else
    (void)path;
    return {};
#endif
}

std::optional<CameraMode> ChooseDefaultMode(const std::vector<CameraMode>& modes)
{
    if (modes.empty())
        return std::nullopt;
    // Points into modes, which does not change here; the caller gets a copy.
    const CameraMode* best = nullptr;
    for (const CameraMode& mode : modes) {
        // With YUYV 1280x720 at 10, MJPG 1280x720 at 30 and YUYV 640x480 at 30, the first is
        // dropped here for its rate and the second wins on area, 921600 against 307200.
        if (mode.width > 1280 || mode.height > 720 || mode.fps < 25)
            continue;
        if (best == nullptr) {
            best = &mode;
            continue;
        }
        const long area = static_cast<long>(mode.width) * mode.height;
        const long bestArea = static_cast<long>(best->width) * best->height;
        // Larger first; at the same size uncompressed before MJPEG, then faster.
        if (area > bestArea || (area == bestArea && best->Compressed() && !mode.Compressed()) ||
            (area == bestArea && best->Compressed() == mode.Compressed() && mode.fps > best->fps))
            best = &mode;
    }
    if (best != nullptr)
        return *best;
    // Nothing reaches 25 frames a second within 1280 x 720: the fastest of the smallest.
    const CameraMode* fallback = &modes.front();
    // The list is not empty here, so its first mode is a valid start. From 1920x1080 at 30,
    // 640x480 at 15 and 640x480 at 20 the last is taken.
    for (const CameraMode& mode : modes) {
        const long area = static_cast<long>(mode.width) * mode.height;
        const long fallbackArea = static_cast<long>(fallback->width) * fallback->height;
        if (area < fallbackArea || (area == fallbackArea && mode.fps > fallback->fps))
            fallback = &mode;
    }
    return *fallback;
}

std::string ModeSetting(const CameraMode& mode)
{
    // The rate is stored as Rate rounds it, so 30000/1001 reads back as 29.97 and not as the exact
    // quotient.
    return mode.format + " " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" + Rate(mode.fps);
}

bool ReadModeSetting(const std::string& text, CameraMode& mode)
{
    // "FMT WxH@FPS", read without the locale.
    const size_t space = text.find(' '), times = text.find('x', space), at = text.find('@', times);
    // For "MJPG 1280x720@30" the positions are 4, 9 and 13. A search that starts from npos finds
    // nothing, so one missing separator makes the later ones missing too.
    if (space != 4 || times == std::string::npos || at == std::string::npos)
        return false;
    int width = 0, height = 0;
    double fps = 0;
    const char* begin = text.data();
    const auto w = std::from_chars(begin + space + 1, begin + times, width);
    const auto h = std::from_chars(begin + times + 1, begin + at, height);
    const auto f = std::from_chars(begin + at + 1, begin + text.size(), fps);
    // Each number must fill its part to the last character, so "1280x720@30fps" is refused.
    if (w.ptr != begin + times || h.ptr != begin + at || f.ptr != begin + text.size() || w.ec != std::errc() ||
        h.ec != std::errc() || f.ec != std::errc())
        return false;
    // Written as !(fps > 0) so that NaN, which from_chars accepts as text, is refused as well;
    // infinity fails the upper limit.
    if (width < 16 || height < 16 || width > 16384 || height > 16384 || !(fps > 0) || fps > 1000)
        return false;
    // Written only now, so a refused text leaves the caller's mode as it was.
    mode = {text.substr(0, 4), width, height, fps};
    return true;
}
