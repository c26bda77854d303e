// Checking signatures in minisign's format (Ed25519): a public key file
// ("untrusted comment:" line, then the key in base64) and a signature file
// of four lines, the second a signature of the data (of its BLAKE2b-512
// hash in minisign's default, prehashed form), the fourth a signature of
// that signature together with the third line's trusted comment. Made by
// Debian's `minisign`, checked here with OpenSSL.
#pragma once

#include <cstdint>
#include <string>

struct MinisignSignature
{
    std::string algorithm; // "Ed" signs the data, "ED" its BLAKE2b-512 hash
    std::string keyId;     // 8 bytes
    std::string signature; // 64 bytes
    std::string trustedComment;
    std::string commentSignature; // 64 bytes
};

// Reads a signature file's text; false with the reason when it is not one.
bool ParseMinisignSignature(const std::string& text, MinisignSignature& signature, std::string& error);

// Checks the signature's trusted comment against the public key file's text.
// Nothing of the signed data is needed: a statement's comment can be read
// (for the size it announces) before the data arrives.
bool VerifyMinisignComment(const MinisignSignature& signature, const std::string& publicKeyText, std::string& error);

// Checks data (in memory) or a file, and the trusted comment, against the
// public key file's text.
bool VerifyMinisignData(const std::string& data, const MinisignSignature& signature, const std::string& publicKeyText,
                        std::string& error);
bool VerifyMinisignFile(const std::string& path, const MinisignSignature& signature,
                        const std::string& publicKeyText, std::string& error);

// The SHA-256 of a file in lower-case hex, and its length; false when it
// cannot be read.
bool FileDigest(const std::string& path, std::string& sha256Hex, int64_t& length);
