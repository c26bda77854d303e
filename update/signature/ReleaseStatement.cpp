/*
 * Writes and reads the statements carried in the trusted comments of minisign signatures, and uses
 * them to check a downloaded release or a server's answer. A comment is a tag followed by
 * key=value fields, built by the Comment functions and taken apart through ParseFields. The
 * checking functions read the key from a file, verify the signature and only then believe the
 * fields. VerifyRelease also compares name, version, length and SHA-256 before it checks the
 * signature of the file itself.
 */
#include "update/signature/ReleaseStatement.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "update/signature/Minisign.h"

namespace {

// The differing tags keep the two kinds apart: a signed release statement is refused as an answer,
// and the reverse, even when the same key signed both.
const char* const RELEASE_TAG = "tracewise-release";
const char* const ANSWER_TAG = "tracewise-answer";
// A key or a signature file is a few hundred bytes.
constexpr std::streamsize MAX_SMALL_FILE = 16384;

// Escapes what would break the field syntax: blanks and control characters, '=' and the escape
// sign itself. "My Tool" becomes "My%20Tool"; bytes from 128 up pass unchanged.
std::string Encode(const std::string& value)
{
    std::string out;
    for (unsigned char c : value) {
        if (c <= ' ' || c == '%' || c == '=' || c == 127) {
            static const char* const HEX = "0123456789ABCDEF";
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Decode(const std::string& value, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Both hex digits must be there: "%2" is refused, while "%20" just fits.
        if (i + 2 >= value.size())
            return false;
        const int high = HexValue(value[i + 1]);
        const int low = HexValue(value[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Accepts plain digits only, with no sign or blank. Eighteen digits stay below the int64_t limit
// of about 9.2e18, so strtoll cannot overflow.
bool ParseCount(const std::string& text, int64_t& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// "TAG key=value …" into fields; false when the tag differs, a field is
// malformed or repeated.
bool ParseFields(const std::string& comment, const char* tag, std::map<std::string, std::string>& fields,
                 std::string& error)
{
    std::istringstream words(comment);
    std::string word;
    if (!(words >> word) || word != tag) {
        error = std::string("the trusted comment is not a ") + tag + " statement";
        return false;
    }
    while (words >> word) {
        const size_t equals = word.find('=');
        std::string value;
        // Split at the first '='; emplace reports a key that is already there, so a repeated field
        // is refused instead of one value silently winning. Empty values and unknown keys pass
        // here and are left to the caller.
        if (equals == std::string::npos || equals == 0 || !Decode(word.substr(equals + 1), value) ||
            !fields.emplace(word.substr(0, equals), value).second) {
            error = "the trusted comment's field \"" + word + "\" is malformed";
            return false;
        }
    }
    return true;
}

bool ReadSmallFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // One byte more than allowed is asked for, so a file that is too long shows itself: 16385
    // bytes read means refusal, 16384 is still accepted.
    text.assign(MAX_SMALL_FILE + 1, '\0');
    in.read(&text[0], MAX_SMALL_FILE + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    return !in.bad() && text.size() <= static_cast<size_t>(MAX_SMALL_FILE);
}

} // namespace

// The SHA-256 goes in unescaped, so it must already be the lower-case hex that FileDigest
// produces; ParseReleaseComment refuses anything else.
std::string ReleaseComment(const ReleaseStatement& s)
{
    return std::string(RELEASE_TAG) + " name=" + Encode(s.name) + " version=" + Encode(s.version) +
           " length=" + std::to_string(s.length) + " sha256=" + s.sha256 + " time=" + std::to_string(s.signedAt);
}

bool ParseReleaseComment(const std::string& comment, ReleaseStatement& s, std::string& error)
{
    std::map<std::string, std::string> fields;
    if (!ParseFields(comment, RELEASE_TAG, fields, error))
        return false;
    for (const char* key : {"name", "version", "length", "sha256", "time"}) {
        if (fields.count(key) == 0 || fields[key].empty()) {
            error = std::string("the release statement has no ") + key;
            return false;
        }
    }
    s.name = fields["name"];
    s.version = fields["version"];
    s.sha256 = fields["sha256"];
    // Upper-case hex is refused because VerifyRelease compares the digests as text. The
    // statement's fields may already be changed when this fails.
    if (!ParseCount(fields["length"], s.length) || !ParseCount(fields["time"], s.signedAt) ||
        s.sha256.size() != 64 || s.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
        error = "the release statement's length, time or SHA-256 is malformed";
        return false;
    }
    return true;
}

std::string AnswerComment(int64_t signedAt)
{
    return std::string(ANSWER_TAG) + " time=" + std::to_string(signedAt);
}

bool ParseAnswerComment(const std::string& comment, int64_t& signedAt, std::string& error)
{
    std::map<std::string, std::string> fields;
    if (!ParseFields(comment, ANSWER_TAG, fields, error))
        return false;
    if (fields.count("time") == 0 || !ParseCount(fields["time"], signedAt)) {
        error = "the answer's signature has no signing time";
        return false;
    }
    return true;
}

// Needs no installer, so it can run before the download.
bool ReadReleaseStatement(const std::string& statementPath, const std::string& publicKeyPath,
                          ReleaseStatement& statement, std::string& error)
{
    std::string text, key;
    MinisignSignature signature;
    if (!ReadSmallFile(statementPath, text)) {
        error = "cannot read the release statement " + statementPath;
        return false;
    }
    if (!ReadSmallFile(publicKeyPath, key)) {
        error = "cannot read the publisher's key " + publicKeyPath;
        return false;
    }
    // The order matters: the fields are parsed only after the signature over them has held, so
    // statement stays untouched when the signature is refused.
    return ParseMinisignSignature(text, signature, error) && VerifyMinisignComment(signature, key, error) &&
           ParseReleaseComment(signature.trustedComment, statement, error);
}

bool VerifyRelease(const std::string& file, const std::string& statementPath, const std::string& publicKeyPath,
                   const std::string& name, const std::string& version, std::string& error)
{
    ReleaseStatement statement;
    if (!ReadReleaseStatement(statementPath, publicKeyPath, statement, error))
        return false;
    // A valid signature alone is not enough: a genuine statement for another package or another
    // version would pass it too.
    if (statement.name != name || statement.version != version) {
        error = "the release statement is for " + statement.name + " " + statement.version + ", not for " + name +
                " " + version;
        return false;
    }
    std::string sha256;
    int64_t length = 0;
    if (!FileDigest(file, sha256, length)) {
        error = "cannot read " + file;
        return false;
    }
    // Both values come from one read of the file. The message gives the two lengths, which makes a
    // cut-off download easy to recognise.
    if (length != statement.length || sha256 != statement.sha256) {
        error = "the installer is not the one the release statement describes (" + std::to_string(length) +
                " bytes, " + std::to_string(statement.length) + " stated)";
        return false;
    }
    std::string text, key;
    MinisignSignature signature;
    ReadSmallFile(statementPath, text);
    ReadSmallFile(publicKeyPath, key);
    return ParseMinisignSignature(text, signature, error) && VerifyMinisignFile(file, signature, key, error);
}

// signedAt is set only after the signatures of both the answer and the comment have held. It is
// handed back without being compared with the clock.
bool VerifyAnswer(const std::string& answer, const std::string& signatureText, const std::string& publicKeyPath,
                  int64_t& signedAt, std::string& error)
{
    std::string key;
    MinisignSignature signature;
    if (!ReadSmallFile(publicKeyPath, key)) {
        error = "cannot read the publisher's key " + publicKeyPath;
        return false;
    }
    return ParseMinisignSignature(signatureText, signature, error) &&
           VerifyMinisignData(answer, signature, key, error) &&
           ParseAnswerComment(signature.trustedComment, signedAt, error);
}
