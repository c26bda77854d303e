/*
 * Creates the shared queue on first use and pushes text copies.
 */
#include "util/LogQueue.h"

RingBuffer<wxString>& LogQueue()
{
    static RingBuffer<wxString> queue(LOG_QUEUE_CAPACITY);
    return queue;
}

bool QueueLogText(const wxString& text)
{
    return LogQueue().Push(wxString(text.wc_str()));
}
