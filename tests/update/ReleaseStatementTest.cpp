// Release statements and signed answers, made by the real minisign through
// the publisher's script and checked by our own verifier.
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "update/signature/Minisign.h"
#include "update/signature/ReleaseStatement.h"

namespace {

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened gives an empty string,
// not an error.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a following command reads it. Old content is replaced.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Makes one shell word of a text with blanks, such as "Support libraries". The text itself must
// hold no single quote.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Gives each test a fresh folder with one installer and two key pairs: the publisher's, whose
// public half is handed to the verifier, and another whose signatures must be refused. The signing
// helpers put a statement beside the signed file under the same name plus ".minisig", which is
// where the tests look for it.
struct ReleaseStatements : ::testing::Test
{
    std::string dir, key, secret, otherSecret, installer;

    static void SetUpTestSuite() { ASSERT_EQ(std::system("command -v minisign > /dev/null"), 0) << "minisign missing"; }

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/tracewise-statements-XXXXXX";
        dir = std::string(mkdtemp(folder)) + "/";
        key = dir + "publisher.pub";
        secret = dir + "publisher.key";
        otherSecret = dir + "other.key";
        // -W makes a key without a password; otherwise minisign would ask for one and the test
        // would wait.
        ASSERT_EQ(Run("minisign -G -W -p " + Quoted(key) + " -s " + Quoted(secret)), 0);
        ASSERT_EQ(Run("minisign -G -W -p " + Quoted(dir + "other.pub") + " -s " + Quoted(otherSecret)), 0);
        installer = dir + "setup.exe";
        // These 28 bytes matter: the changed installers below have the same length, so only the
        // hash can tell them apart, and a later test expects the number itself.
        Write(installer, "MZ installer of version 2.0\n");
    }
    void TearDown() override { std::system(("rm -rf " + Quoted(dir)).c_str()); }

    // Returns the status from std::system, 0 on success. The command's output is thrown away, so a
    // failure shows only in this value.
    static int Run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

    // Signs through the publisher's script, with the clock fixed by the environment variable set
    // for this one command. Returns 0 on success.
    int SignRelease(const std::string& file, const std::string& package, const std::string& version,
                    const std::string& secretKey)
    {
        return Run("TRACEWISE_SIGNING_TIME=1765800000 " TRACEWISE_SOURCE "/scripts/sign-update release " +
                   Quoted(secretKey) + " " + Quoted(file) + " " + Quoted(package) + " " + Quoted(version));
    }
    // A statement with a trusted comment of our choosing, straight from minisign.
    int SignWithComment(const std::string& file, const std::string& comment, const std::string& extra = "")
    {
        // The comment given with -t is covered by the signature, so statements with false content
        // can still be properly signed. The extra options let a row ask for the legacy form with
        // "-l".
        return Run("minisign -S " + extra + " -s " + Quoted(secret) + " -m " + Quoted(file) + " -x " +
                   Quoted(file + ".minisig") + " -t " + Quoted(comment));
    }
    // Describes the installer as it is on disk at the moment of the call, so calling it before and
    // after a change gives two different hashes. The offset makes the stated length wrong by that
    // many bytes while the hash stays right.
    std::string Comment(const std::string& name, const std::string& version, int64_t lengthOffset = 0)
    {
        ReleaseStatement s;
        s.name = name;
        s.version = version;
        EXPECT_TRUE(FileDigest(installer, s.sha256, s.length));
        s.length += lengthOffset;
        s.signedAt = 1765800000;
        return ReleaseComment(s);
    }
};

} // namespace

