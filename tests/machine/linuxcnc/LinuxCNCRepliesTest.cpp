/*
 * Checks how replies from LinuxCNC's text server are read. ReplySplitter cuts the incoming stream
 * into lines, appends them to the caller's list and keeps an unfinished line for the next Feed, so
 * one splitter has to serve the whole stream. The Read functions then each take a single line and
 * the name asked for, and match that name in either case.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/linuxcnc/LinuxCNCReplies.h"

TEST(LinuxCNCReplies, TheStreamSplitsOnAnyRunOfCarriageReturnsAndLineFeeds)
{
    ReplySplitter splitter;
    std::vector<std::string> lines;
    const std::string stream = "HELLO ACK EMCNETSVR 1.1\r\nSET VERBOSE ACK\n\rSET ECHO ACK\n\rABS_ACT_POS 1.5";
    // Byte by byte, as a slow network may deliver it.
    for (char c : stream)
        splitter.Feed(&c, 1, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"HELLO ACK EMCNETSVR 1.1", "SET VERBOSE ACK", "SET ECHO ACK"}));
    // The last line has no ending yet, so its 15 characters are held back.
    EXPECT_EQ(splitter.Pending(), 15u);
    splitter.Feed("\r\n\r\n\n", 5, lines);
    EXPECT_EQ(lines.back(), "ABS_ACT_POS 1.5");
    // Five line-end characters in a row finish one line and add no empty ones.
    EXPECT_EQ(lines.size(), 4u);

    // An endless line is dropped, and what follows it is read.
    lines.clear();
    const std::string endless(ReplySplitter::MAX_LINE + 10, 'x');
    splitter.Feed(endless.data(), endless.size(), lines);
    splitter.Feed("\r\nMODE MANUAL\r\n", 15, lines);
    EXPECT_EQ(lines, std::vector<std::string>{"MODE MANUAL"});
}

TEST(LinuxCNCReplies, GetAnswersAndSetReplies)
{
    std::vector<double> v;
    EXPECT_TRUE(ReadGetNumbers("ABS_ACT_POS 14.876520 -0.5 0.000000 0 0 0", "abs_act_pos", v));
    EXPECT_EQ(v, (std::vector<double>{14.87652, -0.5, 0, 0, 0, 0}));
    EXPECT_TRUE(ReadGetNumbers("ABS_ACT_POS 0 2.5", "abs_act_pos", v)); // the argument repeated
    EXPECT_EQ(v.back(), 2.5);
    // A single bad field refuses the whole line; 1e999 is too large for a double.
    const char* refused[] = {"ABS_CMD_POS 1 2 3", "ABS_ACT_POS", "ABS_ACT_POS 1 x 3", "ABS_ACT_POS nan 1 2",
                             "ABS_ACT_POS 1e999 0 0", "ABS_ACT_POS 1,5 0 0", "GET ABS_ACT_POS NAK"};
    for (const char* line : refused)
        EXPECT_FALSE(ReadGetNumbers(line, "abs_act_pos", v)) << line;

    EXPECT_EQ(ReadGetWord("PROGRAM_STATUS IDLE", "program_status"), "IDLE");
    // The last word is the answer, returned in capitals.
    EXPECT_EQ(ReadGetWord("joint_homed 0 yes", "JOINT_HOMED"), "YES");
    EXPECT_EQ(ReadGetWord("MODE MANUAL", "program_status"), "");
    EXPECT_EQ(ReadGetWord("PROGRAM_STATUS", "program_status"), "");

    EXPECT_EQ(ReadGetText("ERROR Linear move on line 0 would exceed Y's negative limit", "error"),
              "Linear move on line 0 would exceed Y's negative limit");
    EXPECT_EQ(ReadGetText("ERROR", "error"), "");

    EXPECT_EQ(ReadSetReply("SET JOG ACK", "jog"), 1);
    EXPECT_EQ(ReadSetReply("SET JOG NAK", "jog"), 0);
    // Names must match as a whole: JOG_STOP is no answer to jog. -1 means the line is not a reply
    // to this command, while 0 is a refusal.
    EXPECT_EQ(ReadSetReply("SET JOG_STOP ACK", "jog"), -1);
    EXPECT_EQ(ReadSetReply("set jog X 600", "jog"), -1); // an echo
    EXPECT_EQ(ReadSetReply("SET JOG", "jog"), -1);
}
