// The messages of the Mach3 plug-in's pipe: a 4-byte length, a 4-byte code
// and a payload, little-endian, at most 264 bytes; every code has a fixed length.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>


constexpr int MACH_MESSAGE_MAX = 264;
constexpr int MACH_CODE_VELOCITY = 4;
constexpr int MACH_CODE_GCODE = 10;

struct MachMessage
{
    unsigned char bytes[MACH_MESSAGE_MAX] = {};

    int32_t Length() const { return Field(0); }
    int32_t Code() const { return Field(4); }
    void SetLength(int32_t length) { SetField(0, length); }
    void SetCode(int32_t code) { SetField(4, code); }
    double Double(int offset) const;

    int32_t Field(int offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    void SetField(int offset, int32_t v) { std::memcpy(bytes + offset, &v, sizeof v); }
};

// The fixed length of a code, or -1 for a code outside 0..11.
int MachMessageLength(int code);

// A code 4 velocity command in units per minute.
MachMessage MachVelocityMessage(double x, double y, double z);
// A code 10 command carrying one G-code line (longer lines are cut to 255 characters).
MachMessage MachGCodeMessage(const std::string& line);

// One read from the plug-in's pipe, of `length` bytes (the pipe reports a
// message's whole length even when it was longer than the buffer): a reply
// when it is as long as its own length field says, copied into reply.
bool TakeMachReply(const unsigned char* data, long length, MachMessage& reply);
// What a received reply means to the user: its log text, or nullptr when it
// is one of the accepted codes that say nothing.
const char* MachReplyText(const MachMessage& reply);
