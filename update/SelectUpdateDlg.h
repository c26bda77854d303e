// The dialog that offers the newer packages, keeps the ticks consistent with
// the packages' requirements, and on OK downloads and sets up the installers.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "update/Installer.h"
#include "update/PackageSelection.h"

class wxButton;
class wxCheckListBox;
class wxConfigBase;
class wxTextCtrl;

class SelectUpdateDlg : public wxDialog
{
public:
    SelectUpdateDlg(wxWindow* parent, wxConfigBase& answer, bool userRequested, const AnswerOrigin& origin);

    // wxID_OK only when the selected packages were downloaded and the
    // installer was set up.
    int Run();
    bool NothingOffered() const { return nothingOffered; }
    PackageSelection& Selection() { return selection; }
    wxCheckListBox* GetCheckList() const { return checkList; }

private:
    void Build();
    void UpdateCheckMarks();
    void OnToggle(wxCommandEvent& event);
    void OnSelect(wxCommandEvent& event);
    void ShowNotes();
    void OnAskLater(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnInstall(wxCommandEvent& event);
    void Resolve(int index, bool select);

    PackageSelection selection;
    wxWindow* parentWindow;
    bool nothingOffered = true;
    wxCheckListBox* checkList = nullptr;
    wxTextCtrl* notes = nullptr;
};
