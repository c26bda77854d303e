// The USBCNC link as the program uses it: its messages when the library is
// missing, and its connection through the stand-in library.
#include <gtest/gtest.h>

#include "machine/usbcnc/USBCNCMachine.h"
#include "tests/machine/USBCNCStandIn.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QueuedLog.h"

TEST(USBCNCMachine, WithoutAnInstallationItSaysSoAndStaysUnavailable)
{
    LogCapture log;
    EmptyRegistry registry;
    DrainLogQueue();
    USBCNCMachine link(registry, "");
    EXPECT_EQ(DrainLogQueue(), (std::vector<wxString>{"Unable to find uninstall key", "Unable to find USBCNC"}));
    link.Notify();
    link.Notify();
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
    EXPECT_FALSE(link.SetVelocity(Coord3D(1, 0, 0)));
    EXPECT_FALSE(link.MoveTo(Coord3D(1, 0, AXIS_UNSET), 10));
    EXPECT_EQ(link.GetPosition(), Coord3D());
}

TEST(USBCNCMachine, AnIncompleteLibraryNeverConnectsAndSaysNothingMore)
{
    StandInHooks hooks("standin-incomplete");
    LogCapture log;
    EmptyRegistry registry;
    DrainLogQueue();
    {
        USBCNCMachine link(registry, StandInFolder("standin-incomplete"));
        for (int i = 0; i < 5; ++i)
            link.Notify();
        EXPECT_FALSE(link.IsLinkOpen());
    }
    EXPECT_EQ(log.Messages(), (std::vector<wxString>{"Not connected to machine"}));
    EXPECT_TRUE(DrainLogQueue().empty());
    EXPECT_EQ(hooks.CallLog(), "");
}

TEST(USBCNCMachine, ConnectsOnATickAndFollowsTheServer)
{
    StandInHooks hooks;
    LogCapture log;
    EmptyRegistry registry;
    USBCNCMachine link(registry, StandInFolder("standin"));
    link.Notify(); // reports the state, then connects
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
    link.Notify();
    EXPECT_EQ(log.Count("Connected to machine"), 1);
    EXPECT_TRUE(link.IsConnected());
    hooks.setPosition(5, 6, 7);
    EXPECT_EQ(link.GetPosition(), Coord3D(5, 6, 7));
    link.SetDelay(2); // the sampler now reads the position a thousand times a second
    ASSERT_TRUE(link.SetVelocity(Coord3D(600, 0, 0)));
    EXPECT_TRUE(link.IsMoving());
    EXPECT_TRUE(link.SetVelocity(Coord3D(0, 0, 0)));
    // A server that stops: commands are refused, the report stays connected.
    hooks.setState(0);
    link.Notify();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(log.Count("Not connected to machine"), 1);
    EXPECT_EQ(hooks.overlaps(), 0);
}