TEST_F(ReleaseStatements, OnlyTheStatedPackageVersionAndBytesPass)
{
    struct Case
    {
        const char* what;
        std::function<void(ReleaseStatements&)> arrange;
        const char* error; // a part of the reason; empty when it passes
    } cases[] = {
        {"the publisher's statement", [](ReleaseStatements& f) { f.SignRelease(f.installer, "tracewise", "2.0", f.secret); },
         ""},
        {"minisign's legacy form",
         [](ReleaseStatements& f) { f.SignWithComment(f.installer, f.Comment("tracewise", "2.0"), "-l"); }, ""},
        {"CR LF line ends",
         [](ReleaseStatements& f) {
             f.SignRelease(f.installer, "tracewise", "2.0", f.secret);
             std::string text = Slurp(f.installer + ".minisig"), crlf;
             for (char c : text)
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             Write(f.installer + ".minisig", crlf);
         },
         ""},
        {"a changed installer",
         [](ReleaseStatements& f) {
             // Signed first and changed afterwards: the statement is genuine but describes the
             // earlier bytes.
             f.SignRelease(f.installer, "tracewise", "2.0", f.secret);
             Write(f.installer, "MZ installer of version 0.9\n");
         },
         "not the one the release statement describes"},
        {"a changed installer of the same length and stated hash",
         [](ReleaseStatements& f) {
             f.SignWithComment(f.installer, f.Comment("tracewise", "2.0"));
             // Has to be made before the installer changes, because this exact text is searched
             // for in the signature file below.
             const std::string comment = f.Comment("tracewise", "2.0");
             Write(f.installer, "MZ installer of version 2.1\n");
             // Re-stated for the new bytes but the old signature kept.
             std::string text = Slurp(f.installer + ".minisig");
             // Hash and length now agree with the new bytes, so it is the signature over the
             // trusted comment that must give the edit away.
             text.replace(text.find(comment), comment.size(), f.Comment("tracewise", "2.0"));
             Write(f.installer + ".minisig", text);
         },
         "trusted comment does not match"},
        {"an old release offered as the new version (rollback)",
         [](ReleaseStatements& f) { f.SignRelease(f.installer, "tracewise", "1.0", f.secret); }, "is for tracewise 1.0"},
        {"another package's installer (mix and match)",
         [](ReleaseStatements& f) { f.SignRelease(f.installer, "Support libraries", "2.0", f.secret); },
         "is for Support libraries 2.0"},
        {"a stated length that differs",
         [](ReleaseStatements& f) { f.SignWithComment(f.installer, f.Comment("tracewise", "2.0", 1)); },
         "not the one the release statement describes"},
        {"another key", [](ReleaseStatements& f) { f.SignRelease(f.installer, "tracewise", "2.0", f.otherSecret); },
         "another key"},
        {"an answer's signature as the statement",
         [](ReleaseStatements& f) { f.SignWithComment(f.installer, AnswerComment(1765800000)); },
         "not a tracewise-release statement"},
        {"the old detached signature", [](ReleaseStatements& f) { Write(f.installer + ".minisig", std::string(64, 'x')); },
         "not a minisign signature"},
        {"no statement", [](ReleaseStatements&) {}, "cannot read the release statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows change both files, so each starts from the original installer and no statement. The
        // "no statement" row relies on that removal alone.
        Write(installer, "MZ installer of version 2.0\n");
        std::remove((installer + ".minisig").c_str());
        c.arrange(*this);
        std::string error;
        const bool valid = VerifyRelease(installer, installer + ".minisig", key, "tracewise", "2.0", error);
        // An empty expected reason means the row must pass. The search below then finds the empty
        // text at position 0 and is satisfied whatever the error holds.
        EXPECT_EQ(valid, std::string(c.error).empty()) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(ReleaseStatements, AStatementIsReadWithoutItsInstallerForTheSizeItStates)
{
    // The version holds a blank and an equals sign, which also separate the fields of the
    // statement, so it must survive being written and read back.
    ASSERT_EQ(SignRelease(installer, "Support libraries", "1.4=beta %1", secret), 0);
    // With the installer gone, the name, version and length can come only from the signed
    // statement.
    std::remove(installer.c_str());
    ReleaseStatement statement;
    std::string error;
    ASSERT_TRUE(ReadReleaseStatement(installer + ".minisig", key, statement, error)) << error;
    EXPECT_EQ(statement.name, "Support libraries");
    EXPECT_EQ(statement.version, "1.4=beta %1");
    EXPECT_EQ(statement.length, 28);
    EXPECT_EQ(statement.signedAt, 1765800000);
}

TEST_F(ReleaseStatements, AnAnswerVerifiesOnlyAsSignedAndGivesItsSigningTime)
{
    const std::string answer = dir + "update.ini";
    Write(answer, "[Linux/tracewise]\nversion=2.0\nurl=https://example.com/setup.exe\n");
    ASSERT_EQ(Run("TRACEWISE_SIGNING_TIME=1765812345 " TRACEWISE_SOURCE "/scripts/sign-update answer " + Quoted(secret) +
                  " " + Quoted(answer)),
              0);
    // Kept in memory because the signing further down writes a new signature to the same path.
    const std::string signature = Slurp(answer + ".minisig");
    int64_t signedAt = 0;
    std::string error;
    EXPECT_TRUE(VerifyAnswer(Slurp(answer), signature, key, signedAt, error)) << error;
    EXPECT_EQ(signedAt, 1765812345);
    // The signature is still the good one; only the answer has grown by a line.
    EXPECT_FALSE(VerifyAnswer(Slurp(answer) + "[Linux/evil]\n", signature, key, signedAt, error));
    EXPECT_NE(error.find("does not match"), std::string::npos) << error;
    // A release statement is no answer's signature, even over the same bytes.
    SignWithComment(answer, "tracewise-release name=x version=1 length=1 sha256=" + std::string(64, '0') + " time=1");
    // This signature is by the right key and over the right bytes, so the kind named in its
    // trusted comment is all that is left to refuse it.
    EXPECT_FALSE(VerifyAnswer(Slurp(answer), Slurp(answer + ".minisig"), key, signedAt, error));
    EXPECT_NE(error.find("not a tracewise-answer"), std::string::npos) << error;
}

// Needs no key and no minisign, hence no fixture. "A===" holds a single base64 digit, six bits,
// too few for a byte. "AA==" is well formed but decodes to one byte, far short of a signature, so
// sound padding alone must not get a line accepted.
TEST(MinisignSignature, BadPaddingIsRefusedNotTakenForData)
{
    // Lines of padding alone or too much of it, as a broken or hostile
    // server may send them: refused with a reason, never read past.
    for (const char* line : {"====", "A===", "AAAAAAAA====", "AA=="}) {
        SCOPED_TRACE(line);
        const std::string text = std::string("untrusted comment: x\n") + line + "\ntrusted comment: y\n" + line + "\n";
        MinisignSignature signature;
        std::string error;
        EXPECT_FALSE(ParseMinisignSignature(text, signature, error));
        EXPECT_FALSE(error.empty());
    }
}
