// Collects what is logged while it exists, for tests that check messages.
#pragma once

#include <mutex>
#include <vector>

#include <wx/log.h>

class LogCapture : public wxLog
{
public:
    LogCapture() { previous = wxLog::SetActiveTarget(this); }
    ~LogCapture() override { wxLog::SetActiveTarget(previous); }

    std::vector<wxString> Messages()
    {
        wxLog::FlushActive();
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }
    int Count(const wxString& text)
    {
        int n = 0;
        for (const wxString& m : Messages())
            n += m == text;
        return n;
    }

protected:
    void DoLogRecord(wxLogLevel, const wxString& text, const wxLogRecordInfo&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(text);
    }

private:
    // Messages may arrive from the thread that flushes the log.
    std::mutex lock;
    std::vector<wxString> messages;
    wxLog* previous = nullptr;
};
