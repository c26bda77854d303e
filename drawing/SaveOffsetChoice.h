// The save dialog's choice to grow (or, with a minus, shrink) every outline
// as it is written: a clearance for a pocket the part must drop into, or a
// tool radius. A check box and a distance in the display unit, remembered
// from one save to the next.
#pragma once

#include <wx/event.h>
#include <wx/filedlgcustomize.h>
#include <wx/string.h>

class wxConfigBase;

constexpr const char* SAVE_OFFSET_ON_KEY = "/Drawing/OffsetOn";
constexpr const char* SAVE_OFFSET_KEY = "/Drawing/Offset"; // machine units
constexpr double SAVE_OFFSET_LIMIT = 1000.0;

// What the next save grows every outline by: the remembered distance while
// the choice is on, otherwise (or for a distance out of range) 0.
double ChosenSaveOffset(const wxConfigBase& config);

// Reads the distance the user typed. False, with the stored distance left
// as it is, for text that is not a distance.
bool StoreSaveOffset(wxConfigBase& config, bool on, const wxString& typed);

class SaveOffsetChoice : public wxFileDialogCustomizeHook
{
public:
    explicit SaveOffsetChoice(wxConfigBase& config) : config(config) {}

    void AddCustomControls(wxFileDialogCustomize& customizer) override;
    void TransferDataFromCustomControls() override;

private:
    wxConfigBase& config;
    wxFileDialogCheckBox* check = nullptr;
    wxFileDialogTextCtrl* distance = nullptr;
};
