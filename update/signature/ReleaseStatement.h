// What the publisher signs besides the bytes: a release statement says which
// package and version an installer is, how long it is and its SHA-256, and
// when it was signed; an answer's signature says when the answer was signed.
// Both are minisign signatures whose trusted comment carries these fields,
//   tracewise-release name=Support%20libraries version=1.4 length=123 sha256=… time=1765800000
//   tracewise-answer time=1765800000
// (values percent-encoded where they hold a space, '%' or '='), made with
// scripts/sign-release and scripts/sign-answer.
#pragma once

#include <cstdint>
#include <string>

struct ReleaseStatement
{
    std::string name;
    std::string version;
    int64_t length = -1;
    std::string sha256; // lower-case hex
    int64_t signedAt = 0; // seconds since 1970
};

std::string ReleaseComment(const ReleaseStatement& statement);
bool ParseReleaseComment(const std::string& comment, ReleaseStatement& statement, std::string& error);
std::string AnswerComment(int64_t signedAt);
bool ParseAnswerComment(const std::string& comment, int64_t& signedAt, std::string& error);

// Reads the statement file and checks its trusted comment against the
// publisher's key file, without the installer: what it announces (the
// length) can bound the download before it starts.
bool ReadReleaseStatement(const std::string& statementPath, const std::string& publicKeyPath,
                          ReleaseStatement& statement, std::string& error);

// The whole check of a downloaded installer: the statement is the
// publisher's, names this package and version, and matches the file's
// length, SHA-256 and signature.
bool VerifyRelease(const std::string& file, const std::string& statementPath, const std::string& publicKeyPath,
                   const std::string& name, const std::string& version, std::string& error);

// Checks an answer's bytes against its signature's text; gives the signing time.
bool VerifyAnswer(const std::string& answer, const std::string& signatureText, const std::string& publicKeyPath,
                  int64_t& signedAt, std::string& error);
