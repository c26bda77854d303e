// "Test connection" for a serial port: what answers there, without moving
// anything. Waits for a GRBL banner; a board that does not restart when its
// port opens is asked with a soft reset, which stops nothing of ours (no
// program drives it while it is tested) and makes it say who it is.
#pragma once

#include <string>

// True with "Grbl 1.1h, 15 blocks, 128 bytes" (or the like) in `answer` when
// a GRBL-family controller answered; false with the reason otherwise.
bool ProbeGrbl(const std::string& port, int baud, std::string& answer, int bannerWaitMs = 2500);
