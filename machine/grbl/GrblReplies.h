// What a controller of the GRBL family (grbl 1.1, grblHAL, FluidNC) says on
// its serial port, line by line, and the lines the link sends it. Pure text
// handling, free of wx, so the fuzzers and the Windows link tests use it too.
#pragma once

#include <string>

struct GrblStatus
{
    std::string state;          // Idle, Jog, Run, Hold, Alarm, Door, Check, Home, Sleep (no sub-state)
    bool hasMachine = false;    // MPos: given
    bool hasWork = false;       // WPos: given
    bool hasOffset = false;     // WCO: given
    double machine[3] = {};
    double work[3] = {};
    double offset[3] = {};
    bool hasBuffer = false;     // Bf: given
    int blocksFree = 0;
    int bytesFree = 0;
    bool hasFeed = false;       // FS: or F: given
    double feed = 0;            // the feed the controller runs at now, units per minute
};

enum class GrblLineKind
{
    Ok,       // "ok"
    Error,    // "error:N", code in GrblLine::code
    Alarm,    // "ALARM:N"
    Status,   // "<...>"
    Banner,   // "Grbl 1.1h ['$' for help]", "GrblHAL 1.1f [...]": the controller (re)started
    Message,  // "[MSG:...]", "[VER:...]", "[OPT:...]" and the other bracketed lines
    Setting,  // "$110=500.000"
    Other,
};

struct GrblLine
{
    GrblLineKind kind = GrblLineKind::Other;
    int code = 0;         // the error or alarm number, the setting's number
    double value = 0;     // the setting's value
    std::string text;     // the banner's version, the message's text
};

// Classifies one line, its line end already taken off.
GrblLine ParseGrblLine(const std::string& line);

// Reads a status report; false when the line is none or malformed.
bool ParseGrblStatus(const std::string& line, GrblStatus& status);

// Reads "[OPT:codes,blocks,bytes]": the planner's blocks and the receive
// buffer's bytes; false when the line gives neither.
bool ParseGrblOptions(const std::string& line, int& blocks, int& bytes);

// What an error or alarm number means, in the words of the controller's
// documentation; "unknown" numbers say so.
std::string GrblErrorMeaning(int code);
std::string GrblAlarmMeaning(int code);

// A jog by `delta` (relative, the link's units) at `feed` units per minute:
// "$J=G91 G21 X.. Y.. F..", G20 when the controller works in inches. Axes
// with no travel are left out. Every line ends in "\n".
std::string GrblJogLine(const double delta[3], double feed, bool inches);
// A jog to `target` in machine coordinates: "$J=G53 G90 G21 X.. Y.. Z.. F..";
// an axis given as unset is left out. The jog cancel ends it as it ends any jog.
std::string GrblMachineMoveLine(const double target[3], const bool given[3], double feed, bool inches);
