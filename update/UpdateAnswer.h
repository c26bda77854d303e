// The update server's answers: fetched from each version file's address
// together with their signatures, then accepted or refused. An answer signed
// by the publisher (minisign, with its signing time) is refused when it was
// signed before the newest answer accepted from that package's server, so an
// old answer cannot be replayed; once the server has signed, an unsigned
// answer is refused too. A server that has not signed yet is still heard,
// its installers then checked by their detached signatures. An answer
// signed later than the computer's clock allows is refused, so a server
// cannot freeze the updates until a date to come. Each accepted answer
// gives only the records of the packages whose version files name its
// address: one server's answer never speaks for another's package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "update/PackageSelection.h"

class wxConfigBase;

// An answer larger than this is not an update server's.
constexpr size_t MAX_UPDATE_ANSWER = 1 << 20;
// An answer whose signature is older than this may be a frozen one.
constexpr int64_t STALE_ANSWER_SECONDS = 30 * 86400;
// How far ahead of this computer's clock an answer may be signed.
constexpr int64_t ANSWER_CLOCK_ALLOWANCE_SECONDS = 600;

struct UpdateSource
{
    wxString package;
    wxString url;
    // Further packages whose version files name the same address: the
    // answer is fetched once and speaks for them too.
    std::vector<wxString> alsoFor;

    std::vector<wxString> Packages() const;
};

struct FetchedAnswer
{
    UpdateSource source;
    std::string body;
    std::string signature;
    bool answered = false;
    bool signatureFound = false;
};

// Where an answer's signature is: its address with ".minisig" added to the
// path, the query kept.
wxString AnswerSignatureAddress(const wxString& url);

// Fetches each answer and its signature, each address once. An http(s)
// address goes to its server; a file: address names a regular file on a
// local disk (update media), with the signature beside it.
std::vector<FetchedAnswer> FetchUpdateAnswers(const std::vector<UpdateSource>& sources);

struct AcceptedAnswers
{
    // The records the accepted answers give for their own packages, in
    // settings-file format.
    std::string body;
    AnswerOrigin origin;  // what the installers must then prove
    bool any = false;     // at least one was accepted
    wxString refusal;     // why the last refused one was refused
};

// Accepts or refuses each fetched answer against the publisher's key file
// (keyPath) at time now (seconds since 1970); records accepted signing times
// in settings and logs each refusal and a stale answer.
AcceptedAnswers AcceptAnswers(const std::vector<FetchedAnswer>& fetched, wxConfigBase& settings, int64_t now,
                              const wxString& keyPath);

// The settings key of the newest signing time accepted for a package.
wxString AnswerTimeKey(const wxString& package);
// Whether an answer signed by the publisher was ever accepted: from then on
// every answer must be signed.
bool AnAnswerWasSigned(wxConfigBase& settings);
