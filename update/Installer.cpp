/*
 * Takes the selected packages from a download plan to a command the application runs once it has
 * ended. PlanDownloads comes first: it sets the paths and list positions that DownloadCap,
 * VerifyInstaller and WriteInstallBatch build on, and the last of these writes the install batch
 * and script and sets the exit command. Everything lies in the one folder GetUpdateDir names. The
 * batch is also a marker: a full run deletes it, so when CheckFailedUpdate still finds one, it
 * offers to run the update again from installers that verify anew.
 */
#include "update/Installer.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "update/UpdateAnswer.h"
#include "update/UpdateHost.h"
#include "update/signature/ReleaseStatement.h"
#include "update/signature/Signature.h"

#ifndef __WINDOWS__
#include <sys/stat.h>
#endif

namespace {

// Both files are written on every platform, and the batch is the one whose presence marks an
// unfinished update, even where the script is what runs.
const char* const BATCH_NAME = "DoUpdate.bat";
const char* const SCRIPT_NAME = "DoUpdate.sh";

// A text in single quotes for a POSIX shell.
wxString ShellQuoted(const wxString& text)
{
    // Inside single quotes a shell treats nothing as special, and a quote cannot be escaped there.
    // Each one therefore closes the text, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    wxString quoted = text;
    quoted.Replace("'", "'\\''");
    return "'" + quoted + "'";
}

// Binary mode keeps the line ends as given, which the batch needs for its \r\n. Close is called
// whether or not the write succeeded, and its failure counts too, since buffered text may reach
// the disk only then.
bool WriteText(const wxString& path, const wxString& text)
{
    wxFFile file(path, "wb");
    if (!file.IsOpened())
        return false;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const bool written = file.Write(utf8.data(), utf8.length()) == utf8.length();
    return file.Close() && written;
}

// A path as the Windows command interpreter reads it: backslashes only, and
// one between two names (the user folder comes with its own trailing one),
// keeping a network path's leading pair.
wxString WindowsPath(const wxString& path)
{
    wxString text = path;
    text.Replace("/", "\\");
    const size_t lead = text.StartsWith("\\\\") ? 2 : 0;
    wxString tail = text.Mid(lead);
    // One pass halves a run of backslashes, so it repeats until nothing is replaced: four become
    // two, then one. As a whole, //srv/x//y becomes \\srv\x\y.
    while (tail.Replace("\\\\", "\\") > 0)
        continue;
    return text.Left(lead) + tail;
}

#ifdef __WINDOWS__
// The command that runs the installer batch through the command interpreter:
// /s takes the outer quotes off and leaves the quoted path as it is.
wxString BatchCommand(const wxString& batch)
{
    wxString interpreter;
    if (!wxGetEnv("ComSpec", &interpreter) || interpreter.empty())
        interpreter = "cmd.exe";
    return "\"" + interpreter + "\" /d /s /c \"\"" + WindowsPath(batch) + "\"\"";
}
#endif

// The parts are joined directly, so programDir must end in a separator, as it must for the key
// paths below.
wxString ProgramFile(const wxString& programDir, const wxString& appName)
{
#ifdef __WINDOWS__
    return programDir + appName + ".exe";
#else
    return programDir + appName;
#endif
}

} // namespace

wxString GetUpdateDir(bool prepare)
{
    const wxString dir = UserDir() + "/Update/";
    if (prepare) {
        wxLogNull quiet; // failures here are ignored
        // wxRmdir removes only an empty folder, so its failure means files were left behind. The
        // old batch then goes, or CheckFailedUpdate could later offer it beside the files of a new
        // download.
        if (wxDirExists(dir) && !wxRmdir(dir) && wxFileExists(dir + BATCH_NAME)) {
            wxRemoveFile(dir + BATCH_NAME);
            wxRemoveFile(dir + SCRIPT_NAME);
        }
        // What waits here to be run is the user's alone to read or change.
        wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
        // Mkdir leaves the permissions of an existing folder as they are, so they are set again
        // here.
        wxFileName(dir).SetPermissions(0700);
    }
    return dir;
}

