// Installing downloaded updates once the program has ended: "DoUpdate.bat"
// for the Windows command interpreter and, beside it, "DoUpdate.sh" with the
// same steps for a POSIX shell. Installers run only once their signatures
// have been checked against the publisher's key.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include <wx/string.h>

#include "update/VersionInfo.h"

class wxConfigBase;

struct DownloadFile
{
    wxString source;
    wxString path;
    int64_t maxBytes = 0;
    // When set, the release statement (downloaded before) whose stated
    // length bounds this file.
    wxString boundBy;
    // A file the server may not have (a statement or a detached signature
    // while the server does not sign its answers): missing, it is no failure.
    bool optional = false;
};
using DownloadList = std::vector<DownloadFile>;

// The update folder: the user directory + "/Update/". With prepare, a
// left-over batch is removed and the folder created.
wxString GetUpdateDir(bool prepare);

// A batch left by an installation that did not complete: asks whether to run
// it again. True when it is scheduled and the program is closing.
bool CheckFailedUpdate();

// The installer's local file name, chosen here rather than by the server:
// the package's name and the version it installs, then the extension of the
// address when it is a plain one (letters and digits). Anything but letters,
// digits, '.', '-' and '_' becomes '_', so no name is special to the command
// interpreter, and none is a file the update itself writes and runs.
wxString InstallerFileName(const wxString& package, const wxString& version, const wxString& url);

// No installer is larger, and none takes longer to download.
constexpr int64_t MAX_INSTALLER_BYTES = int64_t(512) << 20;
constexpr long INSTALLER_DEADLINE_SECONDS = 2 * 3600;
// A signature or a release statement is a few hundred bytes.
constexpr int64_t MAX_SIGNATURE_BYTES = 16384;

// How many bytes the file may have: its own cap, or the length its release
// statement states. False, with the reason, when that statement is not the
// publisher's.
bool DownloadCap(const DownloadFile& file, int64_t& cap, wxString& reason);

// Where each selected package's installer and its signature go (the update
// folder, made ready), in download order; sets the packages' download paths
// and list indexes.
DownloadList PlanDownloads(std::vector<UpdateData>& packages);
// Deletes whatever of the downloads is on disk.
void RemoveDownloads(const DownloadList& downloads);

// Verifies a downloaded installer: by its release statement, which must
// name this package and version, when p.statement or when the server had
// one beside it; else by its detached signature, as long as detached
// signatures still count (StatementsRequired).
bool VerifyInstaller(const UpdateData& p, std::string& error);

// Whether every installer must come with a release statement, the answer
// signed or not: once an answer was signed, once a statement was verified
// (STATEMENT_SEEN_KEY), and always in an installation that holds no key of
// the detached signatures. Until then the transition from detached
// signatures is open.
bool StatementsRequired(const wxString& programDir, wxConfigBase& settings);
constexpr const char* STATEMENT_SEEN_KEY = "/Update/StatementSeen";

// Verifies every selected package's installer, writes the batch and the
// script, and sets the exit command. False, with nothing written, when an
// installer fails verification or the batch cannot be written: the reason
// goes to `failure` when given, else the download failure message is shown.
bool WriteInstallBatch(const std::vector<UpdateData>& packages, const DownloadList& downloads,
                       wxString* failure = nullptr);

// The text of the batch (CR LF line ends) and of the script, for the selected packages.
wxString InstallBatchText(const std::vector<UpdateData>& packages, const wxString& updateDir,
                          const wxString& programDir, const wxString& appName);
wxString InstallScriptText(const std::vector<UpdateData>& packages, const wxString& updateDir,
                           const wxString& programDir, const wxString& appName);

// The release statement of an installer is at its address + ".minisig" and
// is downloaded beside it under its path + ".minisig"; the detached
// signature of the earlier releases likewise with ".sig".
wxString StatementPath(const wxString& installerPath);
wxString SignaturePath(const wxString& installerPath);
// The publisher's public keys, installed below the program directory: the
// minisign key of statements and answers, and the key of the detached
// signatures.
wxString PublisherStatementKeyPath(const wxString& programDir);
wxString PublisherKeyPath(const wxString& programDir);
