/*
 * Converts between the base unit in which a value is stored and the unit the user has chosen, and
 * writes and reads the text of such numbers. Each quantity has one global table whose rows give a
 * unit's name, its factor to the base unit and its decimals. ToString divides by the current row's
 * factor and formats the result; FromString parses a number, looks for a unit name after it and
 * multiplies back. Choosing another unit changes only the table's current row, then has each field
 * tied to that table redraw itself.
 */
#include "units/UnitTrans.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <wx/ctrlsub.h>
#include <wx/intl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "units/NumValidator.h"

wxIMPLEMENT_DYNAMIC_CLASS(cUnitTrans, wxObject);

namespace {

constexpr double INCH = 25.4;
constexpr double FOOT = 12 * 25.4;
constexpr double DEGREE = 0.017453292519943295;
// The float nearest to 0.01, widened to double: about 0.0099999998. Writing and reading share it,
// so a percentage survives the round trip.
constexpr double PERCENT = static_cast<double>(0.01f);

const UnitEntry LENGTH_UNITS[] = {
    {"mm", 1, 3, false},     {"cm", 10, 4, false},     {"m", 1000, 4, false},
    {"mil", 0.0254, 2, false}, {"thou", 0.0254, 2, false}, {"in", 1, 4, false},
    {"inch", INCH, 4, false}, {"\"", INCH, 4, false},  {"feet", FOOT, 5, false},
    {"foot", FOOT, 5, false}, {"'", FOOT, 5, false},   {"", 0, 0, false}};
// Angles are stored in radians, so 90 degrees is read as about 1.5708.
const UnitEntry ANGLE_UNITS[] = {{"degrees", DEGREE, 2, false}, {"deg", DEGREE, 2, false},
                                 {"radians", 1, 3, false},      {"rad", 1, 3, false},
                                 {"", 0, 0, false}};
// Feeds are stored in mm/min: one inch per second is 25.4 * 60 = 1524, one metre per second 1000 *
// 60 = 60000.
const UnitEntry FEED_UNITS[] = {
    {"mm/min", 1, 3, false},    {"m/min", 1000, 4, false},     {"mm/sec", 60, 3, false},
    {"m/sec", 60000, 3, false}, {"ipm", INCH, 4, false},       {"inch/min", INCH, 4, false},
    {"inches/min", INCH, 4, false}, {"ips", 1524, 4, false}, {"inch/sec", 1524, 4, false},
    {"", 0, 0, false}};
const UnitEntry SPINDLE_UNITS[] = {{"rpm", 1, 2, false}, {"rps", 60, 2, false}, {"", 0, 0, false}};
const UnitEntry TIME_UNITS[] = {{"hr", 3600, 4, false}, {"hour", 3600, 4, false}, {"min", 60, 2, false},
                                {"s", 1, 1, false},     {"ms", 0.001, 1, false},  {"", 0, 0, false}};
const UnitEntry PERCENT_UNITS[] = {{"%", PERCENT, 2, false}, {"", 0, 0, false}};
// Pitch is stored in mm. The last column marks TPI as a reciprocal: 20 threads per inch is 25.4 /
// 20 = 1.27 mm.
const UnitEntry PITCH_UNITS[] = {{"mm", 1, 3, false}, {"in", INCH, 4, false}, {"TPI", INCH, 2, true},
                                 {"", 0, 0, false}};
// The unit here has an empty name, so a table's end is recognised by its zero factor and not by
// its name.
const UnitEntry PLAIN0_UNITS[] = {{"", 1, 0, false}, {"", 0, 0, false}};
const UnitEntry PLAIN1_UNITS[] = {{"", 1, 1, false}, {"", 0, 0, false}};
const UnitEntry PLAIN2_UNITS[] = {{"", 1, 2, false}, {"", 0, 0, false}};
const UnitEntry PLAIN3_UNITS[] = {{"", 1, 3, false}, {"", 0, 0, false}};
const UnitEntry PLAIN4_UNITS[] = {{"", 1, 4, false}, {"", 0, 0, false}};

// Indexed by quantity, so the order must match the UNIT_ constants. The tables point at the row
// arrays above and read them while being constructed, so those have to come first.
cUnitTrans g_tables[UNIT_QUANTITIES] = {
    cUnitTrans(LENGTH_UNITS),  cUnitTrans(ANGLE_UNITS),  cUnitTrans(FEED_UNITS),
    cUnitTrans(SPINDLE_UNITS), cUnitTrans(TIME_UNITS),   cUnitTrans(PERCENT_UNITS),
    cUnitTrans(PITCH_UNITS),   cUnitTrans(PLAIN0_UNITS), cUnitTrans(PLAIN1_UNITS),
    cUnitTrans(PLAIN2_UNITS),  cUnitTrans(PLAIN3_UNITS), cUnitTrans(PLAIN4_UNITS)};

bool IsBlank(wxUniChar c)
{
    // Control characters such as tabs count as blanks; a no-break space (160) does not.
    return c.GetValue() <= 32;
}

void SkipBlanks(const wxString& text, size_t& pos)
{
    while (pos < text.length() && IsBlank(text[pos]))
        ++pos;
}

wxChar LocaleDecimalPoint()
{
    const wxString point = wxLocale::GetInfo(wxLOCALE_DECIMAL_POINT, wxLOCALE_CAT_NUMBER);
    return point.empty() ? wxChar('.') : static_cast<wxChar>(point[0].GetValue());
}

} // namespace

