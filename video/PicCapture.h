// The camera: OpenCV's capture object, opened on the source chosen (device
// 0 unless told otherwise) with the sizes, rate and exposure settings the
// program asks for; a network stream takes what the stream sends.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <opencv2/videoio.hpp>

#include "util/Clock.h"
#include "video/CameraControls.h"
#include "video/CameraModes.h"
#include "video/CameraSource.h"
#include "video/NewestFrame.h"

class PicCapture : public cv::VideoCapture
{
public:
    PicCapture() = default;
    explicit PicCapture(CameraSource chosen, std::optional<CameraMode> asked = std::nullopt)
        : source(std::move(chosen)), mode(std::move(asked))
    {
    }
    // A stream's reader ends before the capture is released.
    ~PicCapture() override;

    // Opens the source. A device is asked for the mode chosen (when none
    // was, the one ChooseDefaultMode takes of those it lists; 640 x 480 at
    // 30 frames per second where it lists none), manual exposure and a short
    // driver queue, and probed whether it takes exposure commands. A stream is read as it comes, on
    // a thread of its own that keeps only the newest frame.
    bool OpenCamera();
    // A stream's frames come from its reader; a device's from the driver.
    bool read(cv::OutputArray image) override;
    // A stream takes no settings: its frames are the sender's.
    bool set(int propId, double value) override;
    const CameraSource& GetSource() const { return source; }
    // True once the user has chosen another camera: the connection ends and
    // the chosen one is opened.
    virtual bool Replaced() const { return false; }
    // The user's gain, focus and white balance for this camera (all left
    // to the camera unless a choice says otherwise).
    virtual CameraControlChoices ControlChoices() const { return {}; }
    // Gives a device's own controls what the user chose, exposure from the
    // Exposure slider, holding every automatic still while a job runs;
    // nothing for a camera without such controls. Called every frame: only
    // what changed reaches the camera.
    void ApplyControls(int exposureSlider, bool jobRunning);
    // True when the device's own exposure control takes the slider, so
    // OpenCV's exposure property is left alone.
    bool ControlsExposure() const { return keeper && keeper->HasExposure(); }

    // Reads the next frame and the time it was captured, on clock: the
    // driver's own stamp of the frame where it keeps one on the same clock
    // (V4L2 stamps each buffer on the monotonic clock as the frame arrives),
    // else the time the frame was handed over. False when no frame came.
    virtual bool ReadStamped(cv::Mat& frame, const Clock& clock, long long& capturedUs);

    // The driver's stamp (in milliseconds) when it is on clock and recent,
    // else the time now: a stamp of another clock or from long ago is no
    // capture time.
    static long long ChooseCaptureTime(double driverStampMs, long long nowUs);

protected:
    // The device the camera is opened on; a camera rendered by the program
    // overrides this and needs no device.
    virtual bool OpenDevice();
    // The device's own controls (exposure, gain, focus, white balance),
    // which ApplyControls keeps as chosen; none leaves them to OpenCV.
    void AdoptControls(std::unique_ptr<CameraControlDevice> device);

    CameraSource source;
    std::optional<CameraMode> mode;

private:
    // A V4L2 device node, opened by openDevice: its mode and its controls.
    bool OpenV4L2(const std::string& path, const std::function<bool()>& openDevice);

    std::unique_ptr<NewestFrameReader> reader; // streams only
    // A device's own controls, on V4L2 devices only.
    std::unique_ptr<CameraControlDevice> controls;
    std::unique_ptr<CameraControlKeeper> keeper;
};
