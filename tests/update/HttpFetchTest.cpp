// Fetching over HTTP from the tests' server on loopback: a silent server is
// left at once on cancel or at the deadline, a body over its cap is refused,
// and an https address is never redirected to plain http.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/UpdateServer.h"
#include "update/HttpFetch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome
{
    bool complete = false;
    std::string error;
    double seconds = 0;
};

// Runs one fetch and times it. The body is dropped and the data callback returns true throughout,
// so an early end comes from the options or the server and not from this helper. The steady clock
// keeps the timing right if the system time is changed meanwhile.
Outcome Fetch(const std::string& url, const FetchOptions& options)
{
    Outcome outcome;
    const auto start = Clock::now();
    outcome.complete = FetchUrl(
        url, options, [](int64_t) {}, [](const char*, size_t) { return true; }, outcome.error);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

} // namespace

TEST(HttpFetch, ASilentServerIsLeftOnCancelOrAtTheDeadline)
{
    UpdateServer server("/tmp");
    // Port 0 means that the server is not listening, and every fetch below would then fail for the
    // wrong reason.
    ASSERT_NE(server.port, 0);

    // Cancelled from another thread half a second in: the fetch ends soon
    // after, not when the server's silence runs out (30 s).
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel.store(true);
    });
    FetchOptions options;
    options.cancelled = [&cancel] { return cancel.load(); };
    const Outcome cancelled = Fetch(server.Url("stall"), options);
    // Joined before anything is checked: destroying a thread that is still joinable ends the whole
    // test program.
    canceller.join();
    EXPECT_FALSE(cancelled.complete);
    EXPECT_EQ(cancelled.error, "cancelled");
    // Far above the half second until the cancel and far below the 30 s of silence, so a slow
    // machine passes and a fetch that waits for the server does not.
    EXPECT_LT(cancelled.seconds, 5.0);

    // Fresh options, because the cancel flag is still set and the old ones would end this fetch
    // with "cancelled" instead of at the deadline.
    FetchOptions deadline;
    deadline.deadlineSeconds = 1;
    const Outcome late = Fetch(server.Url("stall"), deadline);
    EXPECT_FALSE(late.complete);
    EXPECT_NE(late.error.find("timed out"), std::string::npos) << late.error;
    EXPECT_LT(late.seconds, 10.0);
}

TEST(HttpFetch, ABodyOverItsCapIsRefused)
{
    UpdateServer server("/tmp");
    ASSERT_NE(server.port, 0);
    FetchOptions capped;
    // 1 << 20 is 1048576, the number expected in the message below.
    capped.maxBytes = 1 << 20;
    const Outcome huge = Fetch(server.Url("huge"), capped); // two megabytes
    EXPECT_FALSE(huge.complete);
    EXPECT_NE(huge.error.find("larger than the 1048576 bytes allowed"), std::string::npos) << huge.error;
    // The same body under a cap of 4194304 bytes goes through, which shows that the cap caused the
    // refusal and not the server.
    capped.maxBytes = 4 << 20;
    EXPECT_TRUE(Fetch(server.Url("huge"), capped).complete);
}

TEST(HttpFetch, AnHttpsServerMayRedirectToHttpsButNotToHttp)
{
    // A writable array, since mkdtemp puts the folder's real name over the X's.
    char folder[] = "/tmp/tracewise-tls-XXXXXX";
    const std::string dir = mkdtemp(folder);
    const std::string certificate = dir + "/server.pem", key = dir + "/server.key";
    // The certificate names the loopback address in its subjectAltName, where a client looks when
    // the host is an IP address. The key is left without a passphrase, so it can be loaded with no
    // prompt.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" +
                           certificate + "' > /dev/null 2>&1")
                              .c_str()),
              0);
    std::ofstream(dir + "/update.ini") << "[Linux/tracewise]\nversion=2.0\n";
    // Both servers serve the same folder, so the two addresses differ in their protocol and not in
    // what they deliver.
    UpdateServer plain(dir);
    UpdateServer secure(dir, certificate, key);
    ASSERT_NE(plain.port, 0);
    ASSERT_NE(secure.port, 0);
    FetchOptions options;
    // A self-signed certificate has no issuer to look up, so it is given as its own authority.
    options.caFile = certificate;
    // The direct fetch comes first: if TLS itself did not work, the redirect checks below would
    // say nothing about redirects.
    EXPECT_TRUE(Fetch(secure.Url("update.ini"), options).complete) << Fetch(secure.Url("update.ini"), options).error;
    EXPECT_TRUE(Fetch(secure.Url("redirect?to=" + secure.Url("update.ini")), options).complete);
    const Outcome downgraded = Fetch(secure.Url("redirect?to=" + plain.Url("update.ini")), options);
    EXPECT_FALSE(downgraded.complete);
    // The protocol must be the reason. A certificate or connection error would also make the fetch
    // incomplete, but with another text.
    EXPECT_NE(downgraded.error.find("not supported or disabled"), std::string::npos) << downgraded.error;
    // A plain address may be redirected to either.
    EXPECT_TRUE(Fetch(plain.Url("redirect?to=" + plain.Url("update.ini")), FetchOptions()).complete);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(HttpFetch, AnHttpsAddressIsRedirectedOnlyToHttps)
{
    const struct
    {
        const char* url;
        const char* protocols;
    } cases[] = {
        {"https://updates.example/update.ini", "https"},
        {"HTTPS://updates.example/update.ini", "https"}, // a scheme has no case
        {"HttpS://updates.example/update.ini", "https"},
        {"http://updates.example/update.ini", "http,https"},
        {"httpsx://odd", "http,https"},
        {"https:/", "http,https"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(RedirectProtocols(c.url), c.protocols) << c.url;
}

TEST(HttpFetch, AServerThatDripsItsBytesIsGivenUpAtTheLowestRate)
{
    UpdateServer server("/tmp");
    ASSERT_NE(server.port, 0);
    std::ofstream("/tmp/tracewise-drip-test.bin") << std::string(4000, '#');
    // A byte every fifth of a second never falls silent for the time-out,
    // but stays far below the lowest rate.
    FetchOptions options;
    options.timeoutSeconds = 2;
    const Outcome dripped = Fetch(server.Url("drip/tracewise-drip-test.bin"), options);
    std::remove("/tmp/tracewise-drip-test.bin");
    EXPECT_FALSE(dripped.complete);
    EXPECT_EQ(dripped.error, "the server sent less than 256 bytes a second for 2 s");
    EXPECT_LT(dripped.seconds, 6.0);
}