cUnitTrans& GetUnitTrans(int quantity)
{
    // A negative quantity becomes a huge unsigned number, so one comparison catches both ends;
    // anything out of range gets the length table.
    const unsigned index = static_cast<unsigned>(quantity);
    return g_tables[index < static_cast<unsigned>(UNIT_QUANTITIES) ? index : static_cast<unsigned>(UNIT_LENGTH)];
}

void UpdateAllUnitNames()
{
    // Needed after a change of language: the tables are global and take their first names before
    // the program has started up.
    for (cUnitTrans& table : g_tables)
        table.UpdateNames();
}

cUnitTrans::cUnitTrans()
{
    names.owns = true;
}

cUnitTrans::cUnitTrans(const UnitEntry* rows) : entries(rows)
{
    decimalPoint = LocaleDecimalPoint();
    while (entries[count].factor != 0)
        ++count;
    // UpdateNames fills the list with strings made by new, and nothing else here deletes them.
    names.owns = true;
    UpdateNames();
}

void cUnitTrans::UpdateNames()
{
    // Emptied first, so that index i in names stays the same unit as row i in entries.
    names.Clear();
    for (int i = 0; i < count; ++i)
        names.Add(new wxString(wxGetTranslation(entries[i].name)));
}

bool cUnitTrans::SetUnit(int index)
{
    // Choosing the current unit again also returns false and redraws nothing.
    if (index < 0 || index >= count || index == current)
        return false;
    // Must be set before the walk, because the fields read the current unit as they redraw.
    current = index;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
         node = node->GetNext())
        RefreshControls(node->GetData());
    return true;
}

bool cUnitTrans::SetUnitByName(const wxString& name)
{
    for (int i = 0; i < count; ++i) {
        // Compares translated names, ignoring case. The result is false for the unit already in
        // use as well as for an unknown name.
        if (names.Get(i)->IsSameAs(name, false))
            return SetUnit(i);
    }
    return false;
}

wxString cUnitTrans::GetUnitName() const
{
    const wxString* name = names.Get(current);
    return name != nullptr ? *name : wxString();
}

void cUnitTrans::FillChoice(wxItemContainer* control) const
{
    // wxItemContainer is not itself a window, so the cast finds the window to freeze while the
    // list is rebuilt.
    auto* window = dynamic_cast<wxWindow*>(control);
    if (window != nullptr)
        window->Freeze();
    control->Clear();
    // Items are added in row order, so a selection index can be passed straight to SetUnit.
    for (int i = 0; i < count; ++i)
        control->Append(*names.Get(i));
    control->SetSelection(current);
    if (window != nullptr)
        window->Thaw();
}

double cUnitTrans::DisplayNumber(const UnitEntry& row, double value) const
{
    if (row.inverse)
        return value == 0 ? 0 : row.factor / value; // 0 stays 0 rather than infinity
    return value / row.factor;
}

wxString cUnitTrans::ToString(double value, bool showUnit) const
{
    const UnitEntry& row = entries[current];
    wxString text = FormatNumber(DisplayNumber(row, value), decimalPoint, row.decimals);
    if (showUnit)
        text << ' ' << GetUnitName();
    return text;
}

