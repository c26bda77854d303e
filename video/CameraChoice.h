// The camera the user chose, shared by the window, which changes it, and the
// video thread, which opens it. A camera opened from the choice reports
// itself replaced once the choice changes: the video thread then ends that
// connection (stopping any motion, as for a lost camera) and opens the new
// one, without a restart.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "video/CameraSource.h"
#include "video/PicCapture.h"

class CameraChoice
{
public:
    explicit CameraChoice(CameraSource initial = CameraSource()) : source(std::move(initial)) {}

    // The source, and the mode to ask a device for (none: its usual one).
    void Set(const CameraSource& chosen, std::optional<CameraMode> asked = std::nullopt);
    CameraSource Get() const;
    std::optional<CameraMode> GetMode() const;
    unsigned Generation() const { return generation.load(); }
    // Gain, focus and white balance: they change on the camera open now,
    // without a new connection.
    void SetControls(const CameraControlChoices& chosen);
    CameraControlChoices GetControls() const;

    // The camera chosen now, not yet opened: the video thread's factory.
    std::unique_ptr<PicCapture> Make() const;

private:
    // The window sets the choice while the video thread reads it.
    mutable std::mutex lock;
    CameraSource source;
    std::optional<CameraMode> mode;
    CameraControlChoices controls;
    std::atomic<unsigned> generation{0};
};
