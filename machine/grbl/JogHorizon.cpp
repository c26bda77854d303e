#include "machine/grbl/JogHorizon.h"

#include <algorithm>
#include <cmath>

namespace {

double Length(const double v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

JogHorizon::JogHorizon(double acceleration, double tickSeconds)
    : accel(acceleration > 0 ? acceleration : 1.0), tick(tickSeconds > 0 ? tickSeconds : 0.02)
{
}

double JogHorizon::Horizon(double speedPerMinute) const
{
    const double perSecond = std::fabs(speedPerMinute) / 60.0;
    return perSecond / (2 * accel) + tick + MARGIN_S;
}

void JogHorizon::Reset()
{
    active = false;
    sent = travelled = 0;
}

void JogHorizon::Observe(const double position[3])
{
    if (active && seen) {
        const double step[3] = {position[0] - lastSeen[0], position[1] - lastSeen[1], position[2] - lastSeen[2]};
        travelled += Length(step);
    }
    std::copy(position, position + 3, lastSeen);
    seen = true;
}

double JogHorizon::Queued(double ahead) const
{
    if (!active)
        return 0;
    return std::max(0.0, sent - travelled - std::max(0.0, ahead));
}

bool JogHorizon::Next(const double velocity[3], double ahead, double delta[3], double& feed)
{
    const double speed = Length(velocity); // per minute
    if (!(speed > 0) || !std::isfinite(speed))
        return false;
    if (!active) {
        active = true;
        sent = travelled = 0;
    }
    const double perSecond = speed / 60.0;
    const double wanted = perSecond * Horizon(speed);
    // Less than half a tick's travel short: the next tick tops it up, so no
    // line is spent on a sliver. Never a jog longer than the horizon.
    const double missing = std::min(wanted - Queued(ahead), wanted);
    if (missing < perSecond * tick / 2)
        return false;
    // Counted as the line carries it: travel the controller never gets
    // would be waited for for ever.
    for (int i = 0; i < 3; ++i)
        delta[i] = std::round(velocity[i] / speed * missing / RESOLUTION) * RESOLUTION;
    const double carried = Length(delta);
    if (carried == 0)
        return false;
    sent += carried;
    feed = speed;
    return true;
}

void JogHorizon::Unsend(const double delta[3])
{
    sent = std::max(0.0, sent - Length(delta));
}
