// The user's language and number format. Messages come from the program's
// catalogs (locale/LANG/LC_MESSAGES/tracewise.mo beside the program) in the
// system's language, or in the one chosen in Help, "Language" (stored as
// "/Language", applied at the next start). The unit fields show and read the
// system's decimal separator; files and machine protocols keep the point, as
// the C library's number format stays "C".
#pragma once

#include <wx/string.h>

struct LanguageChoice
{
    const char* code; // "" for the system's language
    const char* name; // as the language calls itself
};

// The choices offered, the system's language first.
extern const LanguageChoice LANGUAGE_CHOICES[];
extern const int LANGUAGE_CHOICE_COUNT;

constexpr const char* LANGUAGE_KEY = "/Language";

// Sets the locale from the system, loads the catalogs for `chosen` (a code of
// LANGUAGE_CHOICES; empty or unknown: the system's language) and gives the
// unit fields the system's decimal separator.
void ApplyUserLanguage(const wxString& programDir, const wxString& chosen);

// The index of the choice with this code; 0 (the system's) for any other.
int LanguageChoiceIndex(const wxString& code);
