/*
 * Keeps the chosen source, mode and controls behind one lock and builds cameras that remember the
 * generation they were made from. Set raises that number, so earlier cameras report themselves
 * replaced; SetControls leaves it alone, and a camera reads the controls afresh from its choice.
 */
#include "video/CameraChoice.h"

namespace {

class ChosenCamera : public PicCapture
{
public:
    ChosenCamera(const CameraChoice& from, CameraSource source, std::optional<CameraMode> mode, unsigned chosenAs)
        : PicCapture(std::move(source), std::move(mode)), choice(from), generation(chosenAs)
    {
    }
    bool Replaced() const override { return choice.Generation() != generation; }
    CameraControlChoices ControlChoices() const override { return choice.GetControls(); }

private:
    // Held by reference, so the choice must outlive the cameras it makes.
    const CameraChoice& choice;
    unsigned generation;
};

} // namespace

void CameraChoice::Set(const CameraSource& chosen, std::optional<CameraMode> asked)
{
    std::lock_guard<std::mutex> guard(lock);
    source = chosen;
    mode = std::move(asked);
    // Raised under the lock, so Make cannot pair an old source with the new number.
    generation.fetch_add(1);
}

CameraSource CameraChoice::Get() const
{
    std::lock_guard<std::mutex> guard(lock);
    return source;
}

std::optional<CameraMode> CameraChoice::GetMode() const
{
    std::lock_guard<std::mutex> guard(lock);
    return mode;
}

std::unique_ptr<PicCapture> CameraChoice::Make() const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::make_unique<ChosenCamera>(*this, source, mode, generation.load());
}

void CameraChoice::SetControls(const CameraControlChoices& chosen)
{
    std::lock_guard<std::mutex> guard(lock);
    controls = chosen;
}

CameraControlChoices CameraChoice::GetControls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return controls;
}
