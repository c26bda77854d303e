/*
 * Fetches one file at a time on a worker thread, from a file: address or a URL, and posts
 * DOWNLOAD_DONE_EVENT at the end. The owner calls SetFile and then BeginDownload, which sets the
 * status to 0; Entry polls for that, copies the data, checks the size and calls EndFile, which
 * sets the status to -1. Another status during the copy, or a request to end the thread, stops it
 * early. The byte counters grow as data arrives and feed the time and rate texts.
 */
#include "update/DownloadThread.h"

#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "update/HttpFetch.h"
#include "update/Installer.h"
#include "update/MediaFile.h"
#include "util/LogQueue.h"

wxDEFINE_EVENT(DOWNLOAD_DONE_EVENT, wxCommandEvent);

namespace {

constexpr size_t CHUNK = 2048;


long long NowMs()
{
    // Wall-clock time, so setting the clock back can make an elapsed time zero or negative; both
    // text functions check for that.
    return wxDateTime::UNow().GetValue().GetValue();
}

void QueueReason(const wxString& reason)
{
    QueueLogText("wxDownloadThread::Entry - " + reason + " - DOWNLOAD ABORTED !!!");
}

} // namespace

// A joinable thread does not delete itself, so the owner has to wait for it. The handler is used
// unchecked and must outlive the last download.
wxDownloadThread::wxDownloadThread(wxEvtHandler* h) : wxThread(wxTHREAD_JOINABLE), handler(h), startTime(NowMs()) {}

// These members are not locked and Entry reads them during a download, so set them only while no
// download is running, before BeginDownload.
void wxDownloadThread::SetFile(const wxString& source, const wxString& path, int64_t maxBytes)
{
    sourceAddress = source;
    localPath = path;
    byteCap = maxBytes;
}

int wxDownloadThread::Status()
{
    std::lock_guard<std::mutex> guard(statusLock);
    return status;
}

void wxDownloadThread::SetStatus(int value)
{
    std::lock_guard<std::mutex> guard(statusLock);
    status = value;
}

void wxDownloadThread::BeginDownload()
{
    SetStatus(0);
}

bool wxDownloadThread::IsBusy()
{
    // True as soon as BeginDownload has set the status, even if Entry has not noticed the request
    // yet.
    return IsRunning() && Status() == 0;
}

bool wxDownloadThread::IsIdle()
{
    return waiting.load() && Status() == -1;
}

void wxDownloadThread::EndFile(bool succeeded)
{
    // Stored before the status changes, so whoever sees -1 also finds the matching result.
    success = succeeded;
    SetStatus(-1);
    wxCommandEvent* done = new wxCommandEvent(DOWNLOAD_DONE_EVENT, 0);
    // QueueEvent takes ownership of the event and returns at once; the handler's own event loop
    // deals with it later.
    handler->QueueEvent(done);
}

bool wxDownloadThread::DownloadFromFile(wxFFile& output)
{
    wxFFile input;
    wxString reason;
    if (!OpenMediaFile(sourceAddress, byteCap, input, reason)) {
        QueueReason("Cannot open the INPUT stream; url is [" + sourceAddress + "] (" + reason + ")");
        return false;
    }
    // A total of 0 stands for an unknown length.
    bytesTotal = input.Length() > 0 ? static_cast<int64_t>(input.Length()) : 0;
    char buffer[CHUNK];
    while (!TestDestroy() && Status() == 0) {
        const size_t n = input.Read(buffer, sizeof buffer);
        if (n == 0)
            break;
        // A short write ends the loop but not the method's success; Entry finds the missing bytes
        // when it compares sizes.
        if (output.Write(buffer, n) < n)
            break;
        bytesDone += static_cast<int64_t>(n);
    }
    return true;
}

bool wxDownloadThread::DownloadFromUrl(wxFFile& output, bool& opened, wxString& reason)
{
    std::string error;
    FetchOptions options;
    options.failOnHttpError = true;
    options.deadlineSeconds = INSTALLER_DEADLINE_SECONDS;
    options.maxBytes = byteCap;
    options.cancelled = [this] { return TestDestroy() || Status() != 0; };
    const bool complete = FetchUrl(
        sourceAddress.utf8_string(), options, [this](int64_t total) { bytesTotal = total; },
        [&](const char* data, size_t size) {
            // Lets Entry tell a source that delivered nothing from a transfer that broke off.
            opened = true;
            if (TestDestroy() || Status() != 0)
                return false;
            // Written in chunks, as a slow disk should not hold a large buffer.
            for (size_t at = 0; at < size; at += CHUNK) {
                const size_t n = std::min(CHUNK, size - at);
                if (output.Write(data + at, n) < n)
                    return false;
                bytesDone += static_cast<int64_t>(n);
            }
            return true;
        },
        error);
    if (!complete)
        reason = wxString::FromUTF8(error);
    return complete;
}

