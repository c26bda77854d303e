/*
 * Checks the global unit tables in three ways: the rows they hold, the numbers FromString reads
 * out of typed text, and the text ToString writes back. Readings and writings both depend on a
 * table's current unit and decimal point, so tests that change these hold a TableState for as long
 * as they need them. Lists of readings go through ExpectReadings, which uses whatever unit that
 * guard has set. The free helpers FormatNumber, IntPower, ParseInt and ParseNumber are called
 * directly, without a table.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "units/UnitTrans.h"

namespace {

// Runs a test body with a table's current unit (and decimal point) set, and
// puts them back afterwards: the tables are global.
class TableState
{
public:
    // The old unit and point are read in the initialiser list, before the body changes either.
    // Asking for the unit that is already current makes SetUnit return false, which does no harm
    // here.
    TableState(int quantity, int unit, wxChar point = '.')
        : table(GetUnitTrans(quantity)), savedUnit(table.GetUnit()), savedPoint(table.GetDecimalPoint())
    {
        table.SetUnit(unit);
        table.SetDecimalPoint(point);
    }
    // Runs on each way out of the test, also when an ASSERT returns early, so the next test finds
    // the table as it was.
    ~TableState()
    {
        table.SetUnit(savedUnit);
        table.SetDecimalPoint(savedPoint);
    }
    // Must stay declared ahead of the saved values: members are initialised in declaration order,
    // and both values are read through this reference.
    cUnitTrans& table;

private:
    int savedUnit;
    wxChar savedPoint;
};

// The base counts only for texts that begin with "~"; "mm" with base 7 still reads as 0.
struct ReadCase
{
    const char* text;
    double base;
    double expected;
};

// Text without a unit is read in the table's current unit, so the caller sets that first. A
// mismatch names its text and the remaining cases still run.
void ExpectReadings(const cUnitTrans& table, std::initializer_list<ReadCase> cases)
{
    for (const ReadCase& c : cases)
        EXPECT_DOUBLE_EQ(table.FromString(wxString::FromUTF8(c.text), c.base), c.expected) << "'" << c.text << "'";
}

} // namespace

TEST(UnitTables, RowsFactorsAndDecimals)
{
    const cUnitTrans& length = GetUnitTrans(UNIT_LENGTH);
    ASSERT_EQ(length.GetCount(), 11);
    // Factors are compared exactly, down to the last bit: 304.79999999999995 would not pass as
    // 304.8.
    EXPECT_EQ(length.GetEntry(5).factor, 1.0);       // "in" is the machine's own unit
    EXPECT_EQ(length.GetEntry(6).factor, 25.4);      // "inch" converts
    EXPECT_EQ(length.GetEntry(8).factor, 304.79999999999995);
    EXPECT_EQ(length.GetEntry(3).factor, 0.0254);
    EXPECT_EQ(GetUnitTrans(UNIT_ANGLE).GetEntry(0).factor, 0.017453292519943295);
    EXPECT_EQ(GetUnitTrans(UNIT_PERCENT).GetEntry(0).factor, 0.009999999776482582);
    EXPECT_EQ(GetUnitTrans(UNIT_FEED).GetEntry(7).factor, 1524.0);
    EXPECT_EQ(GetUnitTrans(UNIT_FEED).GetCount(), 9);
    EXPECT_EQ(GetUnitTrans(UNIT_TIME).GetCount(), 5);
    const cUnitTrans& pitch = GetUnitTrans(UNIT_PITCH);
    EXPECT_TRUE(pitch.GetEntry(2).inverse);
    EXPECT_EQ(pitch.GetEntry(1).factor, 25.4);
    // Relies on the plain constants being consecutive: the offset from UNIT_PLAIN0, 0 to 4, is
    // also the number of decimals.
    for (int q = UNIT_PLAIN0; q <= UNIT_PLAIN4; ++q) {
        EXPECT_EQ(GetUnitTrans(q).GetCount(), 1);
        EXPECT_EQ(GetUnitTrans(q).GetEntry(0).decimals, q - UNIT_PLAIN0);
    }
}

// Addresses are compared, so a bad index must give the length table itself, not a copy. Index 11
// is still a table of its own, whereas unit 11 is one past the end of the 11 length rows.
TEST(UnitTables, BadIndexesGiveTheLengthTable)
{
    EXPECT_EQ(&GetUnitTrans(12), &GetUnitTrans(UNIT_LENGTH));
    EXPECT_EQ(&GetUnitTrans(-1), &GetUnitTrans(UNIT_LENGTH));
    EXPECT_NE(&GetUnitTrans(11), &GetUnitTrans(UNIT_LENGTH));
    cUnitTrans& length = GetUnitTrans(UNIT_LENGTH);
    const int before = length.GetUnit();
    EXPECT_FALSE(length.SetUnit(-1));
    EXPECT_FALSE(length.SetUnit(11));
    EXPECT_FALSE(length.SetUnit(before)); // already current
    EXPECT_EQ(length.GetUnit(), before);
}

// A name that is not found leaves the unit where the last successful call put it, here row 4.
TEST(UnitTables, SetUnitByNameIgnoresCase)
{
    TableState state(UNIT_FEED, 0);
    EXPECT_TRUE(state.table.SetUnitByName("IPM"));
    EXPECT_EQ(state.table.GetUnitName(), "ipm");
    EXPECT_FALSE(state.table.SetUnitByName("furlongs"));
    EXPECT_EQ(state.table.GetUnit(), 4);
}

// An unknown unit name falls back to the current unit, so "-4 furlongs" is -4. In "5 m m" the
// first name decides, giving 5000. "1 in" stays 1 because that row has factor 1, while "inch"
// multiplies by 25.4.
TEST(UnitTables, LengthReadingsInMillimetres)
{
    TableState state(UNIT_LENGTH, 0);
    ExpectReadings(state.table, {
                                    {"12.5", 0, 12.5},
                                    {"1 inch", 0, 25.4},
                                    {"1 \"", 0, 25.4},
                                    {"1 in", 0, 1},
                                    {"2 cm", 0, 20},
                                    {"10 thou", 0, 0.254},
                                    {"3 IN", 0, 3},
                                    {"1.5e2", 0, 150},
                                    {"5 m m", 0, 5000},
                                    {"12.5mm", 0, 12.5},
                                    {"3e-2 m", 0, 30},
                                    {"1.2.3", 0, 1.2}, // a second separator ends the number
                                    {"mm", 7, 0},
                                    {"", 7, 0},
                                    {"   ", 7, 0},
                                    {"-4 furlongs", 0, -4},
                                });
}

// Only the typed part is converted, the base being in millimetres already: "~ 1 cm" on 1 gives 10
// + 1 = 11.
TEST(UnitTables, RelativeEntriesAddToTheBase)
{
    TableState state(UNIT_LENGTH, 0);
    ExpectReadings(state.table, {
                                    {"~5", 10, 15},
                                    {"~-2 mm", 10, 8},
                                    {" ~5", 10, 15},
                                    {"~ 1 cm", 1, 11},
                                });
}

// An unreadable number counts as 0 and the base is added only after "~", so "1e" on 10 gives 0 but
// "~1e" gives 10.
TEST(UnitTables, UnreadableTextGivesAFiniteValue)
{
    TableState state(UNIT_LENGTH, 0);
    ExpectReadings(state.table, {
                                    {"~", 10, 10},   // a relative entry still to be typed: no change
                                    {"~ ", 10, 10},
                                    {"1e", 10, 0},   // an exponent mark with nothing after it
                                    {"~1e", 10, 10},
                                    {"1e999", 10, 0}, // beyond the range of a double
                                    {"~1e400", 3, 3},
                                });
    // Row 2 is inverse, so a plain division would turn 0 into infinity; both directions must give
    // 0 instead.
    TableState pitch(UNIT_PITCH, 2);
    ExpectReadings(pitch.table, {{"0 TPI", 0, 0}, {"0", 0, 0}});
    EXPECT_EQ(pitch.table.ToString(0, true), "0 TPI");
}

TEST(UnitTables, InchModeChangesOnlyTheLabel)
{
    TableState state(UNIT_LENGTH, 5);
    EXPECT_EQ(state.table.ToString(1.25, true), "1.25 in");
    EXPECT_DOUBLE_EQ(state.table.FromString("1 inch", 0), 25.4);
    EXPECT_DOUBLE_EQ(state.table.FromString("2", 0), 2);
}

// The inverse unit divides both ways: 25.4 / 16 = 1.5875 when reading, 25.4 / 1.5875 = 16 when
// writing.
TEST(UnitTables, ThreadsPerInchBothWays)
{
    TableState state(UNIT_PITCH, 0);
    EXPECT_DOUBLE_EQ(state.table.FromString("16 TPI", 0), 25.4 / 16);
    state.table.SetUnit(2);
    EXPECT_EQ(state.table.ToString(1.5875, true), "16 TPI");
}

// The reading is compared exactly: 50 times the factor 0.009999999776482582 is just under 0.5, and
// a factor of 0.01 would fail here.
TEST(UnitTables, PercentUsesTheSinglePrecisionFactor)
{
    TableState state(UNIT_PERCENT, 0);
    EXPECT_EQ(state.table.ToString(0.5, true), "50 %");
    EXPECT_EQ(state.table.FromString("50", 0), 0.4999999888241291);
}

TEST(UnitTables, FormattingAndExponentForm)
{
    // Trailing zeros are dropped, a negative value that rounds to zero keeps its sign, and the tie
    // -12.25 goes to the even digit, -12.2. Plain digits last up to 999999999999; 1e12 is the
    // first case with an exponent.
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {12.5, 3, "12.5"},      {0.05, 3, "0.05"},          {250, 0, "250"},
        // What a person reads or types (a speed, a position) is a plain
        // number; only values no machine has take an exponent.
        {1234567, 3, "1234567"}, {100000, 3, "100000"},   {99999.9996, 3, "100000"},
        {0.0004, 3, "0"},       {-0.0004, 3, "-0"},         {-12.25, 1, "-12.2"},
        {99999, 0, "99999"},    {123456.789, 3, "123456.789"}, {0.5, 4, "0.5"},
        {999999999999.0, 0, "999999999999"}, {1e12, 0, "1e12"}, {1.5e14, 0, "1.5e14"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumber(c.value, '.', c.decimals), c.text) << c.value;
    TableState state(UNIT_LENGTH, 0);
    EXPECT_EQ(state.table.ToString(123456.789, true), "123456.789 mm");
    EXPECT_DOUBLE_EQ(state.table.FromString("1.23456789e5 mm", 0), 123456.789);
    EXPECT_DOUBLE_EQ(state.table.FromString("1e5", 0), 100000);
}

TEST(UnitTables, NamelessUnitEndsInABlank)
{
    EXPECT_EQ(GetUnitTrans(UNIT_PLAIN0).ToString(2000, true), "2000 ");
    EXPECT_EQ(GetUnitTrans(UNIT_PLAIN3).ToString(500, false), "500");
}

TEST(UnitTables, CommaLocale)
{
    TableState state(UNIT_LENGTH, 0, ',');
    EXPECT_DOUBLE_EQ(state.table.FromString("1,5", 0), 1.5);
    EXPECT_DOUBLE_EQ(state.table.FromString("1.5", 0), 1.5) << "the point is taken as well";
    EXPECT_DOUBLE_EQ(state.table.FromString("1.500", 0), 1.5) << "never a thousands separator";
    EXPECT_DOUBLE_EQ(state.table.FromString("1,2,3", 0), 1.2);
    EXPECT_EQ(state.table.ToString(2.25, true), "2,25 mm");
}

TEST(UnitTables, FixedWidthLayout)
{
    TableState state(UNIT_LENGTH, 0);
    // Passed by reference, it counts the places before the decimal point. 12.5 fits in 4, but
    // 123456.5 needs six digits and the sign's place, so it comes back as 7.
    int width = 4;
    EXPECT_EQ(state.table.ToStringWidth(12.5, width, true), "  12.500 mm");
    EXPECT_EQ(width, 4);
    // The blank flag keeps a place for the sign, so the text is 11 wide.
    EXPECT_EQ(state.table.ToStringWidth(123456.5, width, false), " 123456.500");
    EXPECT_EQ(width, 7);
}

TEST(UnitTables, IntPowerAndParsers)
{
    EXPECT_DOUBLE_EQ(IntPower(10, 3), 1000);
    EXPECT_DOUBLE_EQ(IntPower(10, -2), 0.01);
    EXPECT_DOUBLE_EQ(IntPower(2, 0), 1);
    // The parsers start at pos and move it to the first character they did not use: two blanks and
    // "-42" end at 5, on the "x". It is set back to 0 before each new text.
    size_t pos = 0;
    int n = 0;
    EXPECT_TRUE(ParseInt("  -42x", pos, n));
    EXPECT_EQ(n, -42);
    EXPECT_EQ(pos, 5u);
    pos = 0;
    EXPECT_FALSE(ParseInt("   ", pos, n));
    double d = 0;
    pos = 0;
    EXPECT_TRUE(ParseNumber("+7.25e1 mm", pos, '.', d));
    EXPECT_DOUBLE_EQ(d, 72.5);
    EXPECT_EQ(pos, 7u);
}

