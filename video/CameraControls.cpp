/*
 * Reaches a camera's exposure, gain, focus and white balance through V4L2 on Linux and works out
 * the values to send. OpenV4L2Controls hands out a device, CameraControlKeeper asks it once for
 * its ranges, and Apply then turns the user's choices and the exposure slider into values that fit
 * them. The keeper remembers what it last sent for each control, so repeating the same choices
 * writes nothing to the device. While a job runs, controls left on automatic are held at a fixed
 * value. On other platforms OpenV4L2Controls gives null.
 */
#include "video/CameraControls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#ifdef __linux__
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int SLIDER_LOW = -100;
constexpr int SLIDER_HIGH = 50;

size_t Index(CameraControlKind kind)
{
    return static_cast<size_t>(kind);
}

#ifdef __linux__
struct V4L2Ids
{
    unsigned value;
    unsigned automatic;
};

V4L2Ids IdsOf(CameraControlKind kind)
{
    switch (kind) {
    case CameraControlKind::Exposure:
        return {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO};
    case CameraControlKind::Gain:
        return {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN};
    case CameraControlKind::Focus:
        return {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO};
    case CameraControlKind::WhiteBalance:
        break;
    }
    return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE};
}

class V4L2Controls : public CameraControlDevice
{
public:
    explicit V4L2Controls(int handle) : fd(handle) {}
    // The object owns the handle it was given and closes it here.
    ~V4L2Controls() override { close(fd); }

    std::optional<CameraControlRange> Range(CameraControlKind kind) override
    {
        v4l2_queryctrl query{};
        query.id = IdsOf(kind).value;
        // A control the driver lists as disabled counts as absent, like one it does not know.
        if (ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0)
            return std::nullopt;
        CameraControlRange range;
        range.minimum = query.minimum;
        range.maximum = query.maximum;
        // At least 1, because ClampToControl divides by the step.
        range.step = std::max(1, query.step);
        range.defaultValue = query.default_value;
        v4l2_queryctrl automatic{};
        automatic.id = IdsOf(kind).automatic;
        range.hasAuto = ioctl(fd, VIDIOC_QUERYCTRL, &automatic) == 0 && (automatic.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
        return range;
    }
    bool Get(CameraControlKind kind, int& value) override
    {
        v4l2_control control{IdsOf(kind).value, 0};
        // A failed read leaves value untouched; the keeper relies on this when it passes in a
        // default.
        if (ioctl(fd, VIDIOC_G_CTRL, &control) != 0)
            return false;
        value = control.value;
        return true;
    }
    bool Set(CameraControlKind kind, int value) override { return SetControl(IdsOf(kind).value, value); }
    bool SetAuto(CameraControlKind kind, bool on) override
    {
        // Exposure's automatic control is a menu of modes, the others are plain on/off switches.
        if (kind != CameraControlKind::Exposure)
            return SetControl(IdsOf(kind).automatic, on ? 1 : 0);
        if (!on)
            return SetControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
        // USB cameras mostly offer aperture priority, not the full automatic.
        return SetControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY) ||
               SetControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
    }

private:
    bool SetControl(unsigned id, int value)
    {
        v4l2_control control{id, value};
        return ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
    }

    int fd;
};
#endif

} // namespace

const char* CameraControlKey(CameraControlKind kind)
{
    switch (kind) {
    case CameraControlKind::Exposure:
        return "Exposure";
    case CameraControlKind::Gain:
        return "Gain";
    case CameraControlKind::Focus:
        return "Focus";
    case CameraControlKind::WhiteBalance:
        break;
    }
    return "WhiteBalance";
}

std::unique_ptr<CameraControlDevice> OpenV4L2Controls(const std::string& path)
{
#ifdef __linux__
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<V4L2Controls>(fd);
#else
    (void)path;
    return nullptr;
#endif
}

CameraControlRanges ListV4L2Controls(const std::string& path)
{
    CameraControlRanges ranges;
    // A device that cannot be opened leaves the ranges empty; otherwise its handle is closed at
    // the end of this block.
    if (const std::unique_ptr<CameraControlDevice> device = OpenV4L2Controls(path)) {
        for (int k = 0; k < CAMERA_CONTROL_KINDS; ++k)
            ranges[static_cast<size_t>(k)] = device->Range(static_cast<CameraControlKind>(k));
    }
    return ranges;
}

std::string ControlSettingText(const CameraControlSetting& setting)
{
    return setting.automatic ? "auto" : std::to_string(setting.value);
}

