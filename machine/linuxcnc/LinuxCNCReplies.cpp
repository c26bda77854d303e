/*
 * Turns the server's byte stream into lines and reads those lines as answers. The splitter carries
 * an unfinished line from one call to the next, while the readers keep no state and take one whole
 * line each. They split it into words and compare the keyword without regard to case, so a line
 * that answers something else is turned down and the caller can try the next one.
 */
#include "machine/linuxcnc/LinuxCNCReplies.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool ReadNumber(const std::string& word, double& value)
{
    // The server writes numbers with a point whatever our locale is.
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Requiring the end of the input refuses a word with a number only at its front, such as
    // "1.5abc".
    if (in.fail() || !in.eof() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

void ReplySplitter::Feed(const char* data, size_t size, std::vector<std::string>& lines)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            // In a CR LF pair the LF finds nothing gathered, so the pair yields one line.
            if (!dropping && !partial.empty())
                lines.push_back(partial);
            partial.clear();
            dropping = false;
            continue;
        }
        if (dropping)
            continue;
        // A line of exactly 4096 bytes still passes; one more byte discards what was gathered, and
        // the rest is skipped up to the next CR or LF.
        if (partial.size() >= MAX_LINE) {
            partial.clear();
            dropping = true;
            continue;
        }
        partial += c;
    }
}

std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

bool ReadGetNumbers(const std::string& line, const std::string& keyword, std::vector<double>& values)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() < 2 || Upper(words[0]) != Upper(keyword))
        return false;
    // Read into a separate vector so that the caller's values stay untouched when a later word is
    // no number.
    std::vector<double> read(words.size() - 1);
    for (size_t i = 1; i < words.size(); ++i)
        if (!ReadNumber(words[i], read[i - 1]))
            return false;
    values = read;
    return true;
}

std::string ReadGetWord(const std::string& line, const std::string& keyword)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() < 2 || Upper(words[0]) != Upper(keyword))
        return std::string();
    // Taking the last word steps over a repeated argument: "JOINT_HOMED 0 YES" gives "YES".
    return Upper(words.back());
}

std::string ReadGetText(const std::string& line, const std::string& keyword)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() < 2 || Upper(words[0]) != Upper(keyword))
        return std::string();
    // Cut from the line itself rather than joined from the words, which keeps the text's case and
    // inner spacing.
    const size_t start = line.find_first_not_of(" \t", line.find(words[0]) + words[0].size());
    return start == std::string::npos ? std::string() : line.substr(start);
}

int ReadSetReply(const std::string& line, const std::string& keyword)
{
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() != 3 || Upper(words[0]) != "SET" || Upper(words[1]) != Upper(keyword))
        return -1;
    const std::string answer = Upper(words[2]);
    // An echoed "set mode manual" has three words too, but its last is neither ACK nor NAK, so it
    // gives -1.
    return answer == "ACK" ? 1 : answer == "NAK" ? 0 : -1;
}
