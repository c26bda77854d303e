// Holds the video thread paused for as long as it lives, so that what its
// frame passes work on (the traced outline, the calibration) can be read,
// and lets it go on however the scope is left.
#pragma once

#include "video/VideoThread.h"

class PausedVideo
{
public:
    explicit PausedVideo(VideoThread& thread, int timeoutMs = 2000)
        : thread(thread), holds(thread.PauseAndWait(timeoutMs))
    {
    }
    ~PausedVideo() { thread.paused.store(false); }
    PausedVideo(const PausedVideo&) = delete;
    PausedVideo& operator=(const PausedVideo&) = delete;

    // False when a frame pass did not end in time: it may still be using
    // what the caller meant to read.
    bool Holds() const { return holds; }

private:
    VideoThread& thread;
    const bool holds;
};
