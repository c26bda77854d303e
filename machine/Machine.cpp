#include "machine/Machine.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "machine/PeriodicSampler.h"

Machine::Machine() = default;

Machine::~Machine()
{
    StopSampler();
}

void Machine::StopSampler()
{
    if (sampler)
        sampler->Stop();
}

bool Machine::TrackTo(const Coord3D&)
{
    return false;
}

bool Machine::IsConnected()
{
    return connectedFlag.load();
}

bool Machine::SetConnected(bool on)
{
    connectedFlag.store(on);
    return true;
}

bool Machine::IsMoving()
{
    return moving.load();
}

bool Machine::IsLinkOpen()
{
    return true;
}

Coord3D Machine::GetPosition()
{
    return Coord3D();
}

Coord3D Machine::GetVelocity()
{
    // The current position against the one a delay earlier (the delay line's
    // output), over the delay.
    const double delay = GetDelay();
    if (delay <= 0)
        return Coord3D();
    const Coord3D newest = GetPosition();
    const Coord3D oldest = GetDelayedPosition();
    const float seconds = static_cast<float>(delay / 1000.0);
    return Coord3D((newest.x - oldest.x) / seconds, (newest.y - oldest.y) / seconds,
                   (newest.z - oldest.z) / seconds);
}

void Machine::SetDelay(double ms)
{
    int capacity = static_cast<int>(ms);
    if (capacity < 0)
        capacity = 0;
    delayLine.Resize(capacity);
    if (!sampler)
        sampler = std::make_unique<PeriodicSampler>([this] { SamplePosition(); },
                                                    std::chrono::milliseconds(1));
}

double Machine::GetDelay() const
{
    return delayLine.GetCapacity();
}

void Machine::SamplePosition()
{
    const Coord3D delayed = delayLine.Exchange(GetPosition());
    delayedPosition.store(delayed, std::memory_order_relaxed);
}

void Machine::ReportConnection(bool connected)
{
    if (connected && stopOwed.exchange(false) && !SetVelocity(Coord3D()))
        stopOwed.store(true); // refused for now: again on the next report
    const int state = connected ? 1 : 0;
    if (connectionState.exchange(state) == state)
        return;
    wxLogMessage("%s", connected ? _("Connected to machine") : _("Not connected to machine"));
}
