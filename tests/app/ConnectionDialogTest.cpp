// Machine, Connection...: each link's settings edited and stored, passwords
// hidden, and "Test connection" saying what answered or why nothing did.
#include <string>

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/textctrl.h>

#include "app/ConnectionDialog.h"
#include "tests/support/GuiTestSupport.h"
#include "tools/grbl-standin/GrblStandIn.h"

TEST(ConnectionDialog, StoresEveryLinksSettingsAndHidesThePasswords)
{
    ConnectionSettings settings;
    settings.grblPort = "/dev/ttyACM0";
    settings.grblBaud = 230400;
    settings.linuxcncHost = "mill.local";
    settings.linuxcncPort = 5007;
    settings.linuxcncConnectPassword = "EMC";
    settings.linuxcncEnablePassword = "EMCTOO";
    settings.edingFolder = "/opt/cnc";
    ConnectionDialog dialog(nullptr, settings, nullptr);
    // An untouched dialog must give back exactly what it was given, across the fields of all three
    // links.
    EXPECT_TRUE(dialog.GetSettings() == settings);
    EXPECT_TRUE(dialog.GetConnectPasswordField()->HasFlag(wxTE_PASSWORD));

    // An empty stream gives a configuration held in memory, so the round trip leaves the program's
    // own settings alone.
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig stored(empty);
    dialog.GetSettings().Write(stored);
    EXPECT_TRUE(ConnectionSettings::Read(stored) == settings);
    // The keys are also read by name: Write and Read could agree on a wrong key and still pass the
    // comparison above.
    EXPECT_EQ(stored.Read("/GRBL/Port", wxEmptyString), "/dev/ttyACM0");
    EXPECT_EQ(stored.ReadLong("/GRBL/Baud", 0), 230400);
}

TEST(ConnectionDialog, TestConnectionSaysWhatAnsweredOrWhyNothingDid)
{
    GrblStandInConfig config;
    config.hal = true; // says nothing until it is asked with a reset
    config.bannerDelayMs = 20;
    GrblStandIn controller(config);
    std::string error;
    ASSERT_TRUE(controller.Start(error)) << error;

    ConnectionSettings settings;
    settings.grblPort = wxString::FromUTF8(controller.PortPath());
    settings.linuxcncHost = "127.0.0.1";
    // A refused connection is the case wanted here, so the test needs no LinuxCNC server.
    settings.linuxcncPort = 1; // nothing listens there
    settings.edingFolder = TRACEWISE_BUILD_DIR "/usbcnc-standin";
    ConnectionDialog dialog(nullptr, settings, nullptr);
    dialog.TestGrbl();
    // The results are indexed by link: 0 for Grbl, 1 for LinuxCNC and 2 for Eding.
    EXPECT_TRUE(dialog.GetTestResult(0).Contains("GrblHAL 1.1f, 100 blocks, 1024 bytes")) << dialog.GetTestResult(0);
    dialog.TestLinuxCNC();
    EXPECT_TRUE(dialog.GetTestResult(1).StartsWith("No answer")) << dialog.GetTestResult(1);
    dialog.TestEding();
    // Checked both ways, since a failure message could also contain this word.
    EXPECT_TRUE(dialog.GetTestResult(2).Contains("loads")) << dialog.GetTestResult(2);
    EXPECT_FALSE(dialog.GetTestResult(2).StartsWith("No answer")) << dialog.GetTestResult(2);

    // The port the running link holds is answered for by the link.
    ConnectionDialog held(nullptr, settings, [](const std::string&) { return std::string("Grbl 1.1h, held"); });
    held.TestGrbl();
    EXPECT_TRUE(held.GetTestResult(0).Contains("Grbl 1.1h, held"));

    // Nothing behind the port.
    settings.grblPort = "/dev/null-no-such-port";
    // Without a callback the dialog has to try the port itself, and the missing device becomes a
    // "No answer" result.
    ConnectionDialog none(nullptr, settings, nullptr);
    none.TestGrbl();
    EXPECT_TRUE(none.GetTestResult(0).StartsWith("No answer")) << none.GetTestResult(0);
}
