// What the GRBL link reads from a controller and the lines it writes.
#include <string>

#include <gtest/gtest.h>

#include "machine/grbl/GrblReplies.h"

// Each row goes through ParseGrblLine and its kind, code and text are compared. A known prefix
// without a readable number, such as "error:" or "$110=fast", must come back as Other and not as
// its kind with code 0.
TEST(GrblReplies, LinesAreSortedByWhatTheControllerMeans)
{
    struct Case
    {
        const char* line;
        GrblLineKind kind;
        // The number after "error:", "ALARM:" or "$"; rows whose kind carries none expect 0.
        int code;
        // Filled for banners, cut before the bracketed help hint, and for messages, stripped of
        // "[MSG:" and the closing bracket.
        const char* text;
    } cases[] = {
        {"ok\r", GrblLineKind::Ok, 0, ""},
        {"error:22", GrblLineKind::Error, 22, ""},
        {"ALARM:3", GrblLineKind::Alarm, 3, ""},
        {"Grbl 1.1h ['$' for help]", GrblLineKind::Banner, 0, "Grbl 1.1h"},
        {"GrblHAL 1.1f ['$' or '$HELP' for help]", GrblLineKind::Banner, 0, "GrblHAL 1.1f"},
        {"[MSG:'$H'|'$X' to unlock]", GrblLineKind::Message, 0, "'$H'|'$X' to unlock"},
        {"$120=500.000", GrblLineKind::Setting, 120, ""},
        {"<Idle|MPos:0.000,0.000,0.000>", GrblLineKind::Status, 0, ""},
        {"error:", GrblLineKind::Other, 0, ""},
        {"ALARM:x", GrblLineKind::Other, 0, ""},
        {"$110=fast", GrblLineKind::Other, 0, ""},
        {"Grbl", GrblLineKind::Other, 0, ""},
    };
    for (const Case& c : cases) {
        const GrblLine line = ParseGrblLine(c.line);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.code, c.code) << c.line;
        EXPECT_EQ(line.text, c.text) << c.line;
    }
    // A setting line carries two numbers: 120 is checked as the code in the table, 500 here as the
    // value.
    EXPECT_DOUBLE_EQ(ParseGrblLine("$120=500.000").value, 500.0);
}

TEST(GrblReplies, StatusReportsGiveStatePositionBufferAndFeedOrAreRefused)
{
    GrblStatus status;
    ASSERT_TRUE(ParseGrblStatus("<Jog|MPos:10.500,-2.250,0.000|Bf:14,99|FS:600,0|Ov:100,100,100>", status));
    EXPECT_EQ(status.state, "Jog");
    EXPECT_TRUE(status.hasMachine);
    EXPECT_FALSE(status.hasWork);
    EXPECT_DOUBLE_EQ(status.machine[0], 10.5);
    EXPECT_DOUBLE_EQ(status.machine[1], -2.25);
    // Bf gives free planner blocks first, then free receive bytes, so swapping the two would show
    // here as 99 and 14.
    EXPECT_EQ(status.blocksFree, 14);
    EXPECT_EQ(status.bytesFree, 99);
    EXPECT_DOUBLE_EQ(status.feed, 600);

    // The substate after the colon is dropped: "Hold:0" reads as "Hold".
    ASSERT_TRUE(ParseGrblStatus("<Hold:0|WPos:1.000,2.000,3.000|WCO:5.000,6.000,7.000|FS:0,0>", status));
    EXPECT_EQ(status.state, "Hold");
    EXPECT_TRUE(status.hasWork);
    EXPECT_TRUE(status.hasOffset);
    EXPECT_DOUBLE_EQ(status.offset[2], 7.0);

    // grblHAL and FluidNC write more axes and fields; they are read too.
    ASSERT_TRUE(ParseGrblStatus("<Idle|MPos:1.000,2.000,3.000,4.000|Bf:100,1023|FS:0,0|Pn:XYZ>", status));
    // The fourth axis must not shift the first three: index 2 is still Z.
    EXPECT_DOUBLE_EQ(status.machine[2], 3.0);

    // Each line spoils a readable report in one way. 1e999 overflows a double, and a Bf with one
    // number refuses the whole report even though its position is good.
    const char* refused[] = {
        "<Idle>",                           // no position
        "<Dance|MPos:0,0,0>",               // no such state
        "<Idle|MPos:0,0>",                  // two axes
        "<Idle|MPos:1e999,0,0>",            // not a number a machine has
        "<Idle|MPos:a,b,c>",
        "<Idle|MPos:0,0,0|Bf:15>",
        "Idle|MPos:0,0,0",
        "",
    };
    for (const char* line : refused)
        EXPECT_FALSE(ParseGrblStatus(line, status)) << line;
}

TEST(GrblReplies, OptionsGiveThePlannerAndReceiveBufferSizes)
{
    int blocks = 0, bytes = 0;
    ASSERT_TRUE(ParseGrblOptions("[OPT:V,15,128]", blocks, bytes));
    EXPECT_EQ(blocks, 15);
    EXPECT_EQ(bytes, 128);
    // Fields after the two sizes are passed over.
    ASSERT_TRUE(ParseGrblOptions("[OPT:VNMSL,100,1024,3,0]", blocks, bytes));
    EXPECT_EQ(blocks, 100);
    EXPECT_EQ(bytes, 1024);
    EXPECT_FALSE(ParseGrblOptions("[OPT:V]", blocks, bytes));
    // A planner of zero blocks is refused although the byte count is valid.
    EXPECT_FALSE(ParseGrblOptions("[OPT:V,0,128]", blocks, bytes));
    EXPECT_FALSE(ParseGrblOptions("[VER:1.1h.20190825:]", blocks, bytes));
}

TEST(GrblReplies, JogsAndMovesAreWrittenWithAPointInTheirUnitsAndMachineCoordinates)
{
    // The zero Z travel leaves no Z word in the lines below.
    const double delta[3] = {1.5, -0.25, 0};
    EXPECT_EQ(GrblJogLine(delta, 600, false), "$J=G91 G21 X1.5000 Y-0.2500 F600.0000\n");
    // The flag only swaps G21 for G20; 1.5 stays 1.5, so the caller must already pass inches.
    EXPECT_EQ(GrblJogLine(delta, 20, true), "$J=G91 G20 X1.5000 Y-0.2500 F20.0000\n");
    const double target[3] = {10, 20, 30};
    // Z is not given, so its 30 must not reach the line.
    const bool given[3] = {true, true, false};
    EXPECT_EQ(GrblMachineMoveLine(target, given, 1200, false), "$J=G53 G90 G21 X10.0000 Y20.0000 F1200.0000\n");
}

TEST(GrblReplies, EveryErrorAndAlarmSaysWhatItMeans)
{
    EXPECT_NE(GrblErrorMeaning(9).find("alarm"), std::string::npos);
    EXPECT_NE(GrblAlarmMeaning(3).find("home again"), std::string::npos);
    // An unknown code still yields a text, with the number in it for the user to look up.
    EXPECT_NE(GrblErrorMeaning(999).find("999"), std::string::npos);
    EXPECT_NE(GrblAlarmMeaning(99).find("99"), std::string::npos);
}
