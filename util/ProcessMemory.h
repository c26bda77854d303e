// The memory this process holds, as the operating system counts it.
#pragma once

// Resident memory now, and its peak over the process's life, in KiB; -1
// where the system does not tell.
long ResidentKiB();
long PeakResidentKiB();
