// The smoothed display frame rate of the status bar. Each new frame pulls the
// rate towards 1000 / ms with the weight 1 / rate (the frame interval in
// seconds), so it follows the true rate with a time constant of about a second.
#pragma once

class DisplayRate
{
public:
    void AddFrame(long ms)
    {
        if (ms <= 0)
            ms = 1;
        const float instant = 1000.0f / static_cast<float>(ms);
        rate = rate + (instant - rate) / instant;
    }

    // Small changes do not rewrite the status text.
    bool ChangedEnough() const
    {
        const float diff = rate - shown;
        return diff > 0.1f || diff < -0.1f;
    }

    void MarkShown() { shown = rate; }

    float rate = 0.0f;
    float shown = 0.0f;
};
