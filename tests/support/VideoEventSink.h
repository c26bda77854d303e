// Collects the events the video thread posts, on the posting thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <wx/event.h>

#include "video/VideoEvents.h"

// Overriding QueueEvent means that events are counted during the post itself and wait for no event
// loop, so a test can poll the counts without pumping events.
class VideoEventSink : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        // QueueEvent takes ownership of the event, so it is deleted here on return, including
        // types that are not counted.
        std::unique_ptr<wxEvent> owned(event);
        // Guards the counts against the test thread reading them.
        std::lock_guard<std::mutex> guard(lock);
        const wxEventType type = event->GetEventType();
        if (type == VIDEO_FRAME_EVENT)
            ++frames;
        else if (type == CAMERA_OPEN_EVENT)
            opens.push_back(static_cast<wxCommandEvent*>(event)->GetInt());
        else if (type == JOB_DONE_EVENT)
            jobResults.push_back(static_cast<wxCommandEvent*>(event)->GetInt());
    }
    int Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames;
    }
    // Returns a copy made under the lock, so the caller can walk it while more events arrive.
    std::vector<int> Opens()
    {
        std::lock_guard<std::mutex> guard(lock);
        return opens;
    }
    std::vector<int> JobResults()
    {
        std::lock_guard<std::mutex> guard(lock);
        return jobResults;
    }

private:
    std::mutex lock;
    int frames = 0;
    std::vector<int> opens;
    std::vector<int> jobResults;
};
