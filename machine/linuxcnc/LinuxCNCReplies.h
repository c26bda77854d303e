// The text of LinuxCNC's linuxcncrsh server: replies end in CR LF (or, after
// "set" commands, LF CR), so the stream is split on any run of CR and LF;
// "get" answers start with their keyword and may repeat the request's
// argument before the values, so the values are the last tokens.
#pragma once

#include <string>
#include <vector>

class ReplySplitter
{
public:
    // Adds received bytes; complete lines go to `lines` (empty ones never).
    void Feed(const char* data, size_t size, std::vector<std::string>& lines);
    // Bytes of a line still waiting for its end.
    size_t Pending() const { return partial.size(); }
    void Clear() { partial.clear(); }

    // A line longer than this is cut off and dropped up to its end.
    static constexpr size_t MAX_LINE = 4096;

private:
    std::string partial;
    bool dropping = false;
};

// The whitespace-separated words of a line.
std::vector<std::string> SplitWords(const std::string& line);

// The words after the keyword of a "get" answer to `keyword` (as sent, any
// case), read as finite numbers; false when the line answers something else,
// holds no value, or a word is no finite number.
bool ReadGetNumbers(const std::string& line, const std::string& keyword, std::vector<double>& values);

// The last word of a "get" answer to `keyword` in upper case ("" when the
// line answers something else).
std::string ReadGetWord(const std::string& line, const std::string& keyword);

// The text after the keyword of a "get" answer to `keyword` ("" when the
// line answers something else).
std::string ReadGetText(const std::string& line, const std::string& keyword);

// For a "set" reply: 1 for "SET <KEYWORD> ACK", 0 for "SET <KEYWORD> NAK",
// -1 when the line is no reply to that command.
int ReadSetReply(const std::string& line, const std::string& keyword);
