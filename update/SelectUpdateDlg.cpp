/*
 * Offers the newer packages as a check list with their release notes and turns the user's answer
 * into a download plan. The constructor only fills the selection and creates no window, so Run can
 * answer wxID_CANCEL at once when nothing is offered, and calls Build otherwise. A tick goes from
 * the list through Resolve into the selection, which may change other packages too, and comes back
 * to the list through UpdateCheckMarks. Each button leaves a different trace in the settings:
 * later writes nothing, cancel declines what was offered, and an install that did not finish
 * declines only what stayed unticked.
 */
#include "update/SelectUpdateDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "update/UpdateHost.h"
#include "update/UpdateProgress.h"


SelectUpdateDlg::SelectUpdateDlg(wxWindow* parent, wxConfigBase& answer, bool userRequested,
                                 const AnswerOrigin& origin)
    : selection(userRequested,
                [this](const wxString& text) {
                    wxMessageBox(text, wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION, this);
                }),
      parentWindow(parent)
{
    // AddPackage reads the answer relative to its current path, so the path is set before the
    // first package is added.
    answer.SetPath("/" + UpdatePlatformName());
    const wxString programDir = ProgramDir();
    wxConfigBase& settings = *wxConfigBase::Get();
    selection.SetOrigin(origin);
    selection.AddPackage(programDir, wxTheApp->GetAppName(), answer, settings);
    selection.AddPackage(programDir, "Support libraries", answer, settings);
    nothingOffered = !selection.Preselect();
}

int SelectUpdateDlg::Run()
{
    if (nothingOffered)
        return wxID_CANCEL;
    Build();
    return ShowModal();
}

void SelectUpdateDlg::Build()
{
    // Second half of the two-step creation: the base class was default-constructed, so no child
    // control can be made before this call.
    Create(parentWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    const int border = ConvertDialogToPixels(wxSize(3, 0)).x;
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* title = new wxStaticText(this, wxID_ANY, _("There are new updates available for the following packages:"));
    wxFont font = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
    if (!font.IsOk())
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(static_cast<int>(font.GetPointSize() * 1.5));
    font.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetFont(font);
    sizer->Add(title, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    checkList = new wxCheckListBox(this, wxID_ANY);
    sizer->Add(checkList, 0, wxALL | wxEXPAND, border);
    notes = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                           wxSize(-1, ConvertDialogToPixels(wxSize(0, 50)).y), wxTE_MULTILINE | wxTE_READONLY);
    sizer->Add(notes, 1, wxALL | wxEXPAND, border);
    sizer->Add(new wxStaticText(this, wxID_ANY, _("Select the packages you want to download and install")), 0,
               wxALL | wxALIGN_CENTER_HORIZONTAL, border);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    auto* later = new wxButton(this, wxID_ANY, _("&Ask me later"));
    auto* cancel = new wxButton(this, wxID_CANCEL);
    buttons->Add(ok, 0, wxALL, border);
    buttons->Add(later, 0, wxALL, border);
    buttons->Add(cancel, 0, wxALL, border);
    sizer->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, border);

    checkList->Bind(wxEVT_CHECKLISTBOX, &SelectUpdateDlg::OnToggle, this);
    checkList->Bind(wxEVT_LISTBOX, &SelectUpdateDlg::OnSelect, this);
    ok->Bind(wxEVT_BUTTON, &SelectUpdateDlg::OnInstall, this);
    later->Bind(wxEVT_BUTTON, &SelectUpdateDlg::OnAskLater, this);
    cancel->Bind(wxEVT_BUTTON, &SelectUpdateDlg::OnCancel, this);

    // Rows and package indexes can differ, because unavailable packages get no row. When only the
    // second package is newer, it has index 1 but listIndex 0, so the handlers look packages up by
    // listIndex.
    for (UpdateData& p : selection.Packages()) {
        if (!p.available)
            continue;
        p.listIndex = checkList->Append(p.name + " " + wxString::Format(_("from version %s to version %s"),
                                                                      p.local.version, p.server.version));
    }
    SetSizerAndFit(sizer);
    SetMinSize(GetSize());

    // UpdateCheckMarks does nothing while building is on, so it is switched off before Resolve,
    // which then paints the first ticks. front() needs at least one package; Run gets here only
    // when Preselect found something to offer.
    selection.SetBuilding(false);
    Resolve(0, selection.Packages().front().selected);
    checkList->SetSelection(0);
    ShowNotes();
}

void SelectUpdateDlg::Resolve(int index, bool select)
{
    selection.ResolveDependencies(index, select);
    UpdateCheckMarks();
}

void SelectUpdateDlg::UpdateCheckMarks()
{
    if (selection.IsBuilding() || checkList == nullptr)
        return;
    // All rows are repainted, since one change can move other packages' ticks. Check() raises no
    // wxEVT_CHECKLISTBOX, so this does not lead back into OnToggle.
    for (const UpdateData& p : selection.Packages())
        if (p.listIndex >= 0)
            checkList->Check(static_cast<unsigned>(p.listIndex), p.selected);
}

void SelectUpdateDlg::OnToggle(wxCommandEvent& event)
{
    const int line = event.GetInt();
    if (line < 0)
        return;
    // The control has already flipped its tick here. Resolve repaints from the selection
    // afterwards, so a change that the selection did not take over disappears from the screen
    // again.
    const bool checked = checkList->IsChecked(static_cast<unsigned>(line));
    auto& packages = selection.Packages();
    for (size_t i = 0; i < packages.size(); ++i)
        if (packages[i].listIndex == line)
            Resolve(static_cast<int>(i), checked);
}

void SelectUpdateDlg::OnSelect(wxCommandEvent&)
{
    ShowNotes();
}

void SelectUpdateDlg::ShowNotes()
{
    const int line = checkList->GetSelection();
    if (line == wxNOT_FOUND)
        return;
    for (const UpdateData& p : selection.Packages())
        if (p.listIndex == line)
            notes->SetValue(p.server.notes);
}

void SelectUpdateDlg::OnAskLater(wxCommandEvent&)
{
    // Nothing is recorded as declined, unlike in OnCancel.
    EndModal(wxID_CANCEL);
}

void SelectUpdateDlg::OnCancel(wxCommandEvent&)
{
    selection.RememberVersions(*wxConfigBase::Get());
    EndModal(wxID_CANCEL);
}

void SelectUpdateDlg::OnInstall(wxCommandEvent&)
{
    // An empty plan skips the download and ends like a cancel, with the unticked packages recorded
    // as declined.
    const DownloadList downloads = PlanDownloads(selection.Packages());
    if (!downloads.empty()) {
        // The progress dialog runs on top of this one; hiding a modal dialog
        // would end it under GTK.
        UpdateProgress progress(this, downloads);
        // The batch is written only after the progress dialog reports success, and wxID_OK is
        // returned only when both steps worked, because the caller closes the program on it.
        if (progress.Run() == wxID_OK && WriteInstallBatch(selection.Packages(), downloads)) {
            EndModal(wxID_OK);
            return;
        }
        // Nothing of a failed, cancelled or unverified download stays
        // behind to be run.
        RemoveDownloads(downloads);
    }
    // A download that failed or did not verify was no decline.
    EndModal(wxID_CANCEL);
    // EndModal only asks the modal loop to finish; the handler runs on and the dialog still
    // exists, so the selection can still be read.
    selection.RememberUnselected(*wxConfigBase::Get());
}