CameraControlSetting ReadControlSetting(const std::string& text)
{
    CameraControlSetting setting;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Only text that is a whole integer in range switches automatic off. "auto", "12x" and empty
    // text leave the setting as constructed.
    if (!text.empty() && error == std::errc() && at == end) {
        setting.automatic = false;
        setting.value = value;
    }
    return setting;
}

int ClampToControl(int value, const CameraControlRange& range)
{
    const int clamped = std::clamp(value, range.minimum, std::max(range.minimum, range.maximum));
    const int step = std::max(1, range.step);
    // Rounds to the nearest step counted from the minimum, then steps back if that passes the
    // maximum: with 0 to 10 in steps of 4, 5 gives 4, while 10 rounds to 12 and ends as 8.
    const int onStep = range.minimum + (clamped - range.minimum + step / 2) / step * step;
    return onStep > range.maximum ? onStep - step : onStep;
}

int ExposureFromSlider(int slider, const CameraControlRange& range)
{
    const double share = (std::clamp(slider, SLIDER_LOW, SLIDER_HIGH) - SLIDER_LOW) /
                         static_cast<double>(SLIDER_HIGH - SLIDER_LOW);
    // A logarithmic range is crossed in equal steps, since its units already stand for factors.
    if (range.logarithmic)
        return ClampToControl(
            static_cast<int>(std::lround(range.minimum + share * (range.maximum - range.minimum))), range);
    // Equal factors need a range above zero: a range from 0 starts at 1.
    const double low = std::max(1, range.minimum);
    const double high = std::max(low, static_cast<double>(range.maximum));
    // The slider moves by equal factors: for a range of 1 to 10000, slider -25 is a share of 0.5
    // and gives 100, not 5000.
    const double value = low * std::pow(high / low, share);
    return ClampToControl(static_cast<int>(std::lround(value)), range);
}

// Keeps a reference, so the device must outlive the keeper.
CameraControlKeeper::CameraControlKeeper(CameraControlDevice& controls) : device(controls)
{
    for (int k = 0; k < CAMERA_CONTROL_KINDS; ++k)
        ranges[k] = device.Range(static_cast<CameraControlKind>(k));
}

void CameraControlKeeper::Apply(const CameraControlChoices& choices, int exposureSlider, bool jobRunning)
{
    // Exposure is set by hand from the slider, whether or not a job runs.
    if (ranges[Index(CameraControlKind::Exposure)])
        Apply(CameraControlKind::Exposure, false,
              ExposureFromSlider(exposureSlider, *ranges[Index(CameraControlKind::Exposure)]));
    for (const CameraControlKind kind :
         {CameraControlKind::Gain, CameraControlKind::Focus, CameraControlKind::WhiteBalance}) {
        const size_t k = Index(kind);
        if (!ranges[k])
            continue;
        const CameraControlSetting& wanted = choices[k];
        if (!wanted.automatic) {
            // A manual choice wins even during a job. Dropping the held value means that a return
            // to automatic in the same job reads the camera again.
            heldForJob[k].reset();
            Apply(kind, false, ClampToControl(wanted.value, *ranges[k]));
        } else if (!ranges[k]->hasAuto) {
            // Nothing automatic to switch off: the camera keeps its value.
        } else if (jobRunning) {
            // Read only once per job, so later calls repeat the same value instead of following
            // the camera.
            if (!heldForJob[k]) {
                // Held where the camera's automatic had brought it.
                int now = ranges[k]->defaultValue;
                // If the camera cannot be read, the last manual value sent is used, or the default
                // when there is none.
                if (!device.Get(kind, now) && applied[k].known && !applied[k].automatic)
                    now = applied[k].value;
                heldForJob[k] = ClampToControl(now, *ranges[k]);
            }
            Apply(kind, false, *heldForJob[k]);
        } else {
            // Forgetting the held value here makes the next job start from wherever automatic has
            // moved the control by then.
            heldForJob[k].reset();
            Apply(kind, true, 0);
        }
    }
}

void CameraControlKeeper::Apply(CameraControlKind kind, bool automatic, int value)
{
    Applied& last = applied[Index(kind)];
    // The value is ignored in automatic, where it means nothing.
    if (last.known && last.automatic == automatic && (automatic || last.value == value))
        return;
    if (automatic) {
        device.SetAuto(kind, true);
    } else {
        // Automatic goes off before the value is written, as it could otherwise override it. It is
        // switched only on a change: holding at 40 sends "off" and 40, and a later 45 sends just
        // 45.
        if (ranges[Index(kind)]->hasAuto && (!last.known || last.automatic))
            device.SetAuto(kind, false);
        device.Set(kind, value);
    }
    last = {true, automatic, value};
}
