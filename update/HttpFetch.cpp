/*
 * Runs one transfer on the calling thread, from address check to error text. FetchUrl checks the
 * address, sets up a curl handle and drives it step by step through a multi handle; within those
 * steps curl calls OnWrite, which hands the size and the chunks to the caller's functions. The two
 * share a Transfer on FetchUrl's stack, where OnWrite notes why it refused a chunk, because curl
 * itself reports no more than a write error.
 */
#include "update/HttpFetch.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>

namespace {

// curl must be initialised once before other use, even when two threads start together.
// IsWellFormedUrl calls this, and FetchUrl begins with that check, so it needs no call of its own.
void InitialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first three members have no default and are filled by position in FetchUrl, so their order
// matters. The pointers are borrowed and hold only during that call.
struct Transfer
{
    const std::function<void(int64_t)>* onSize;
    const std::function<bool(const char*, size_t)>* onData;
    CURL* curl;
    int64_t maxBytes = 0;
    int64_t received = 0;
    bool sizeTold = false;
    bool stopped = false;
    bool tooLarge = false;
};

// How often a transfer that waits for the server looks at its cancel.
constexpr int POLL_MS = 100;

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->sizeTold) {
        t->sizeTold = true;
        // Stays -1 when the server announced no length; the caller is then told 0.
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*t->onSize)(length > 0 ? static_cast<int64_t>(length) : 0);
    }
    t->received += static_cast<int64_t>(size * count);
    // Counting what arrives also covers a body of unannounced length. With a cap of 1000, chunks
    // of 600 and 500 bytes make 1100: the second is refused and onData has seen only 600.
    if (t->maxBytes > 0 && t->received > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    if (!(*t->onData)(data, size * count)) {
        t->stopped = true;
        return 0; // makes curl stop
    }
    return size * count;
}

} // namespace

bool IsWellFormedUrl(const std::string& url)
{
    InitialiseOnce();
    CURLU* parsed = curl_url();
    // With no flags set curl guesses no scheme, so an address without one fails here.
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        // curl gives the scheme in lower case, so "HTTPS" passes this comparison too.
        const std::string s = scheme;
        ok = (s == "http" || s == "https") && host[0] != '\0';
    } else {
        ok = false;
    }
    // Both strings belong to the caller of curl_url_get. curl_free accepts null, which covers a
    // part that was not obtained.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return ok;
}

const char* RedirectProtocols(const std::string& url)
{
    // Schemes are case-insensitive: "HTTPS://" is https too.
    const bool https = url.size() >= 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a)) == b;
                       });
    return https ? "https" : "http,https";
}

bool FetchUrl(const std::string& url, const FetchOptions& options, const std::function<void(int64_t)>& onSize,
              const std::function<bool(const char*, size_t)>& onData, std::string& error)
{
    if (!IsWellFormedUrl(url)) {
        error = "malformed address";
        return false;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "cannot start a transfer";
        return false;
    }
    Transfer transfer{&onSize, &onData, curl};
    transfer.maxBytes = options.maxBytes;
    char message[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(url));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    if (!options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.timeoutSeconds);
    // A server that sends nothing, or drips its bytes, for the time-out is
    // given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options.lowestBytesPerSecond));
    // By default, less than 256 bytes a second over 30 s ends the transfer. The limit is at least
    // 1, since 0 would turn the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.deadlineSeconds);
    if (options.maxBytes > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
    // When this is off, the page of a 404 reaches onData like any other body and FetchUrl returns
    // true.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, options.failOnHttpError ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Driven by hand, a short wait at a time, so that a cancel is seen even
    // while the server is silent.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, curl);
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Asked only while the transfer still runs, so one that ended in the step just made keeps
        // its result.
        if (running && options.cancelled && options.cancelled()) {
            cancelled = true;
            break;
        }
        if (running)
            curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
    }
    // A handle driven this way reports its result only through these messages, and removing the
    // handle would discard them, so they are read first.
    int left = 0;
    while (CURLMsg* done = curl_multi_info_read(multi, &left)) {
        if (done->msg == CURLMSG_DONE)
            result = done->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    if (cancelled) {
        curl_easy_cleanup(curl);
        error = "cancelled";
        return false;
    }
    if (result == CURLE_OK && !transfer.sizeTold) {
        // An empty body: the size is known now.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        onSize(length > 0 ? static_cast<int64_t>(length) : 0);
    }
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        // The flags come before curl's own text, which for a refused chunk would only speak of a
        // failed write.
        if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            error = "larger than the " + std::to_string(options.maxBytes) + " bytes allowed";
        else
            error = transfer.stopped ? "stopped" : (message[0] != '\0' ? message : curl_easy_strerror(result));
        // The lowest rate and the deadline end in the same code; only curl's "too slow" wording
        // tells them apart.
        if (result == CURLE_OPERATION_TIMEDOUT && std::string(message).find("too slow") != std::string::npos)
            error = "the server sent less than " + std::to_string(options.lowestBytesPerSecond) +
                    " bytes a second for " + std::to_string(options.timeoutSeconds) + " s";
        return false;
    }
    return true;
}