wxString cUnitTrans::ToStringWidth(double value, int& width, bool showUnit) const
{
    const UnitEntry& row = entries[current];
    int w = width;
    // The width passed in covers the part before the point; the point and decimals are added here.
    // Width 4 with 3 decimals gives a field of 8.
    if (row.decimals > 0)
        w += row.decimals + 1;
    const wxString format = "% " + wxString::Format("%i", w) + "." + wxString::Format("%i", row.decimals) + "f";
    wxString text = wxString::Format(format, DisplayNumber(row, value));
    // Reports the overflow to the caller: if the text needs 11 characters where 8 were planned, a
    // width of 4 becomes 7, which can be used for the next value.
    if (static_cast<int>(text.length()) > w)
        width += static_cast<int>(text.length()) - w;
    if (showUnit)
        text << ' ' << GetUnitName();
    // A unit with an empty name would otherwise leave its separating blank at the end.
    while (!text.empty() && text.Last() == ' ')
        text.RemoveLast();
    return text;
}

// Reads a number with an optional unit and returns it in the base unit. A leading "~" makes it
// relative to base: in the length table, "~5 cm" with base 20 gives 5 * 10 + 20 = 70. Empty text
// gives 0.
double cUnitTrans::FromString(const wxString& text, double base) const
{
    size_t pos = 0;
    SkipBlanks(text, pos);
    if (pos >= text.length())
        return 0;
    bool relative = false;
    if (text[pos] == '~') {
        relative = true;
        ++pos;
    }
    SkipBlanks(text, pos);
    double number = 0;
    if (!ParseNumber(text, pos, decimalPoint, number))
        return relative ? base : 0; // nothing readable: no change to a relative entry
    SkipBlanks(text, pos);
    size_t end = pos;
    while (end < text.length() && !IsBlank(text[end]))
        ++end;
    const wxString token = text.Mid(pos, end - pos);

    // Without a known unit name the number is taken to be in the current unit. A name typed by the
    // user applies to this one entry and does not switch the table.
    int row = current;
    for (int i = 0; i < count; ++i) {
        if (names.Get(i)->IsSameAs(token, false)) {
            row = i;
            break;
        }
    }
    const UnitEntry& unit = entries[row];
    double value;
    if (unit.inverse)
        value = number == 0 ? 0 : unit.factor / number; // 0 threads per inch reads as 0
    else
        value = unit.factor * number;
    if (relative)
        value += base;
    // Overflowing input such as "1e999" ends here, so no infinity or NaN reaches the caller.
    if (!std::isfinite(value))
        return relative ? base : 0;
    return value;
}

void cUnitTrans::RefreshControls(wxWindow* parent)
{
    for (wxWindowList::compatibility_iterator node = parent->GetChildren().GetFirst(); node;
         node = node->GetNext()) {
        wxWindow* child = node->GetData();
        // Fields with another kind of validator, or none, give null here and are passed over, but
        // their children are still visited.
        auto* validator = dynamic_cast<wxNumValidator*>(child->GetValidator());
        if (validator != nullptr && validator->GetUnitTable() == this)
            validator->TransferToWindow();
        RefreshControls(child);
    }
}

wxString FormatFixed(double value, int decimals)
{
    // FromCDouble writes a point in every locale, which is then replaced. Unlike FormatNumber this
    // keeps trailing zeros: 2.5 with 3 decimals stays "2.500".
    wxString text = wxString::FromCDouble(value, decimals);
    text.Replace(".", wxString(GetUnitTrans(UNIT_LENGTH).GetDecimalPoint()));
    return text;
}