wxThread::ExitCode wxDownloadThread::Entry()
{
    // File errors are reported as the download's reason, not as log pop-ups.
    wxLogNull quiet;
    while (!TestDestroy()) {
        if (Status() == -1) {
            waiting = true;
            // A new request can therefore wait about 100 ms before it starts.
            wxMilliSleep(100);
            continue;
        }
        bytesDone = 0;
        bytesTotal = 0;
        startTime = NowMs();
        const bool fromFile = sourceAddress.StartsWith("file:");
        // Checked before the output is opened, because mode wb empties an existing file.
        if (!fromFile && !IsWellFormedUrl(sourceAddress.utf8_string())) {
            QueueReason("Cannot open the INPUT stream; url is [" + sourceAddress + "]");
            EndFile(false);
            continue;
        }
        wxFFile output(localPath, "wb");
        if (!output.IsOpened()) {
            QueueReason("Cannot open/init the OUPUT stream [" + localPath + "]");
            EndFile(false);
            continue;
        }
        bool complete = true;
        if (fromFile) {
            complete = DownloadFromFile(output);
        } else {
            bool opened = false;
            wxString reason;
            complete = DownloadFromUrl(output, opened, reason);
            if (!complete && !opened)
                QueueReason("Cannot open the INPUT stream; url is [" + sourceAddress + "] (" + reason + ")");
            else if (!complete)
                QueueReason("Output FILE stream size is wrong (" + reason + ")");
        }
        // Pushes out buffered data first, so a write failure such as a full disk shows up in
        // Error() below.
        output.Flush();
        const int64_t size = output.Length();
        // With a known total the sizes must match, so 4096 of 5000 bytes fails; with an unknown
        // one any non-empty file passes.
        const bool ok = complete && !output.Error() && size > 0 && (bytesTotal == 0 || size == bytesTotal);
        if (complete && !ok)
            QueueReason("Output FILE stream size is wrong");
        // Closed before the removal, as Windows does not delete a file that is still open this
        // way.
        output.Close();
        // Nothing half-downloaded is left for anyone to run.
        if (!ok)
            wxRemoveFile(localPath);
        bytesDone = 0;
        bytesTotal = 0;
        EndFile(ok);
    }
    return nullptr;
}

wxString FormatTimeLeft(long long secondsGone, int64_t done, int64_t total)
{
    if (secondsGone <= 0)
        return _("not available");
    const int64_t rate = done / secondsGone;
    // Less than one byte per second rounds down to 0, which would be a division by zero below.
    if (rate == 0)
        return _("not available");
    // After 10 seconds with 1000000 of 5000000 bytes the rate is 100000, which leaves 40 seconds.
    // An unknown total of 0 makes the result negative.
    const long seconds = static_cast<long>((total - done) / rate);
    if (seconds < 0)
        return _("not available");
    if (seconds < 60)
        return wxString::Format(_("%li sec"), seconds);
    if (seconds < 3600)
        return wxString::Format(_("%li min, %li sec"), seconds / 60, seconds % 60);
    // 3725 seconds split into 1 hours, 2 min, 5 sec.
    if (seconds < 86400)
        return wxString::Format(_("%li hours, %li min, %li sec"), seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return _("not available");
}

wxString wxDownloadThread::TimeLeftText() const
{
    return FormatTimeLeft((NowMs() - startTime.load()) / 1000, bytesDone.load(), bytesTotal.load());
}

wxString wxDownloadThread::DownloadRateText() const
{
    const long long ms = NowMs() - startTime.load();
    if (ms <= 0)
        return "0 KB/s";
    // Integer steps from left to right: 3000000 bytes in 2000 ms are 1500 per ms, then 1500000 per
    // second, shown as 1464 KB/s.
    return wxString::Format("%li KB/s", static_cast<long>(bytesDone.load() / ms * 1000 / 1024));
}
