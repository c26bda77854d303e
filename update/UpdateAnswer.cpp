#include "update/UpdateAnswer.h"

#include <algorithm>
#include <memory>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/datetime.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/uri.h>

#include "update/HttpFetch.h"
#include "update/MediaFile.h"
#include "update/VersionInfo.h"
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

// Copies the records an answer gives for these packages (the group of each
// under this computer's platform) into `records`, every answer read on its
// own, so that no answer's groups meet another's.
void CopyRecords(const std::string& body, const std::vector<wxString>& packages, wxFileConfig& records)
{
    wxMemoryInputStream in(body.data(), body.size());
    const std::unique_ptr<wxFileConfig> answer = ReadLiteralConfig(in);
    for (const wxString& package : packages) {
        const wxString group = "/" + UpdatePlatformName() + "/" + package;
        if (!answer->HasGroup(group) || records.HasGroup(group))
            continue;
        answer->SetPath(group);
        wxString name;
        long index = 0;
        for (bool more = answer->GetFirstEntry(name, index); more; more = answer->GetNextEntry(name, index))
            records.Write(group + "/" + name, answer->Read(name, wxEmptyString));
        answer->SetPath("/");
    }
}

wxString DateText(int64_t seconds)
{
    return wxDateTime(static_cast<time_t>(seconds)).FormatISOCombined(' ');
}

} // namespace

std::vector<wxString> UpdateSource::Packages() const
{
    std::vector<wxString> all{package};
    all.insert(all.end(), alsoFor.begin(), alsoFor.end());
    return all;
}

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

bool AnAnswerWasSigned(wxConfigBase& settings)
{
    // Reading a key makes its group: only an entry in it counts.
    if (!settings.HasGroup("/Update/AnswerTime"))
        return false;
    const wxString path = settings.GetPath();
    settings.SetPath("/Update/AnswerTime");
    const bool any = settings.GetNumberOfEntries() > 0;
    settings.SetPath(path);
    return any;
}

std::vector<FetchedAnswer> FetchUpdateAnswers(const std::vector<UpdateSource>& sources)
{
    std::vector<FetchedAnswer> answers;
    int64_t room = MAX_UPDATE_ANSWER;
    for (const UpdateSource& source : sources) {
        // An address fetched already answers for this package as well.
        auto same = std::find_if(answers.begin(), answers.end(),
                                 [&](const FetchedAnswer& a) { return a.source.url == source.url; });
        if (same != answers.end()) {
            for (const wxString& package : source.Packages())
                same->source.alsoFor.push_back(package);
            continue;
        }
        const bool fromMedia = source.url.Lower().StartsWith("file:");
        if (!fromMedia && !IsWellFormedUrl(source.url.utf8_string())) {
            QueueLogText(_("Malformed update server URL:") + source.url);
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
    std::vector<Checked> checked;
    bool signing = AnAnswerWasSigned(settings);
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
    accepted.origin.signedAnswer = signing;
    accepted.origin.fromMedia = true;
    wxFileConfig records(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    records.SetExpandEnvVars(false);
    for (const Checked& c : checked) {
        const UpdateSource& source = c.answer->source;
        const std::vector<wxString> packages = source.Packages();
        wxString refusal;
        // The newest answer accepted for any of its packages.
        int64_t newest = 0;
        for (const wxString& package : packages)
            newest = std::max<int64_t>(newest, settings.ReadLongLong(AnswerTimeKey(package), 0));
        if (c.answer->signatureFound && !c.verified) {
            refusal = wxString::FromUTF8(c.error);
        } else if (!c.answer->signatureFound && signing) {
            refusal = "the answer is not signed";
        } else if (c.verified && c.signedAt > now + ANSWER_CLOCK_ALLOWANCE_SECONDS) {
            refusal = "the answer was signed on " + DateText(c.signedAt) + ", later than this computer's clock (" +
                      DateText(now) + ") allows: is the clock right?";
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
            for (const wxString& package : packages) {
                if (c.signedAt > settings.ReadLongLong(AnswerTimeKey(package), 0))
                    settings.Write(AnswerTimeKey(package), static_cast<wxLongLong_t>(c.signedAt));
            }
            const int64_t age = now - c.signedAt;
            if (age > STALE_ANSWER_SECONDS)
                wxLogMessage("Updates may be withheld: the update server's answer is %lld days old",
                             static_cast<long long>(age / 86400));
        } else {
            wxLogMessage("The update server's answer is not signed (%s): its installers need their detached signatures",
                         source.url);
        }
        CopyRecords(c.answer->body, packages, records);
        accepted.any = true;
        accepted.origin.fromMedia = accepted.origin.fromMedia && source.url.Lower().StartsWith("file:");
    }
    if (!accepted.any)
        accepted.origin.fromMedia = false;
    wxStringOutputStream text;
    records.Save(text);
    accepted.body = text.GetString().utf8_string();
    settings.Flush();
    return accepted;
}
