// Names the calling thread, so that a system monitor or a debugger tells the
// program's threads apart (at most 15 characters are kept).
#pragma once

#if defined(__linux__)
#include <pthread.h>
#endif

inline void NameThisThread(const char* name)
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}