namespace {

// ASCII ranges instead of the locale's letters, so a name comes out the same on every system; an
// accented letter is not plain.
bool IsPlain(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Replaces one character by one, so "my tool/2" becomes "my_tool_2" and no separator, space or
// quote gets into a file name. Two different texts can end up the same.
wxString PlainName(const wxString& text)
{
    wxString name;
    for (wxUniChar c : text)
        name += IsPlain(c) || c == '.' || c == '-' || c == '_' ? c : wxUniChar('_');
    return name;
}

} // namespace

// Package "core", version "1.2.0" and an address ending in "setup.exe?v=3" give "core-1.2.0.exe".
// An extension of more than 8 characters, or with others than ASCII letters and digits, is left
// out. LeftOverInstallersVerify builds the same name from a release statement to compare, so both
// depend on this form.
wxString InstallerFileName(const wxString& package, const wxString& version, const wxString& url)
{
    wxString name = PlainName(package) + "-" + PlainName(version);
    const wxString last = url.AfterLast('/').AfterLast('\\').BeforeFirst('?').BeforeFirst('#');
    const wxString extension = last.Contains(".") ? last.AfterLast('.') : wxString();
    if (!extension.empty() && extension.length() <= 8 &&
        std::all_of(extension.begin(), extension.end(), [](wxUniChar c) { return IsPlain(c); }))
        name += "." + extension;
    return name;
}

// Fills in downloadPath and listIndex, the installer's own place in the list rather than that of
// its proof. If a package with a statement comes first, its files take 0 and 1 and its listIndex
// is 1; a package without one then takes 2, 3 and 4, and its listIndex is 3.
DownloadList PlanDownloads(std::vector<UpdateData>& packages)
{
    DownloadList downloads;
    const wxString folder = GetUpdateDir(true);
    for (UpdateData& p : packages) {
        if (!p.selected) {
            p.listIndex = -1;
            continue;
        }
        p.downloadPath = folder + InstallerFileName(p.name, p.server.version, p.server.url);
        if (p.statement) {
            // The statement first: the length it states bounds the installer.
            const wxString statement = StatementPath(p.downloadPath);
            downloads.push_back({StatementPath(p.server.url), statement, MAX_SIGNATURE_BYTES, wxString()});
            p.listIndex = static_cast<int>(downloads.size());
            downloads.push_back({p.server.url, p.downloadPath, MAX_INSTALLER_BYTES, statement});
        } else {
            // A server that does not sign its answers yet may state its
            // releases already: a statement it has is what counts.
            downloads.push_back(
                {StatementPath(p.server.url), StatementPath(p.downloadPath), MAX_SIGNATURE_BYTES, wxString(), true});
            p.listIndex = static_cast<int>(downloads.size());
            downloads.push_back({p.server.url, p.downloadPath, MAX_INSTALLER_BYTES, wxString()});
            downloads.push_back(
                {SignaturePath(p.server.url), SignaturePath(p.downloadPath), MAX_SIGNATURE_BYTES, wxString(), true});
        }
    }
    return downloads;
}

// Reads the statement from disk, so that file must have been fetched before the installer it
// bounds; PlanDownloads lists them in this order. With maxBytes 500, a stated 300 gives a cap of
// 300, while a stated 600 fails.
bool DownloadCap(const DownloadFile& file, int64_t& cap, wxString& reason)
{
    cap = file.maxBytes;
    if (file.boundBy.empty())
        return true;
    ReleaseStatement statement;
    std::string error;
    if (!ReadReleaseStatement(file.boundBy.utf8_string(),
                              PublisherStatementKeyPath(ProgramDir()).utf8_string(), statement, error)) {
        reason = wxString::FromUTF8(error);
        return false;
    }
    // FetchUrl takes a cap of 0 as no cap at all, so a stated length of 0 must not become one.
    if (statement.length == 0) {
        reason = "the release statement states an empty installer";
        return false;
    }
    if (statement.length > file.maxBytes) {
        reason = wxString::Format("the release statement states %lld bytes, more than the %lld an installer may have",
                                  static_cast<long long>(statement.length), static_cast<long long>(file.maxBytes));
        return false;
    }
    cap = statement.length;
    return true;
}

void RemoveDownloads(const DownloadList& downloads)
{
    // Files that never arrived are passed over, so wxRemoveFile does not log an error for them.
    for (const DownloadFile& file : downloads) {
        if (wxFileExists(file.path))
            wxRemoveFile(file.path);
    }
}

// Serves addresses and local paths alike, so a proof lies beside its installer under the same name
// plus this suffix. LeftOverInstallersVerify relies on that to tell proofs from installers.
wxString StatementPath(const wxString& installerPath)
{
    return installerPath + ".minisig";
}

wxString SignaturePath(const wxString& installerPath)
{
    return installerPath + ".sig";
}

wxString PublisherStatementKeyPath(const wxString& programDir)
{
    return programDir + "Resources/update-key.pub";
}

wxString PublisherKeyPath(const wxString& programDir)
{
    return programDir + "Resources/update-key.pem";
}

// Any one of three reasons is enough. The last lets an installation do without detached signatures
// simply by not having their key file, as there is nothing to check them against.
bool StatementsRequired(const wxString& programDir, wxConfigBase& settings)
{
    return AnAnswerWasSigned(settings) || settings.ReadBool(STATEMENT_SEEN_KEY, false) ||
           !wxFileExists(PublisherKeyPath(programDir));
}

bool VerifyInstaller(const UpdateData& p, std::string& error)
{
    const wxString programDir = ProgramDir();
    // A statement found on disk decides even if the package was not marked as having one.
    if (p.statement || wxFileExists(StatementPath(p.downloadPath))) {
        const bool verified =
            VerifyRelease(p.downloadPath.utf8_string(), StatementPath(p.downloadPath).utf8_string(),
                          PublisherStatementKeyPath(programDir).utf8_string(), p.name.utf8_string(),
                          p.server.version.utf8_string(), error);
        // From the first statement on, a detached signature no longer does.
        if (verified && !wxConfigBase::Get()->ReadBool(STATEMENT_SEEN_KEY, false)) {
            // Written once and flushed at once, so the change holds even if the program ends
            // abruptly. StatementsRequired reads it from then on.
            wxConfigBase::Get()->Write(STATEMENT_SEEN_KEY, true);
            wxConfigBase::Get()->Flush();
        }
        // A statement that fails ends the matter here; the detached signature below is not tried
        // instead.
        return verified;
    }
    if (StatementsRequired(programDir, *wxConfigBase::Get())) {
        error = "no release statement, which this installation requires";
        return false;
    }
    return VerifyFileSignature(p.downloadPath.utf8_string(), SignaturePath(p.downloadPath).utf8_string(),
                               PublisherKeyPath(programDir).utf8_string(), error);
}

wxString InstallBatchText(const std::vector<UpdateData>& packages, const wxString& updateDir,
                          const wxString& programDir, const wxString& appName)
{
    wxString text = "@echo off\r\necho Installing files\r\n";
    for (const UpdateData& p : packages) {
        if (!p.selected)
            continue;
        text += "echo Installing " + p.name + "\r\n";
        // The space before /S: Wine's command interpreter needs it.
        text += "\"" + WindowsPath(p.downloadPath) + "\" /S /D=" + programDir + "\r\n";
        // A failed installer jumps past both the restart and the clean-up. The batch thus stays in
        // the folder for CheckFailedUpdate to find.
        text += "IF %ERRORLEVEL% NEQ 0 goto endit\r\n";
    }
    // start takes its first quoted argument as a window title, so an empty one comes before the
    // program's path. It does not wait for the program, and the batch goes on to delete the files.
    text += "start \"\" \"" + programDir + appName + ".exe\"\r\n";
    // Covers the batch itself, which removes the marker of an unfinished update.
    text += "del \"" + WindowsPath(updateDir) + "*.*\" /F /Q\r\n";
    text += ":endit\r\n";
    return text;
}

wxString InstallScriptText(const std::vector<UpdateData>& packages, const wxString& updateDir,
                           const wxString& programDir, const wxString& appName)
{
    wxString text = "#!/bin/sh\n";
    text += "echo Installing files\n";
    for (const UpdateData& p : packages) {
        if (!p.selected)
            continue;
        text += "echo " + ShellQuoted("Installing " + p.name) + "\n";
        // A downloaded file has no execute permission yet. As in the batch, a failed step ends the
        // script before the clean-up and leaves the marker.
        text += "chmod +x " + ShellQuoted(p.downloadPath) + " || exit 1\n";
        text += ShellQuoted(p.downloadPath) + " /S " + ShellQuoted("/D=" + programDir) + " || exit 1\n";
    }
    // Runs in the background, so that the script reaches the clean-up while the program is open.
    text += ShellQuoted(ProgramFile(programDir, appName)) + " > /dev/null 2>&1 &\n";
    // The quotes end before each pattern, or the shell would not expand it. The second takes names
    // that begin with a dot but leaves out "." and "..".
    text += "rm -rf " + ShellQuoted(updateDir) + "* " + ShellQuoted(updateDir) + ".[!.]*\n";
    return text;
}

namespace {

// Every installer a left-over batch would run must verify again: the folder
// may have been written to since. Its release statement says which package
// and version it is, and the file must carry that name; a detached signature
// counts only while the server has never signed an answer. A file is passed
// over only as the batch, the script, or the proof of another file there:
// every other file is an installer. The verified ones are returned, so that
// the batch is written anew from them rather than run as it was found.
bool LeftOverInstallersVerify(const wxString& updateDir, std::vector<UpdateData>& verified, wxString& problem)
{
    wxArrayString files;
    // Hidden files are listed too, so they have to verify like the others.
    wxDir::GetAllFiles(updateDir, &files, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    const bool signing = StatementsRequired(ProgramDir(), *wxConfigBase::Get());
    // A proof counts as one only beside its installer: "a.exe.sig" without "a.exe" is taken for an
    // installer and has to verify as such.
    auto isProof = [&files](const wxString& file) {
        for (const wxString& other : files)
            if (file == StatementPath(other) || file == SignaturePath(other))
                return true;
        return false;
    };
    for (const wxString& file : files) {
        const wxString name = wxFileName(file).GetFullName();
        if (name == BATCH_NAME || name == SCRIPT_NAME || isProof(file))
            continue;
        UpdateData p;
        p.downloadPath = file;
        p.selected = true;
        p.statement = signing || wxFileExists(StatementPath(file));
        std::string error;
        if (p.statement) {
            ReleaseStatement statement;
            if (ReadReleaseStatement(StatementPath(file).utf8_string(),
                                     PublisherStatementKeyPath(ProgramDir()).utf8_string(), statement, error)) {
                p.name = wxString::FromUTF8(statement.name);
                p.server.version = wxString::FromUTF8(statement.version);
                // For "core" and "1.2.0" the file may be "core-1.2.0" or begin with "core-1.2.0.";
                // the added dot keeps out a name like "core-1.2.01.exe".
                if (!name.StartsWith(InstallerFileName(p.name, p.server.version, wxString()) + ".") &&
                    name != InstallerFileName(p.name, p.server.version, wxString()))
                    error = "its release statement is for " + statement.name + " " + statement.version;
            }
        } else {
            p.name = name.BeforeFirst('-');
        }
        // An error from the statement above skips the verification. One file that fails rejects
        // the whole folder, so no part of an update is run again.
        if (!error.empty() || !VerifyInstaller(p, error)) {
            problem = name + ": " + wxString::FromUTF8(error);
            return false;
        }
        verified.push_back(p);
    }
    if (verified.empty())
        problem = "no installer";
    // The program's own package first, as the batch it came from had it.
    const wxString appName = wxTheApp->GetAppName();
    // Puts true before false, and being stable leaves the others in their order: lib, app, doc
    // becomes app, lib, doc when the program is app.
    std::stable_sort(verified.begin(), verified.end(), [&appName](const UpdateData& a, const UpdateData& b) {
        return (a.name == appName) > (b.name == appName);
    });
    return !verified.empty();
}

} // namespace

// True means that the exit command is set and the main window, if there is one, was told to close.
// No batch, a "no" or a failed check all give false, and the program carries on.
bool CheckFailedUpdate()
{
    // Must not prepare the folder, as that would delete the very batch looked for here.
    const wxString batch = GetUpdateDir(false) + BATCH_NAME;
    if (!wxFileExists(batch))
        return false;
    const int answer = wxMessageBox(_("A failed update has been detected.\nDo you want to try running it again?"),
                                    wxTheApp->GetAppName(), wxYES_NO | wxICON_QUESTION);
    wxString problem;
    std::vector<UpdateData> verified;
    const wxString updateDir = GetUpdateDir(false);
    if (answer == wxYES && (!LeftOverInstallersVerify(updateDir, verified, problem) ||
                            !WriteText(updateDir + BATCH_NAME, InstallBatchText(verified, updateDir, ProgramDir(),
                                                                                wxTheApp->GetAppName())) ||
                            !WriteText(updateDir + SCRIPT_NAME, InstallScriptText(verified, updateDir, ProgramDir(),
                                                                                  wxTheApp->GetAppName())))) {
        // Still empty when the installers verified and it was the writing that failed.
        if (problem.empty())
            problem = "unable to write the installer batch in " + updateDir;
        wxLogMessage("Left-over update not verified: %s", problem);
        wxMessageBox(_("The files of the failed update did not verify again and were removed"),
                     wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION);
        // Takes the batch along with the rest, so the question is not asked again for the same
        // files.
        wxFileName::Rmdir(GetUpdateDir(false), wxPATH_RMDIR_RECURSIVE);
        return false;
    }
    if (answer == wxYES) {
#ifdef __WINDOWS__
        SetExitCommand(BatchCommand(batch));
#else
        SetExitCommand("/bin/sh \"" + GetUpdateDir(false) + SCRIPT_NAME + "\"");
#endif
        // The forced close cannot be refused by the window; the exit command has to wait until the
        // program has ended.
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->Close(true);
        return true;
    }
    // Removing the marker is enough to end the matter; the installers themselves stay in the
    // folder.
    wxRemoveFile(batch);
    wxRemoveFile(GetUpdateDir(false) + SCRIPT_NAME);
    return false;
}

// The checks come before any writing, so a failed one leaves no new batch behind. With failure
// given, the reason goes there and no box is shown, which suits a caller without a user at the
// screen.
bool WriteInstallBatch(const std::vector<UpdateData>& packages, const DownloadList& downloads, wxString* failure)
{
    const wxString programDir = ProgramDir();
    for (const UpdateData& p : packages) {
        if (!p.selected || p.listIndex < 0)
            continue;
        std::string error;
        if (!VerifyInstaller(p, error)) {
            wxLogMessage("Installer not verified: %s", wxString::FromUTF8(error));
            const wxString source =
                static_cast<size_t>(p.listIndex) < downloads.size() ? downloads[static_cast<size_t>(p.listIndex)].source
                                                                    : p.server.url;
            if (failure != nullptr)
                *failure = "the installer " + source + " did not verify: " + wxString::FromUTF8(error);
            else
                wxMessageBox(_("Download failed on file:\n") + source, wxTheApp->GetAppName(),
                             wxOK | wxICON_EXCLAMATION);
            return false;
        }
    }
    const wxString updateDir = GetUpdateDir(false);
    const wxString appName = wxTheApp->GetAppName();
    const wxString scriptPath = updateDir + SCRIPT_NAME;
    if (!WriteText(updateDir + BATCH_NAME, InstallBatchText(packages, updateDir, programDir, appName)) ||
        !WriteText(scriptPath, InstallScriptText(packages, updateDir, programDir, appName))) {
        wxLogMessage("Unable to write the installer batch in %s", updateDir);
        if (failure != nullptr)
            *failure = "unable to write the installer batch in " + updateDir;
        // Even a half-written batch would pass for an unfinished update, so both files go when
        // either could not be written.
        wxRemoveFile(updateDir + BATCH_NAME);
        wxRemoveFile(scriptPath);
        return false;
    }
#ifdef __WINDOWS__
    SetExitCommand(BatchCommand(updateDir + BATCH_NAME));
#else
    // Running the script through /bin/sh needs no execute permission; this limits the file to its
    // owner.
    chmod(scriptPath.utf8_str(), 0700);
    SetExitCommand("/bin/sh \"" + scriptPath + "\"");
#endif
    return true;
}
