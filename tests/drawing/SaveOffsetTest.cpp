#include <cmath>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include "drawing/SaveOffsetChoice.h"
#include "units/UnitTrans.h"

TEST(SaveOffset, TheTypedDistanceIsRememberedAndAppliedOnlyWhileChosen)
{
    GetUnitTrans(UNIT_LENGTH).SetUnit(0);
    struct Case
    {
        bool on;
        const char* typed;
        bool readable;
        double stored; // what the store holds afterwards
        double chosen; // what the next save grows by
    };
    const Case cases[] = {
        {true, "0.5", true, 0.5, 0.5},
        {true, "0.5 inch", true, 12.7, 12.7},
        {true, "-1 mm", true, -1, -1},
        {false, "2", true, 2, 0},           // remembered, not applied
        {true, "abc", false, 2, 2},         // unreadable: the last distance stays
        {true, "", false, 2, 2},
        {true, "5000", false, 2, 2},        // beyond any part
    };
    wxStringInputStream nothing(wxEmptyString);
    wxFileConfig config(nothing);
    for (const Case& c : cases) {
        EXPECT_EQ(StoreSaveOffset(config, c.on, c.typed), c.readable) << c.typed;
        EXPECT_NEAR(config.ReadDouble(SAVE_OFFSET_KEY, NAN), c.stored, 1e-9) << c.typed;
        EXPECT_NEAR(ChosenSaveOffset(config), c.chosen, 1e-9) << c.typed;
    }
    // A distance out of range in the file applies nothing.
    config.Write(SAVE_OFFSET_KEY, 1e9);
    EXPECT_EQ(ChosenSaveOffset(config), 0.0);
}
