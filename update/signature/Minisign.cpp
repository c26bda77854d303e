/*
 * Checks minisign signatures with OpenSSL's Ed25519 and computes file digests. A signature text is
 * first split by ParseMinisignSignature into its algorithm, key id, signature and trusted comment;
 * the Verify functions then take that record with the text of the public key. They share
 * VerifyWith, which checks the key id and the signed comment before a callback checks the data
 * itself. Failures come back as false with a reason in error, except from FileDigest, which gives
 * no reason.
 */
#include "update/signature/Minisign.h"

#include <array>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// After a two-letter algorithm tag comes the key id, then the key or signature. A decoded key is
// thus 2 + 8 + 32 = 42 bytes (56 characters of base64) and a decoded signature 2 + 8 + 64 = 74
// bytes (100 characters).
constexpr size_t KEY_ID_SIZE = 8;
constexpr size_t KEY_SIZE = 32;
constexpr size_t SIGNATURE_SIZE = 64;
// Lines longer than this belong to no key or signature file.
constexpr size_t MAX_LINE = 4096;

bool DecodeBase64(const std::string& text, std::string& bytes)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > MAX_LINE)
        return false;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes; there are at most
    // two of them, after at least two characters of data.
    size_t padding = 0;
    // For example, the 88 characters of a 64-byte signature end in "==": n is 66, padding is 2,
    // and 64 bytes are kept.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    const size_t size = static_cast<size_t>(n);
    if (padding > 2 || padding >= size)
        return false;
    bytes.assign(reinterpret_cast<const char*>(out.data()), size - padding);
    return true;
}

// Splits text into lines, dropping one CR before each LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A line feed at the very end adds no empty line, but blank lines in between are kept. Callers
    // pick lines by index, so a blank line shifts the ones after it and the text is refused.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool ReadPublicKey(const std::string& text, std::string& keyId, Key& key, std::string& error)
{
    const std::vector<std::string> lines = Lines(text);
    std::string bytes;
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0 || !DecodeBase64(lines[1], bytes) ||
        bytes.size() != 2 + KEY_ID_SIZE + KEY_SIZE || bytes.compare(0, 2, "Ed") != 0) {
        error = "the publisher's key is not a minisign public key";
        return false;
    }
    keyId = bytes.substr(2, KEY_ID_SIZE);
    // The raw key starts after the tag and the key id, at byte 10. The size test above guarantees
    // that the 32 bytes read here exist.
    key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(bytes.data()) + 2 + KEY_ID_SIZE,
                                          KEY_SIZE));
    if (!key) {
        // OpenSSL keeps errors in a queue per thread; one left there could be taken for the
        // failure of a later, unrelated call.
        ERR_clear_error();
        error = "the publisher's key is not an Ed25519 key";
        return false;
    }
    return true;
}

// Ed25519 hashes the message itself and takes it in one call, so no digest is named and the whole
// message must be in memory. Only a result of 1 is a match: a mismatch, an OpenSSL error and a
// failed allocation all give false.
bool VerifyEd25519(EVP_PKEY* key, const std::string& signature, const std::string& message)
{
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                        signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size()) == 1;
    ERR_clear_error();
    return valid;
}

// Feeds a file to update(chunk, size) in chunks; false when it cannot be read.
template <typename Update> bool ReadInChunks(const std::string& path, Update update)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> chunk(1 << 16);
    while (in) {
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count, so gcount decides. An empty file gives no chunk and still counts as read;
        // only a real read error sets bad.
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (in.gcount() > 0 && !update(chunk.data(), static_cast<size_t>(in.gcount())))
            return false;
    }
    return !in.bad();
}

// The digest of a file by md, and its length.
bool DigestFile(const std::string& path, const EVP_MD* md, std::string& digest, int64_t& length)
{
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return false;
    length = 0;
    if (!ReadInChunks(path, [&](const char* data, size_t size) {
            // Counted from the very bytes that are hashed, so length and digest describe the same
            // reading of the file.
            length += static_cast<int64_t>(size);
            return EVP_DigestUpdate(context.get(), data, size) == 1;
        }))
        return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &size) != 1)
        return false;
    digest.assign(reinterpret_cast<const char*>(out), size);
    return true;
}

// The steps go from cheap to costly: key, key id, trusted comment, then checkData, which may read
// a large file. The comment's signature covers the 64 signature bytes followed by the comment,
// which ties the comment to this one signature: a comment taken from another signature fails here,
// before the data is looked at.
bool VerifyWith(const MinisignSignature& signature, const std::string& publicKeyText,
                const std::function<bool(EVP_PKEY*, std::string&)>& checkData, std::string& error)
{
    std::string keyId;
    Key key(nullptr, EVP_PKEY_free);
    if (!ReadPublicKey(publicKeyText, keyId, key, error))
        return false;
    if (signature.keyId != keyId) {
        error = "signed by another key than the publisher's";
        return false;
    }
    if (!VerifyEd25519(key.get(), signature.commentSignature, signature.signature + signature.trustedComment)) {
        error = "the signature's trusted comment does not match it";
        return false;
    }
    return checkData(key.get(), error);
}

} // namespace

