// The one interface through which the program moves the machine and learns
// where it is. Besides the commands it keeps the camera delay line: a sampler
// thread stores the current position every millisecond and yields the one
// from the camera delay earlier, which is paired with each camera frame.
#pragma once

#include <atomic>
#include <memory>

#include <wx/timer.h>

#include "machine/Coord3D.h"
#include "util/RingBuffer.h"

class PeriodicSampler;

class Machine : public wxTimer
{
public:
    Machine();
    ~Machine() override;

    void Notify() override {}

    virtual bool SetVelocity(const Coord3D& velocity) = 0;
    virtual bool MoveTo(const Coord3D& target, float feed) = 0;
    // The velocity last commanded is still wanted (a job holding a sweep, a
    // held jog button): a link whose machine stops an unrefreshed velocity
    // takes this as a refresh.
    virtual void RefreshVelocity() {}
    virtual bool TrackTo(const Coord3D& target);
    virtual bool IsConnected();
    virtual bool SetConnected(bool on);
    virtual bool IsMoving();
    virtual bool IsLinkOpen();
    virtual Coord3D GetVelocity();
    virtual Coord3D GetPosition();

    void SetDelay(double ms);
    double GetDelay() const;
    Coord3D GetDelayedPosition() const { return delayedPosition.load(std::memory_order_relaxed); }
    int GetConnectionState() const { return connectionState.load(std::memory_order_relaxed); }
    // Called by the link's tick with what it sees of the connection: logs a
    // change, and sends a stop that was asked for while the link was down.
    void ReportConnection(bool connected);
    // The machine may still be moving on a command given before the link
    // went: it is told to stop as soon as the link is back.
    void StopWhenReconnected() { stopOwed.store(true); }
    bool IsStopOwed() const { return stopOwed.load(); }
    void SamplePosition();

protected:
    // Links call this first thing in their destructors: it stops the sampler
    // and waits for a sample under way, so no sample reaches a link that is
    // releasing its transport.
    void StopSampler();

    std::atomic<bool> moving{false};
    std::atomic<bool> connectedFlag{true};

private:
    std::atomic<Coord3D> delayedPosition{Coord3D()};
    std::atomic<int> connectionState{100};
    std::atomic<bool> stopOwed{false};
    RingBuffer<Coord3D> delayLine;
    std::unique_ptr<PeriodicSampler> sampler;
};
