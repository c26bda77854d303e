// The calls of Eding CNC's client library (cncapi.dll) that the USBCNC link
// uses, as the library exports them.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define CNCAPI_CALL __stdcall
#else
#define CNCAPI_CALL
#endif

// The work position of the six axes, returned by value.
struct CNC_CART_DOUBLE
{
    double x, y, z, a, b, c;
};

extern "C" {
typedef int(CNCAPI_CALL* CncConnectServerFn)(const char* iniFile);
typedef int(CNCAPI_CALL* CncIsServerConnectedFn)();
typedef int(CNCAPI_CALL* CncGetStateFn)();
typedef CNC_CART_DOUBLE(CNCAPI_CALL* CncGetWorkPositionFn)();
typedef int(CNCAPI_CALL* CncRunSingleLineFn)(const char* line);
typedef int(CNCAPI_CALL* CncStartVelocityTrackingFn)();
typedef int(CNCAPI_CALL* CncSetTrackingVelocityFn)(double vx, double vy, double vz, double va, double vb,
                                                    double vc, int32_t useX, int32_t useY, int32_t useZ,
                                                    int32_t useA, int32_t useB, int32_t useC);
typedef int(CNCAPI_CALL* CncStopTrackingFn)();
typedef int(CNCAPI_CALL* CncGetJointConfigFn)(int joint);
// A smooth stop in the middle of a job (a single line's move as well), and
// the end of a job, which stops at once: used on a machine at rest only.
typedef int(CNCAPI_CALL* CncPauseJobFn)();
typedef int(CNCAPI_CALL* CncAbortJobFn)();
}

// What CncConnectServer returns when it connected.
constexpr int CNC_CONNECTED = 6;
// CncGetState: from this on the server is connected and ready, and from the second on it is moving.
constexpr int CNC_STATE_READY = 2;
constexpr int CNC_STATE_MOVING = 6;
