// What the update server sends as a signature or release statement: parsed
// without a crash, and a parsed trusted comment reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzCheck.h"
#include "update/signature/Minisign.h"
#include "update/signature/ReleaseStatement.h"

// Hands the same text to three parsers in turn: signature, release comment and answer comment.
// None waits for another to succeed, so input refused by one still reaches the rest. Refusal is a
// valid outcome; the checks apply only to what a parser accepts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    MinisignSignature signature;
    if (ParseMinisignSignature(text, signature, error)) {
        FUZZ_CHECK(signature.keyId.size() == 8 && signature.signature.size() == 64 &&
                   signature.commentSignature.size() == 64);
        // In minisign, "Ed" signs the data itself and "ED" its hash.
        FUZZ_CHECK(signature.algorithm == "Ed" || signature.algorithm == "ED");
    }
    ReleaseStatement statement;
    if (ParseReleaseComment(text, statement, error)) {
        ReleaseStatement again;
        // Compares fields, not text, so the input may be spelled differently from what
        // ReleaseComment writes.
        FUZZ_CHECK(ParseReleaseComment(ReleaseComment(statement), again, error));
        FUZZ_CHECK(again.name == statement.name && again.version == statement.version &&
                   again.length == statement.length && again.sha256 == statement.sha256 &&
                   again.signedAt == statement.signedAt);
    }
    int64_t signedAt = 0;
    if (ParseAnswerComment(text, signedAt, error))
        FUZZ_CHECK(signedAt >= 0);
    return 0;
}
