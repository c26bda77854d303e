// The modes a camera offers (pixel format, size, frame rate), as V4L2 lists
// them (VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES, VIDIOC_ENUM_FRAMEINTERVALS)
// behind a seam a test fills in, the mode worth taking when the user chose
// none, and the text a chosen mode is stored as ("/Camera/Mode"). Free of wx.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CameraMode
{
    std::string format; // the four-character code: "MJPG", "YUYV"
    int width = 0;
    int height = 0;
    double fps = 0;

    bool Compressed() const { return format == "MJPG" || format == "JPEG" || format == "H264"; }
    // "MJPG 1280x720 30 fps"
    std::string Describe() const;
    bool operator==(const CameraMode& o) const
    {
        return format == o.format && width == o.width && height == o.height && fps == o.fps;
    }
};

// What a device says when asked; the V4L2 realisation asks a device node.
class ModeQuery
{
public:
    virtual ~ModeQuery() = default;
    virtual std::vector<std::string> Formats() = 0;
    // Discrete sizes, or a stepwise range given as its smallest and largest.
    struct Sizes
    {
        std::vector<std::pair<int, int>> discrete;
        bool stepwise = false;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };
    virtual Sizes SizesOf(const std::string& format) = 0;
    // Frames per second the size is offered at.
    virtual std::vector<double> RatesOf(const std::string& format, int width, int height) = 0;
};

// Every mode the device offers, largest first, then fastest. A stepwise
// size range is offered at the usual sizes within it.
std::vector<CameraMode> ListCameraModes(ModeQuery& query);
// The modes of a V4L2 device node; none off Linux or when it cannot be asked.
std::vector<CameraMode> ListV4L2Modes(const std::string& path);

// The mode to take when the user chose none: the largest up to 1280 x 720
// that reaches 25 frames per second, uncompressed where that reaches it,
// MJPEG where only that does; else the fastest of the smallest. None when
// the list is empty.
std::optional<CameraMode> ChooseDefaultMode(const std::vector<CameraMode>& modes);

// The stored text of a mode, "MJPG 1280x720@30", and back.
std::string ModeSetting(const CameraMode& mode);
bool ReadModeSetting(const std::string& text, CameraMode& mode);
