// The one queue through which worker threads send text to the log pane.
#pragma once

#include <wx/string.h>

#include "util/RingBuffer.h"

constexpr int LOG_QUEUE_CAPACITY = 100;

RingBuffer<wxString>& LogQueue();

// Pushes a copy that shares no buffer with the caller's string, so the GUI
// thread can pop it while the producer goes on with its own.
bool QueueLogText(const wxString& text);
