// Reads a stream's frames on a thread of its own as they come, and keeps only
// the newest: a reader that falls behind a network stream would otherwise get
// frames from deep in its own socket buffer, old by as many frame periods as
// it fell behind. Each frame is stamped on the real clock as it arrives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

class NewestFrameReader
{
public:
    // Reads one frame of the stream; false when it ended or failed. From
    // now on it is called on the reader's thread only.
    using Grab = std::function<bool(cv::Mat& frame)>;

    explicit NewestFrameReader(Grab grab);
    // Waits for the thread, which ends with the grab under way (the
    // capture's read time-out bounds it).
    ~NewestFrameReader();
    NewestFrameReader(const NewestFrameReader&) = delete;
    NewestFrameReader& operator=(const NewestFrameReader&) = delete;

    // Waits up to timeoutMs for a frame newer than the last one taken; false
    // when the stream ended or nothing new came.
    bool TakeNewer(cv::Mat& frame, long long& arrivedUs, int timeoutMs);
    // Frames that a newer one replaced before they were taken.
    long long Dropped() const { return dropped.load(); }

private:
    void Read();

    Grab grab;
    // The reader's thread hands each frame over to whoever takes it.
    std::mutex lock;
    std::condition_variable arrived;
    cv::Mat newest;
    long long newestUs = 0;
    unsigned long long count = 0;
    unsigned long long taken = 0;
    bool ended = false;
    std::atomic<long long> dropped{0};
    std::atomic<bool> quit{false};
    std::thread thread;
};
