// The GStreamer pipeline an RTSP camera is read through. OpenCV's FFmpeg
// back end decodes H.264 in as many frame threads as the computer has
// cores, each holding a frame back: half a second of delay on a computer of
// fifteen. GStreamer's decoders add none for a live source; the pipeline
// keeps only the newest frame, waits for no clock, and gives up on a
// connection that opens or sends nothing for as long as the FFmpeg route
// would. Free of wx.
#pragma once

#include <optional>
#include <string>

// The pipeline for an rtsp:// or rtsps:// address; none for any other, and
// for one holding a character no address may hold unescaped (a quote would
// end the location and the rest be read as more of the pipeline).
std::optional<std::string> RtspPipeline(const std::string& address, int openTimeoutMs, int readTimeoutMs);
