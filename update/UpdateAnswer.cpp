/*
 * Fetches the update servers' answers with their signatures and decides which of them may be used.
 * FetchUpdateAnswers only collects; AcceptAnswers judges in two passes, first checking every
 * signature and then applying the rules to each answer. The signing times kept in the settings
 * link one check to the next: they show that a publisher has signed before and which answer was
 * the newest. Accepted bodies are joined into one text that the callers parse as a single
 * configuration.
 */
#include "update/UpdateAnswer.h"

#include <wx/config.h>
#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/uri.h>

#include "update/HttpFetch.h"
#include "update/MediaFile.h"
#include "update/signature/ReleaseStatement.h"
#include "util/LogQueue.h"

namespace {

// A signature file is a few hundred bytes.
constexpr int64_t MAX_SIGNATURE_BYTES = 16384;

// Fetches an address into body, up to maxBytes; false when it failed
// (tooLarge tells a body past the cap).
bool Fetch(const wxString& url, int64_t maxBytes, bool failOnHttpError, std::string& body, bool& tooLarge)
{
    body.clear();
    tooLarge = false;
    if (url.Lower().StartsWith("file:"))
        return ReadMediaFile(url, maxBytes, body, tooLarge);
    FetchOptions options;
    options.failOnHttpError = failOnHttpError;
    std::string error;
    return FetchUrl(
        url.utf8_string(), options, [](int64_t) {},
        [&](const char* data, size_t size) {
            // Tested before appending, so body never grows past maxBytes; returning false stops
            // the transfer. With a limit of 16384 and 16000 bytes held, a chunk of 500 would make
            // 16500 and is refused.
            if (static_cast<int64_t>(body.size() + size) > maxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        },
        error);
}

wxString DateText(int64_t seconds)
{
    return wxDateTime(static_cast<time_t>(seconds)).FormatISOCombined(' ');
}

} // namespace

wxString AnswerSignatureAddress(const wxString& url)
{
    // The suffix goes in front of the query or fragment: "answer.txt?ver=2" becomes
    // "answer.txt.minisig?ver=2".
    const size_t end = url.find_first_of("?#");
    if (end == wxString::npos)
        return url + ".minisig";
    return url.substr(0, end) + ".minisig" + url.substr(end);
}

wxString AnswerTimeKey(const wxString& package)
{
    // AcceptAnswers tests for the group "/Update/AnswerTime" to learn whether a server has signed
    // before, so the two paths must change together.
    return "/Update/AnswerTime/" + package;
}

std::vector<FetchedAnswer> FetchUpdateAnswers(const std::vector<UpdateSource>& sources)
{
    std::vector<FetchedAnswer> answers;
    // One limit for all answers together. After a first answer of 300000 bytes the next may have
    // 1048576 - 300000 = 748576.
    int64_t room = MAX_UPDATE_ANSWER;
    for (const UpdateSource& source : sources) {
        const bool fromMedia = source.url.Lower().StartsWith("file:");
        if (!fromMedia && !IsWellFormedUrl(source.url.utf8_string())) {
            QueueLogText("Malformed update server URL:" + source.url);
            continue;
        }
        FetchedAnswer answer;
        answer.source = source;
        bool tooLarge = false;
        answer.answered = Fetch(source.url, room, false, answer.body, tooLarge) && !answer.body.empty();
        if (tooLarge) {
            QueueLogText("Update server answer too large:" + source.url);
            continue;
        }
        if (!answer.answered)
            continue;
        room -= static_cast<int64_t>(answer.body.size());
        // HTTP errors count as failure here, so a "not found" page is not taken for a signature.
        // The answer is kept either way, and AcceptAnswers decides what a lacking signature means.
        answer.signatureFound = Fetch(AnswerSignatureAddress(source.url), MAX_SIGNATURE_BYTES, true,
                                      answer.signature, tooLarge);
        answers.push_back(std::move(answer));
    }
    return answers;
}

AcceptedAnswers AcceptAnswers(const std::vector<FetchedAnswer>& fetched, wxConfigBase& settings, int64_t now,
                              const wxString& keyPath)
{
    // Once the publisher signs, every answer must be signed: a check where
    // one answer's signature holds, or a server that signed before.
    struct Checked
    {
        const FetchedAnswer* answer = nullptr;
        bool verified = false;
        int64_t signedAt = 0;
        std::string error;
    };
    // All signatures are checked before any answer is judged: if the second answer verifies, an
    // unsigned first one must be refused too.
    std::vector<Checked> checked;
    bool signing = settings.HasGroup("/Update/AnswerTime");
    for (const FetchedAnswer& answer : fetched) {
        if (!answer.answered)
            continue;
        Checked c;
        c.answer = &answer;
        if (answer.signatureFound)
            c.verified = VerifyAnswer(answer.body, answer.signature, keyPath.utf8_string(), c.signedAt, c.error);
        signing = signing || c.verified;
        checked.push_back(c);
    }

    AcceptedAnswers accepted;
    // Holds for the joined body as a whole, because with signing set no unsigned answer gets past
    // the loop below.
    accepted.origin.signedAnswer = signing;
    accepted.origin.fromMedia = true;
    for (const Checked& c : checked) {
        const UpdateSource& source = c.answer->source;
        wxString refusal;
        const wxString key = AnswerTimeKey(source.package);
        const int64_t newest = settings.ReadLongLong(key, 0);
        // A signature that is present but does not verify is refused even when no server has
        // signed so far.
        if (c.answer->signatureFound && !c.verified) {
            refusal = wxString::FromUTF8(c.error);
        } else if (!c.answer->signatureFound && signing) {
            // Only an older time is refused, so the same answer can be fetched again: with 1000
            // recorded, 1000 passes and 999 does not.
            refusal = "the answer is not signed";
        } else if (c.verified && c.signedAt < newest) {
            refusal = "the answer was signed on " + DateText(c.signedAt) + ", before the answer accepted on " +
                      DateText(newest) + " (an old answer replayed)";
        }
        if (!refusal.empty()) {
            wxLogMessage("Update server answer refused (%s): %s", source.url, refusal);
            accepted.refusal = refusal;
            continue;
        }
        if (c.verified) {
            // The recorded time only moves forward.
            if (c.signedAt > newest)
                settings.Write(key, static_cast<wxLongLong_t>(c.signedAt));
            const int64_t age = now - c.signedAt;
            // Staleness is logged but does not refuse the answer. An age of 3456000 seconds is
            // reported as 40 days; a signing time ahead of now gives a negative age and no
            // message.
            if (age > STALE_ANSWER_SECONDS)
                wxLogMessage("Updates may be withheld: the update server's answer is %lld days old",
                             static_cast<long long>(age / 86400));
        } else {
            wxLogMessage("The update server's answer is not signed (%s): its installers need their detached signatures",
                         source.url);
        }
        accepted.body += c.answer->body;
        // Keeps the last line of one answer from running into the first line of the next.
        accepted.body += "\n";
        accepted.any = true;
        // Starts as true and stays so only while every accepted answer came from a file: address;
        // one server answer clears it for all.
        accepted.origin.fromMedia = accepted.origin.fromMedia && source.url.Lower().StartsWith("file:");
    }
    if (!accepted.any)
        accepted.origin.fromMedia = false;
    settings.Flush();
    return accepted;
}
