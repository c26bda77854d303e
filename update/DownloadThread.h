// Downloads one file at a time on request, in chunks, into the update
// folder; tells its handler each time a file ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

wxDECLARE_EVENT(DOWNLOAD_DONE_EVENT, wxCommandEvent);

class wxDownloadThread : public wxThread
{
public:
    explicit wxDownloadThread(wxEvtHandler* handler);

    void SetHandler(wxEvtHandler* h) { handler = h; }
    // Set while the thread is idle, before BeginDownload. A file longer
    // than maxBytes fails.
    void SetFile(const wxString& source, const wxString& path, int64_t maxBytes);
    void BeginDownload();
    bool IsBusy();
    bool IsIdle();
    bool Succeeded() const { return success.load(); }
    int64_t GetBytesDone() const { return bytesDone.load(); }
    int64_t GetBytesTotal() const { return bytesTotal.load(); }
    wxString TimeLeftText() const;
    wxString DownloadRateText() const;

protected:
    ExitCode Entry() override;

private:
    int Status();
    void SetStatus(int value);
    void EndFile(bool succeeded);
    bool DownloadFromFile(class wxFFile& output);
    bool DownloadFromUrl(class wxFFile& output, bool& opened, wxString& reason);

    wxEvtHandler* handler;
    wxString sourceAddress;
    wxString localPath;
    int64_t byteCap = 0;
    // Guards the status, which both the GUI thread and this one change.
    std::mutex statusLock;
    int status = -1;
    std::atomic<bool> waiting{false};
    std::atomic<bool> success{false};
    std::atomic<long long> startTime;
    std::atomic<int64_t> bytesDone{0};
    std::atomic<int64_t> bytesTotal{0};
};

// The remaining time for a download: "not available", or "%li sec",
// "%li min, %li sec", "%li hours, %li min, %li sec".
wxString FormatTimeLeft(long long secondsGone, int64_t done, int64_t total);
