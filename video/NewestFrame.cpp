/*
 * A thread started at construction grabs frame after frame, stamps each and puts it over the last
 * one under the lock, while TakeNewer waits on the condition for a count beyond the one it last
 * took. A failed or empty grab ends the thread for good and wakes the waiter.
 */
#include "video/NewestFrame.h"

#include <chrono>

#include "util/Clock.h"
#include "util/ThreadName.h"

NewestFrameReader::NewestFrameReader(Grab reader) : grab(std::move(reader))
{
    thread = std::thread([this] { Read(); });
}

NewestFrameReader::~NewestFrameReader()
{
    quit.store(true);
    thread.join();
}

void NewestFrameReader::Read()
{
    NameThisThread("tw-cam-stream");
    while (!quit.load()) {
        // A new Mat each pass: newest and a frame already taken share their pixels, which a reused
        // one could overwrite.
        cv::Mat frame;
        const bool got = grab(frame) && !frame.empty();
        const long long now = Clock::Real().NowUs();
        std::lock_guard<std::mutex> guard(lock);
        if (!got) {
            ended = true;
            arrived.notify_all();
            return;
        }
        if (count > taken)
            dropped.fetch_add(1);
        newest = frame;
        newestUs = now;
        ++count;
        arrived.notify_all();
    }
}

bool NewestFrameReader::TakeNewer(cv::Mat& frame, long long& arrivedUs, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    if (!arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return count > taken || ended; }))
        return false;
    if (count == taken)
        return false; // ended with nothing new
    frame = newest;
    arrivedUs = newestUs;
    taken = count;
    return true;
}
