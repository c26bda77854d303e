/*
 * Turns the controller's text lines into typed values and builds the jog lines sent back to it.
 * ParseGrblLine sorts a line by its kind, and ParseGrblOptions builds on its result;
 * ParseGrblStatus takes status reports apart field by field. Both rest on the strict number
 * readers at the top, which refuse a damaged number rather than use part of it. No state is kept
 * between calls.
 */
#include "machine/grbl/GrblReplies.h"

#include "machine/GCodeLine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Text shorter than the prefix compares unequal, so short lines need no length check first.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A number as the controller writes it (always a point); false on anything
// else, and on values no machine has.
bool ReadNumber(const std::string& text, double& value)
{
    if (text.empty() || text.size() > 32)
        return false;
    // Checking the characters first keeps out forms strtod would accept, such as "inf", "nan",
    // hexadecimal, exponents and leading blanks.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
            return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end check refuses text that is only partly a number: "1-2" passes the character test,
    // but strtod stops after the 1. `value` may already be overwritten when this returns false.
    return end == text.c_str() + text.size() && std::isfinite(value) && std::fabs(value) < 1e9;
}

// Accepts "15" and "15.0" but not "15.5". The 1e6 limit keeps the cast within int, and `value` is
// untouched on failure.
bool ReadInteger(const std::string& text, int& value)
{
    double number = 0;
    if (!ReadNumber(text, number) || number != std::floor(number) || std::fabs(number) > 1e6)
        return false;
    value = static_cast<int>(number);
    return true;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline reports no empty part after a final separator, so it is added here: "1,2," gives
    // "1", "2" and "". Empty text gives no parts at all, which callers have to expect.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Takes reports of three to six axes but reads only the first three; `count` is the number
// reported. On failure `axes` may be partly filled, so callers pass a scratch value.
bool ReadAxes(const std::string& text, double axes[3], int& count)
{
    const auto parts = Split(text, ',');
    if (parts.size() < 3 || parts.size() > 6)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!ReadNumber(parts[i], axes[i]))
            return false;
    count = static_cast<int>(parts.size());
    return true;
}

} // namespace

GrblLine ParseGrblLine(const std::string& raw)
{
    // Lines arrive split at the newline, so a carriage return can still be at the end; without
    // this trim "ok\r" would not match "ok".
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    GrblLine parsed;
    if (line == "ok") {
        parsed.kind = GrblLineKind::Ok;
    } else if (StartsWith(line, "error:") && ReadInteger(line.substr(6), parsed.code)) {
        parsed.kind = GrblLineKind::Error;
    } else if (StartsWith(line, "ALARM:") && ReadInteger(line.substr(6), parsed.code)) {
        parsed.kind = GrblLineKind::Alarm;
    } else if (StartsWith(line, "error:") || StartsWith(line, "ALARM:")) {
        parsed.code = 0;
    } else if (line.size() >= 2 && line.front() == '<' && line.back() == '>') {
        parsed.kind = GrblLineKind::Status;
    } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        parsed.kind = GrblLineKind::Message;
        // Only the "MSG:" tag is dropped. Others stay in the text, and ParseGrblOptions relies on
        // that to recognise "OPT:".
        parsed.text = line.substr(1, line.size() - 2);
        if (StartsWith(parsed.text, "MSG:"))
            parsed.text = parsed.text.substr(4);
    } else if ((StartsWith(line, "Grbl ") || StartsWith(line, "GrblHAL ")) && line.find('[') != std::string::npos) {
        parsed.kind = GrblLineKind::Banner;
        // Keeps the first two words: in "Grbl 1.1h ['$' for help]" the spaces are at 4 and 9, so
        // the text becomes "Grbl 1.1h".
        const size_t space = line.find(' ');
        const size_t end = line.find(' ', space + 1);
        parsed.text = line.substr(0, end == std::string::npos ? line.size() : end);
    } else if (line.size() > 2 && line[0] == '$' && line.find('=') != std::string::npos) {
        const size_t eq = line.find('=');
        int number = 0;
        double value = 0;
        // "$110=500.000" gives code 110 and value 500. A line such as "$N0=G20" has no numeric key
        // and keeps the default kind.
        if (ReadInteger(line.substr(1, eq - 1), number) && ReadNumber(line.substr(eq + 1), value)) {
            parsed.kind = GrblLineKind::Setting;
            parsed.code = number;
            parsed.value = value;
        }
    }
    return parsed;
}

// Reads one report of the form "<Idle|MPos:0.000,0.000,0.000|FS:0,0>". Everything is collected in
// a local copy and handed over at the end, so a refused report leaves `status` as the caller had
// it.
bool ParseGrblStatus(const std::string& raw, GrblStatus& status)
{
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.size() < 3 || line.front() != '<' || line.back() != '>')
        return false;
    const auto fields = Split(line.substr(1, line.size() - 2), '|');
    if (fields.empty() || fields[0].empty())
        return false;
    GrblStatus read;
    // A substate after the colon is dropped: "Hold:0" becomes "Hold". With no colon, find returns
    // npos and the whole field is kept.
    read.state = fields[0].substr(0, fields[0].find(':'));
    static const char* const states[] = {"Idle", "Jog", "Run", "Hold", "Alarm", "Door", "Check", "Home", "Sleep", "Tool"};
    bool known = false;
    for (const char* state : states)
        known = known || read.state == state;
    // A state outside the table refuses the whole report, so a new state name has to be added
    // there before its positions are used.
    if (!known)
        return false;
    // Fields with unknown names are passed over, but a malformed field of a known name refuses the
    // whole report, so values of a damaged line are not mixed with good ones.
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        const size_t colon = field.find(':');
        if (colon == std::string::npos)
            continue; // a field of a newer version, read by no one
        const std::string name = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        int count = 0;
        if (name == "MPos") {
            if (!ReadAxes(value, read.machine, count))
                return false;
            read.hasMachine = true;
        } else if (name == "WPos") {
            if (!ReadAxes(value, read.work, count))
                return false;
            read.hasWork = true;
        } else if (name == "WCO") {
            if (!ReadAxes(value, read.offset, count))
                return false;
            read.hasOffset = true;
        } else if (name == "Bf") {
            const auto parts = Split(value, ',');
            if (parts.size() != 2 || !ReadInteger(parts[0], read.blocksFree) || !ReadInteger(parts[1], read.bytesFree))
                return false;
            read.hasBuffer = true;
        } else if (name == "FS" || name == "F") {
            // "FS:500,8000" and "F:500" both give a feed of 500; what follows the comma is not
            // read.
            const auto parts = Split(value, ',');
            if (parts.empty() || !ReadNumber(parts[0], read.feed))
                return false;
            read.hasFeed = true;
        }
    }
    // One position is enough, machine or work. The has flags tell the caller which arrived and
    // whether an offset came with it, since a report need not carry one.
    if (!read.hasMachine && !read.hasWork)
        return false;
    status = read;
    return true;
}

