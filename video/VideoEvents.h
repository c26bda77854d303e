// The events the video thread posts to the main window.
#pragma once

#include <wx/event.h>

// Integer: 1 when the camera takes exposure commands.
wxDECLARE_EVENT(CAMERA_OPEN_EVENT, wxCommandEvent);
// Integer: the finished job's result code, never 0.
wxDECLARE_EVENT(JOB_DONE_EVENT, wxCommandEvent);
// A new picture has been stored.
wxDECLARE_EVENT(VIDEO_FRAME_EVENT, wxCommandEvent);
