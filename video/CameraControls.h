// A camera's own controls: exposure, gain, focus and white balance, each
// manual or left to the camera's automatic where the camera offers that.
// The user chooses them (Camera settings, and the Exposure slider); while a
// job runs every automatic is switched off and the control held where it
// stood, because an exposure or focus that hunts moves the edge the tracer
// follows. V4L2's controls sit behind a seam a test fills in. Free of wx.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

enum class CameraControlKind
{
    Exposure,
    Gain,
    Focus,
    WhiteBalance
};
constexpr int CAMERA_CONTROL_KINDS = 4;

// The key of a control's setting under "/Camera" ("Gain"), and its name in
// the log.
const char* CameraControlKey(CameraControlKind kind);

struct CameraControlRange
{
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    bool hasAuto = false; // the camera can set it on its own
    // The value is a logarithm (DirectShow's exposure: seconds as a power
    // of two), so equal factors are equal steps.
    bool logarithmic = false;
};

// What a device answers; the V4L2 realisation asks a device node.
class CameraControlDevice
{
public:
    virtual ~CameraControlDevice() = default;
    // None when the camera lacks the control.
    virtual std::optional<CameraControlRange> Range(CameraControlKind kind) = 0;
    virtual bool Get(CameraControlKind kind, int& value) = 0;
    virtual bool Set(CameraControlKind kind, int value) = 0;
    virtual bool SetAuto(CameraControlKind kind, bool on) = 0;
};

// The controls of a V4L2 device node (a second handle beside the capture's:
// V4L2 lets any handle set them); none off Linux or when it cannot be opened.
std::unique_ptr<CameraControlDevice> OpenV4L2Controls(const std::string& path);

// What each control of a device node offers, asked and let go again (for the
// settings window); all none when it cannot be asked.
using CameraControlRanges = std::array<std::optional<CameraControlRange>, CAMERA_CONTROL_KINDS>;
CameraControlRanges ListV4L2Controls(const std::string& path);

// The user's choice for one control: the camera's automatic, or a value.
struct CameraControlSetting
{
    bool automatic = true;
    int value = 0;

    bool operator==(const CameraControlSetting& o) const
    {
        return automatic == o.automatic && (automatic || value == o.value);
    }
};
// Stored as "auto" or the number; anything else reads as automatic.
std::string ControlSettingText(const CameraControlSetting& setting);
CameraControlSetting ReadControlSetting(const std::string& text);

// Gain, focus and white balance as the user chose them (exposure comes from
// the Exposure slider and is always manual).
using CameraControlChoices = std::array<CameraControlSetting, CAMERA_CONTROL_KINDS>;

// The Exposure slider (-100..50) on a camera's own exposure range: the
// slider's ends are the range's ends, and in between it moves the exposure
// by equal factors, as the eye judges brightness (by equal steps on a
// logarithmic range).
int ExposureFromSlider(int slider, const CameraControlRange& range);

// Brings a value into the control's range, on its steps.
int ClampToControl(int value, const CameraControlRange& range);

// Applies the choices to a device, changing only what differs from what it
// applied last.
class CameraControlKeeper
{
public:
    explicit CameraControlKeeper(CameraControlDevice& device);

    // exposureSlider: the Exposure slider's value. While a job runs, a
    // control the user left automatic is switched to manual at the value
    // the camera had chosen, and switched back once the job has ended.
    void Apply(const CameraControlChoices& choices, int exposureSlider, bool jobRunning);
    bool HasExposure() const { return ranges[0].has_value(); }

private:
    struct Applied
    {
        bool known = false;
        bool automatic = false;
        int value = 0;
    };
    void Apply(CameraControlKind kind, bool automatic, int value);

    CameraControlDevice& device;
    std::array<std::optional<CameraControlRange>, CAMERA_CONTROL_KINDS> ranges;
    std::array<Applied, CAMERA_CONTROL_KINDS> applied;
    std::array<std::optional<int>, CAMERA_CONTROL_KINDS> heldForJob;
};
