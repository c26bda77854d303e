/*
 * Builds the plug-in's commands, and checks and explains its replies. LENGTHS, indexed by code,
 * supplies the sizes for both directions: a builder stamps its message's length from the table.
 * TakeMachReply tests only that a read agrees with its own length field, and MachReplyText then
 * compares that length with the table.
 */
#include "machine/mach3/MachMessage.h"


namespace {

constexpr int LENGTHS[12] = {8, 8, 8, 8, 32, 24, 24, 16, 16, 12, 264, 32};

constexpr const char* REPLY_TEXTS[4] = {"Sent command not recognised", "Mach command cache full", "Mach error",
                                        "Sent command size wrong"};

} // namespace

double MachMessage::Double(int offset) const
{
    double v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

int MachMessageLength(int code)
{
    return code >= 0 && code < 12 ? LENGTHS[code] : -1;
}

MachMessage MachVelocityMessage(double x, double y, double z)
{
    MachMessage m;
    m.SetCode(MACH_CODE_VELOCITY);
    m.SetLength(MachMessageLength(MACH_CODE_VELOCITY));
    std::memcpy(m.bytes + 8, &x, sizeof x);
    std::memcpy(m.bytes + 16, &y, sizeof y);
    std::memcpy(m.bytes + 24, &z, sizeof z);
    return m;
}

MachMessage MachGCodeMessage(const std::string& line)
{
    MachMessage m;
    m.SetCode(MACH_CODE_GCODE);
    m.SetLength(MachMessageLength(MACH_CODE_GCODE));
    // At most 264 - 8 - 1 = 255 characters are copied, so the zeroed array still ends a cut line
    // with a null.
    std::memcpy(m.bytes + 8, line.c_str(), std::min<size_t>(line.size(), MACH_MESSAGE_MAX - 8 - 1));
    return m;
}

bool TakeMachReply(const unsigned char* data, long length, MachMessage& reply)
{
    if (length < 8 || length > MACH_MESSAGE_MAX)
        return false;
    MachMessage taken;
    std::memcpy(taken.bytes, data, static_cast<size_t>(length));
    if (taken.Length() != length)
        return false;
    // Written only after both checks, so a rejected read leaves the caller's message untouched.
    reply = taken;
    return true;
}

const char* MachReplyText(const MachMessage& reply)
{
    const int code = reply.Code();
    if (code < 0 || code > 11)
        return "Received command out of range";
    if (reply.Length() != MachMessageLength(code))
        return "Received command is wrong length";
    return code <= 3 ? REPLY_TEXTS[code] : nullptr;
}