// "[OPT:V,15,128]" splits into "V", "15" and "128", giving 15 blocks and 128 bytes. Both outputs
// are written together or not at all, so callers can preset defaults and try every line.
bool ParseGrblOptions(const std::string& line, int& blocks, int& bytes)
{
    const GrblLine parsed = ParseGrblLine(line);
    if (parsed.kind != GrblLineKind::Message || !StartsWith(parsed.text, "OPT:"))
        return false;
    const auto parts = Split(parsed.text.substr(4), ',');
    int b = 0, r = 0;
    if (parts.size() < 3 || !ReadInteger(parts[1], b) || !ReadInteger(parts[2], r) || b <= 0 || r <= 0)
        return false;
    blocks = b;
    bytes = r;
    return true;
}

// Codes without an entry, such as 6 or 12, reach the default, which keeps the number in the text.
std::string GrblErrorMeaning(int code)
{
    switch (code) {
    case 1: return "a G-code word has no letter";
    case 2: return "a number is malformed or missing";
    case 3: return "the '$' command is not known";
    case 4: return "a negative value where a positive one is expected";
    case 5: return "homing is not enabled in the settings";
    case 7: return "the settings memory could not be read; the defaults were restored";
    case 8: return "the '$' command needs the controller to be idle";
    case 9: return "G-code is locked out during an alarm or a jog";
    case 10: return "soft limits need homing to be enabled";
    case 11: return "the line is too long and was not run";
    case 13: return "the safety door is open";
    case 15: return "the jog's target is beyond the machine's travel; the jog was ignored";
    case 16: return "the jog command has no '=' or holds G-code a jog may not";
    case 20: return "unsupported or invalid G-code command";
    case 22: return "the feed rate is not set";
    case 24: return "two commands in the line both need the axis words";
    case 25: return "a G-code word is repeated in the line";
    case 26: return "a command needs axis words and the line has none";
    case 30: return "G53 needs G0 or G1 motion";
    case 33: return "the motion's target is invalid";
    case 36: return "the line holds G-code words no command uses";
    case 46: return "homing is required: only '$H' unlocks";
    default: return "error " + std::to_string(code) + ", not known to this program";
    }
}

// Alarms are numbered apart from errors: 2 is a malformed number there and a target beyond the
// travel here, so the two tables cannot be merged.
std::string GrblAlarmMeaning(int code)
{
    switch (code) {
    case 1: return "a hard limit was hit: the position is likely lost, home again";
    case 2: return "a motion's target is beyond the machine's travel";
    case 3: return "reset while moving: steps may be lost, home again";
    case 4: return "probe fail: the probe was not in its expected state";
    case 5: return "probe fail: the probe did not make contact";
    case 6: return "homing fail: reset during the homing cycle";
    case 7: return "homing fail: the safety door opened during homing";
    case 8: return "homing fail: a limit switch did not clear on pull-off";
    case 9: return "homing fail: a limit switch was not found";
    case 10: return "emergency stop";
    case 11: return "homing is required";
    default: return "alarm " + std::to_string(code) + ", not known to this program";
    }
}

// Builds a relative jog (G91); `delta` and `feed` must already be in the unit that `inches`
// selects. A delta of 0.00004 rounds to 0 ten-thousandths and is left out, while 0.00006 rounds to
// 1 and stays. If all three are that small, the line has a feed but no axis word.
std::string GrblJogLine(const double delta[3], double feed, bool inches)
{
    std::string line = inches ? "$J=G91 G20" : "$J=G91 G21";
    const char letters[] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i)
        if (std::round(delta[i] * 1e4) != 0) // an axis the line's four decimals would not move
            line += " " + GCodeWord(letters[i], delta[i]);
    return line + " " + GCodeWord('F', feed) + "\n";
}

// Builds a jog to an absolute point in machine coordinates (G53 G90), whatever work offset is
// active. `given` decides which axes appear, because a target of 0 is a real position and cannot
// stand for "not given"; an axis left out stays where it is.
std::string GrblMachineMoveLine(const double target[3], const bool given[3], double feed, bool inches)
{
    std::string line = inches ? "$J=G53 G90 G20" : "$J=G53 G90 G21";
    const char letters[] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i)
        if (given[i])
            line += " " + GCodeWord(letters[i], target[i]);
    // The newline belongs to the returned string, so its size is the full number of bytes the line
    // takes up.
    return line + " " + GCodeWord('F', feed) + "\n";
}
