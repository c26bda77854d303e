/*
 * Sets the language of messages and the number format. The order in ApplyUserLanguage matters: the
 * user's locale comes first, then the C library's numbers go back to a point, then the catalogs
 * are loaded, and the unit tables get their separator and names last.
 */
#include "app/Language.h"

#include <clocale>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include "units/UnitTrans.h"

// The last name is split in two literals because "\xA7a" would be read as one longer hex escape.
const LanguageChoice LANGUAGE_CHOICES[] = {
    {"", "System default"}, {"en", "English"}, {"de", "Deutsch"}, {"nl", "Nederlands"}, {"fr", "Fran\xC3\xA7" "ais"},
};
const int LANGUAGE_CHOICE_COUNT = sizeof LANGUAGE_CHOICES / sizeof LANGUAGE_CHOICES[0];

int LanguageChoiceIndex(const wxString& code)
{
    // Entry 0 is skipped, as its index is also the answer when nothing matches.
    for (int i = 1; i < LANGUAGE_CHOICE_COUNT; ++i) {
        if (code == LANGUAGE_CHOICES[i].code)
            return i;
    }
    return 0;
}

void ApplyUserLanguage(const wxString& programDir, const wxString& chosen)
{
    wxUILocale::UseDefault();
    // Settings, drawings, update answers and the machines' protocols are
    // written and read with a point, whatever the user's country.
    std::setlocale(LC_NUMERIC, "C");

    // The lookup path is global to the toolkit, so a second call must not add it again.
    static bool pathAdded = false;
    if (!pathAdded) {
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(programDir + "locale");
        pathAdded = true;
    }
    auto* translations = new wxTranslations();
    wxTranslations::Set(translations); // the toolkit deletes the one before
    const int choice = LanguageChoiceIndex(chosen);
    if (choice > 0)
        translations->SetLanguage(wxString(LANGUAGE_CHOICES[choice].code));
    translations->AddStdCatalog();
    translations->AddCatalog("tracewise");

    const wxString point = wxUILocale::GetCurrent().GetInfo(wxLOCALE_DECIMAL_POINT, wxLOCALE_CAT_NUMBER);
    const wxChar decimal = point.empty() ? wxChar('.') : static_cast<wxChar>(point[0].GetValue());
    for (int quantity = 0; quantity < UNIT_QUANTITIES; ++quantity)
        GetUnitTrans(quantity).SetDecimalPoint(decimal);
    UpdateAllUnitNames();
}