bool ParseMinisignSignature(const std::string& text, MinisignSignature& signature, std::string& error)
{
    const std::vector<std::string> lines = Lines(text);
    const std::string trusted = "trusted comment: ";
    std::string bytes;
    // The four lines are untrusted comment, signature, trusted comment and the comment's
    // signature; further lines are ignored. The first comment is covered by no signature and is
    // not passed on.
    if (text.size() > 4 * MAX_LINE || lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
        lines[2].rfind(trusted, 0) != 0) {
        error = "not a minisign signature";
        return false;
    }
    if (!DecodeBase64(lines[1], bytes) || bytes.size() != 2 + KEY_ID_SIZE + SIGNATURE_SIZE ||
        (bytes.compare(0, 2, "Ed") != 0 && bytes.compare(0, 2, "ED") != 0)) {
        error = "the signature line is not an Ed25519 signature";
        return false;
    }
    // The fields are filled before the last line is checked, so after a false result the record
    // may be partly written and must not be used.
    signature.algorithm = bytes.substr(0, 2);
    signature.keyId = bytes.substr(2, KEY_ID_SIZE);
    signature.signature = bytes.substr(2 + KEY_ID_SIZE);
    signature.trustedComment = lines[2].substr(trusted.size());
    if (!DecodeBase64(lines[3], signature.commentSignature) || signature.commentSignature.size() != SIGNATURE_SIZE) {
        error = "the trusted comment's signature is malformed";
        return false;
    }
    return true;
}

// Shows only that the publisher signed this comment together with this signature. It says nothing
// about the signed data, which needs VerifyMinisignData or VerifyMinisignFile.
bool VerifyMinisignComment(const MinisignSignature& signature, const std::string& publicKeyText, std::string& error)
{
    return VerifyWith(signature, publicKeyText, [](EVP_PKEY*, std::string&) { return true; }, error);
}

bool VerifyMinisignData(const std::string& data, const MinisignSignature& signature, const std::string& publicKeyText,
                        std::string& error)
{
    return VerifyWith(
        signature, publicKeyText,
        [&](EVP_PKEY* key, std::string& why) {
            std::string message = data;
            // With "ED" the signature covers the 64-byte BLAKE2b-512 digest of the data, with "Ed"
            // the data itself. The parser lets no other tag through, so what is not "ED" is the
            // legacy form.
            if (signature.algorithm == "ED") {
                Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
                unsigned char out[EVP_MAX_MD_SIZE];
                unsigned int size = 0;
                if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1 ||
                    EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
                    EVP_DigestFinal_ex(context.get(), out, &size) != 1) {
                    why = "cannot hash the signed data";
                    return false;
                }
                message.assign(reinterpret_cast<const char*>(out), size);
            }
            if (!VerifyEd25519(key, signature.signature, message)) {
                why = "the signature does not match the data";
                return false;
            }
            return true;
        },
        error);
}

bool VerifyMinisignFile(const std::string& path, const MinisignSignature& signature,
                        const std::string& publicKeyText, std::string& error)
{
    return VerifyWith(
        signature, publicKeyText,
        [&](EVP_PKEY* key, std::string& why) {
            std::string message;
            bool read = false;
            // The digest form is read in chunks of 64 KiB, so a large installer needs little
            // memory. An empty file is readable and goes on to the signature check with no bytes.
            if (signature.algorithm == "ED") {
                int64_t length = 0;
                read = DigestFile(path, EVP_blake2b512(), message, length);
            } else {
                // The legacy form signs the whole file, which must then be in memory.
                read = ReadInChunks(path, [&](const char* data, size_t size) {
                    message.append(data, size);
                    return true;
                });
            }
            if (!read) {
                why = "cannot read " + path;
                return false;
            }
            if (!VerifyEd25519(key, signature.signature, message)) {
                why = "the signature does not match " + path;
                return false;
            }
            return true;
        },
        error);
}

// Gives 64 lowercase hex digits, the high half of each byte first: A7 becomes "a7". When the file
// cannot be read, sha256Hex keeps its old value, while length may already hold a partial count.
bool FileDigest(const std::string& path, std::string& sha256Hex, int64_t& length)
{
    std::string digest;
    if (!DigestFile(path, EVP_sha256(), digest, length))
        return false;
    static const char* const HEX = "0123456789abcdef";
    sha256Hex.clear();
    for (unsigned char c : digest) {
        sha256Hex += HEX[c >> 4];
        sha256Hex += HEX[c & 15];
    }
    return true;
}
