// Unit tables: for each physical quantity, the unit names it may be written
// in, their size in the quantity's internal unit, the decimals they show, and
// the unit currently used for display. They turn internal values into text
// and typed text (‘0.5 inch’, ‘~2’, ‘3e-2 m’) back into internal values.
#pragma once

#include <wx/object.h>
#include <wx/string.h>

#include "util/GrowArray.h"

class wxItemContainer;
class wxWindow;

enum UnitQuantity
{
    UNIT_LENGTH = 0,
    UNIT_ANGLE,
    UNIT_FEED,
    UNIT_SPINDLE,
    UNIT_TIME,
    UNIT_PERCENT,
    UNIT_PITCH,
    UNIT_PLAIN0,
    UNIT_PLAIN1,
    UNIT_PLAIN2,
    UNIT_PLAIN3,
    UNIT_PLAIN4,
    UNIT_QUANTITIES
};

struct UnitEntry
{
    const char* name;
    double factor; // 0 ends a table
    int decimals;
    bool inverse;  // internal = factor / number
};

class cUnitTrans : public wxObject
{
public:
    cUnitTrans();
    explicit cUnitTrans(const UnitEntry* rows);

    int GetUnit() const { return current; }
    bool SetUnit(int index);
    bool SetUnitByName(const wxString& name);
    wxString GetUnitName() const;
    void FillChoice(wxItemContainer* control) const;
    wxString ToString(double value, bool showUnit) const;
    wxString ToStringWidth(double value, int& width, bool showUnit) const;
    double FromString(const wxString& text, double base) const;
    void RefreshControls(wxWindow* parent);
    void UpdateNames();

    int GetCount() const { return count; }
    const UnitEntry& GetEntry(int index) const { return entries[index]; }
    wxChar GetDecimalPoint() const { return decimalPoint; }
    // The decimal separator is read from the locale when the table is built;
    // a program that switches locale later sets it again here.
    void SetDecimalPoint(wxChar point) { decimalPoint = point; }

private:
    double DisplayNumber(const UnitEntry& row, double value) const;

    const UnitEntry* entries = nullptr;
    GrowArray<wxString> names;
    int count = 0;
    int current = 0;
    wxChar decimalPoint = '.';

    wxDECLARE_DYNAMIC_CLASS(cUnitTrans);
};

// The table of a quantity; any index outside 0..11 gives the length table.
cUnitTrans& GetUnitTrans(int quantity);
void UpdateAllUnitNames();

// A plain number (an exponent only past twelve whole digits, or for tiny
// values with fifteen decimals or more), trailing zeros left out.
wxString FormatNumber(double value, wxChar decimalPoint, int decimals);
// A fixed number of decimals, with the decimal point the unit fields use.
wxString FormatFixed(double value, int decimals);
// Read a number (or a signed integer) at pos and move pos behind it; false
// when the text ends before anything could be read.
bool ParseNumber(const wxString& text, size_t& pos, wxChar decimalPoint, double& number);
bool ParseInt(const wxString& text, size_t& pos, int& number);
double IntPower(double x, int n);
