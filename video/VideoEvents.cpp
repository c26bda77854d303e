/*
 * Defines each video event once; its type number is allocated at start-up, so never store it.
 */
#include "video/VideoEvents.h"

wxDEFINE_EVENT(CAMERA_OPEN_EVENT, wxCommandEvent);
wxDEFINE_EVENT(JOB_DONE_EVENT, wxCommandEvent);
wxDEFINE_EVENT(VIDEO_FRAME_EVENT, wxCommandEvent);
