/*
 * Signs files, checks such signatures and generates the Ed25519 keys for both, on top of OpenSSL.
 * Signing and checking take the same path: ReadKey loads the key, ReadWhole the bytes, then one
 * OpenSSL call handles the whole buffer. The functions share no state, and a failure comes back as
 * false with the reason in error. MakeKeyPair writes the PEM files that ReadKey later accepts, the
 * private one for SignFile and the public one for VerifyFileSignature.
 */
#include "update/signature/Signature.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr size_t SIGNATURE_SIZE = 64;

// An empty file gives true with no bytes, so a caller that needs content checks the size itself.
bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Null stands for every failure: a file that cannot be opened, PEM of another kind, or a key of
// another algorithm.
Key ReadKey(const std::string& path, bool isPrivate)
{
    Key key(nullptr, EVP_PKEY_free);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return key;
    key.reset(isPrivate ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                        : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    // PEM can hold RSA or EC keys too; the null digest the callers pass is right only for Ed25519.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

} // namespace

bool VerifyFileSignature(const std::string& file, const std::string& signatureFile, const std::string& publicKeyFile,
                         std::string& error)
{
    const Key key = ReadKey(publicKeyFile, false);
    if (!key) {
        error = "no Ed25519 public key in " + publicKeyFile;
        return false;
    }
    std::vector<unsigned char> data, signature;
    if (!ReadWhole(file, data)) {
        error = "cannot read " + file;
        return false;
    }
    if (!ReadWhole(signatureFile, signature) || signature.size() != SIGNATURE_SIZE) {
        error = "no signature in " + signatureFile;
        return false;
    }
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes internally, so the digest stays null, and OpenSSL offers it only as a
    // one-shot call, which is why the whole file is in memory. Only 1 means a match: a mismatch
    // gives 0 and other errors may be negative.
    const bool valid = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                       EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
    // A rejected signature can leave entries in OpenSSL's per-thread error queue, where a later,
    // unrelated call could seem to have failed.
    ERR_clear_error();
    if (!valid)
        error = "the signature of " + file + " does not match";
    return valid;
}

bool SignFile(const std::string& file, const std::string& privateKeyFile, const std::string& signatureFile,
              std::string& error)
{
    const Key key = ReadKey(privateKeyFile, true);
    if (!key) {
        error = "no Ed25519 private key in " + privateKeyFile;
        return false;
    }
    std::vector<unsigned char> data;
    if (!ReadWhole(file, data)) {
        error = "cannot read " + file;
        return false;
    }
    unsigned char signature[SIGNATURE_SIZE];
    // Goes in as the buffer's capacity and comes out as the number of bytes written.
    size_t size = sizeof signature;
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, data.data(), data.size()) != 1) {
        error = "signing failed";
        return false;
    }
    std::ofstream out(signatureFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(signature), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a full disk shows in the test that follows.
    out.close();
    if (!out) {
        error = "cannot write " + signatureFile;
        return false;
    }
    return true;
}

bool MakeKeyPair(const std::string& privateKeyFile, const std::string& publicKeyFile, std::string& error)
{
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1) {
        error = "key generation failed";
        return false;
    }
    const Key key(raw, EVP_PKEY_free);
#ifndef _WIN32
    // fopen asks for mode 0666, and 0666 without the bits of 077 is 0600, so a new private key
    // file starts out owner-only. The mask belongs to the whole process, hence its return right
    // after the open.
    const mode_t oldMask = umask(077);
#endif
    FILE* priv = std::fopen(privateKeyFile.c_str(), "wb");
#ifndef _WIN32
    umask(oldMask);
#endif
    if (priv == nullptr) {
        error = "cannot write " + privateKeyFile;
        return false;
    }
    const bool wrotePrivate = PEM_write_PrivateKey(priv, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(priv);
    FILE* pub = std::fopen(publicKeyFile.c_str(), "wb");
    if (pub == nullptr || !wrotePrivate) {
        if (pub != nullptr)
            std::fclose(pub);
        error = "cannot write the key files";
        return false;
    }
    const bool wrotePublic = PEM_write_PUBKEY(pub, key.get()) == 1;
    std::fclose(pub);
    if (!wrotePublic)
        error = "cannot write " + publicKeyFile;
    return wrotePublic;
}