wxString FormatNumber(double value, wxChar decimalPoint, int decimals)
{
    constexpr int PLAIN_WHOLE_DIGITS = 12;
    const bool negative = std::signbit(value);
    double magnitude = std::fabs(value);
    // Infinity and NaN are written as zero.
    if (!std::isfinite(magnitude))
        magnitude = 0;
    if (decimals < 0)
        decimals = 0;

    // Fixed-point digits of the magnitude, split into digits and point position.
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, magnitude);
    // The call above only measured the text; one more byte holds the terminator.
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, magnitude);
    std::string fixed(buffer.data());
    const size_t point = fixed.find('.');
    std::string whole = point == std::string::npos ? fixed : fixed.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : fixed.substr(point + 1);
    std::string digits = whole + fraction;
    int pointPos = static_cast<int>(whole.length());
    size_t lead = 0;
    // Each zero dropped moves the point one place left. 0.05 with 3 decimals has the digits "0050"
    // and the point at 1; this leaves "50" and the point at -1.
    while (lead < digits.length() && digits[lead] == '0') {
        ++lead;
        --pointPos;
    }
    digits = digits.substr(lead);
    // Zero has lost all its digits by now and gets one back.
    if (digits.empty()) {
        digits = "0";
        pointPos = 1;
    }

    wxString text = negative ? "-" : "";
    int exponent = 0;
    // Plain up to twelve whole digits: speeds, positions and sizes are
    // read and typed by people.
    if (pointPos > PLAIN_WHOLE_DIGITS || (pointPos < -4 && decimals >= 15)) {
        // Leaves one digit before the point: 1500000000000 has 13 whole digits and becomes
        // "1.5e12". Very small numbers take this form only when at least 15 decimals are asked
        // for.
        exponent = pointPos - 1;
        pointPos = 1;
    }
    size_t next = 0;
    if (pointPos > 0) {
        while (next < digits.length() && pointPos > 0) {
            text << digits[next++];
            --pointPos;
        }
    } else {
        text << '0';
    }
    text << decimalPoint;
    // A negative position is the number of zeros between the point and the first digit: -1 turns
    // "50" into "0.050", trimmed below to "0.05".
    for (int i = pointPos; i < 0; ++i)
        text << '0';
    text << wxString(digits.substr(next));
    // The point was added even for whole numbers because it stops this trimming: 100 is "100."
    // here and keeps its zeros. The point itself goes next.
    while (text.Last() == '0')
        text.RemoveLast();
    if (text.Last() == decimalPoint)
        text.RemoveLast();
    // Appended after the trimming, which would otherwise cut the zeros of an exponent such as e20.
    if (exponent != 0)
        text << wxString::Format("e%i", exponent);
    return text;
}

namespace {

// Skips blanks and reads an optional sign; false at the end of the text.
bool StartNumber(const wxString& text, size_t& pos, bool& negative)
{
    SkipBlanks(text, pos);
    if (pos >= text.length())
        return false;
    negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    return true;
}

} // namespace

bool ParseInt(const wxString& text, size_t& pos, int& number)
{
    bool negative = false;
    if (!StartNumber(text, pos, negative))
        return false;
    long long value = 0;
    // Further digits are still consumed once the value is capped, so pos ends after the whole
    // number. The value stays below 1000000000 and fits an int. Text without digits gives 0 and
    // true.
    while (pos < text.length() && text[pos] >= '0' && text[pos] <= '9') {
        if (value < 100000000)
            value = value * 10 + (text[pos].GetValue() - '0'); // beyond this every power is 0 or inf
        ++pos;
    }
    number = static_cast<int>(negative ? -value : value);
    return true;
}

bool ParseNumber(const wxString& text, size_t& pos, wxChar decimalPoint, double& number)
{
    bool negative = false;
    if (!StartNumber(text, pos, negative))
        return false;
    double whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    while (pos < text.length()) {
        const wxUniChar c = text[pos];
        // The locale's separator or a point, whichever the user typed; never
        // one that groups thousands, and never a second one.
        if (c == decimalPoint || c == '.') {
            if (inFraction)
                break;
            inFraction = true;
            fractionDigits = 0;
        } else if (c >= '0' && c <= '9') {
            const int digit = static_cast<int>(c.GetValue() - '0');
            if (inFraction) {
                // The fraction is gathered as a whole number and scaled once at the end: "12.75"
                // gives 12 and 75 with two digits, so 12 + 75 * 0.01.
                fraction = fraction * 10 + digit;
                ++fractionDigits;
            } else {
                whole = whole * 10 + digit;
            }
        } else {
            break;
        }
        ++pos;
    }
    double value = whole + fraction * IntPower(10, -fractionDigits);
    if (negative)
        value = -value;
    if (pos < text.length() && (text[pos] == 'e' || text[pos] == 'E')) {
        // Works on a copy of the position, so pos stays at the "e" when nothing follows it. In
        // that case the whole number is refused and the caller's variable is left unchanged.
        size_t after = pos + 1;
        int exponent = 0;
        if (!ParseInt(text, after, exponent))
            return false;
        value *= IntPower(10, exponent);
        pos = after;
    }
    number = value;
    return true;
}

double IntPower(double x, int n)
{
    // Widened before negating, because the smallest int has no positive counterpart in int.
    unsigned long long m = n < 0 ? -static_cast<long long>(n) : n;
    double result = 1;
    // Squares x for each bit of the exponent and multiplies in those that are set. For 10 to the
    // -3, m is 3: the result goes 10, then 10 * 100 = 1000, and its reciprocal 0.001 is returned.
    while (m != 0) {
        if (m & 1)
            result *= x;
        x *= x;
        m >>= 1;
    }
    return n < 0 ? 1 / result : result;
}
