// The USBCNC link's finding of the installation, its loading of the library
// and its calls, against a registry of the test's own and the stand-in library.
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machine/usbcnc/USBCNCLink.h"
#include "tests/machine/USBCNCStandIn.h"

namespace {

// The first path is where 64-bit Windows keeps the entries of 32-bit programs, the second is the
// plain one. A FakeRegistry holds just one of them.
const std::string WOW = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string NATIVE = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A registry of uninstall entries: key -> its subkeys in order, and values.
class FakeRegistry : public RegistryReader
{
public:
    struct Entry
    {
        std::string name, publisher, location;
    };

    // Values are stored under path, "|" and name, as in "...\Uninstall\CNC4.02|Publisher". The
    // subkeys stay in a vector because the cases depend on the order in which entries are walked,
    // which a map would replace by sorting.
    FakeRegistry(const std::string& key, const std::vector<Entry>& entries) : uninstall(key)
    {
        for (const Entry& e : entries) {
            subkeys.push_back(e.name);
            // An empty publisher stands for a missing value: nothing is stored, and ReadString
            // returns false for it.
            if (!e.publisher.empty())
                values[key + "\\" + e.name + "|Publisher"] = e.publisher;
            values[key + "\\" + e.name + "|InstallLocation"] = e.location;
        }
    }

    // An empty key stands for a registry without the uninstall key, so even an empty path must not
    // count as found.
    bool KeyExists(const std::string& path) override { return !uninstall.empty() && path == uninstall; }
    // The list is replaced, not added to, and is left alone when the path is another one.
    bool Subkeys(const std::string& path, std::vector<std::string>& names) override
    {
        if (path != uninstall)
            return false;
        names = subkeys;
        return true;
    }
    // On a missing value the result is false and the caller's string keeps what it had.
    bool ReadString(const std::string& path, const std::string& name, std::string& value) override
    {
        const auto it = values.find(path + "|" + name);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }

private:
    std::string uninstall;
    std::vector<std::string> subkeys;
    std::map<std::string, std::string> values;
};

// The publisher has to match to the last character: the case that lacks only the final dot finds
// nothing.
const char* const EDING = "EDING CNC B.V.";

} // namespace

TEST(USBCNCInstall, UninstallEntries)
{
    // The two results are separate, since the key can exist without a usable entry, which gives
    // true and an empty location. A 4.01 entry is kept while the walk goes on, and a 4.02 replaces
    // it and ends the walk. In the second case "Other" is passed over by its name, although its
    // publisher matches.
    struct Case
    {
        const char* what;
        std::string key;
        std::vector<FakeRegistry::Entry> entries;
        bool keyFound;
        std::string location;
    } cases[] = {
        {"4.02 wins over 4.01", WOW, {{"CNC4.01.22", EDING, "C:\\CNC4.01"}, {"CNC4.02.05", EDING, "C:\\CNC4.02"}},
         true, "C:\\CNC4.02"},
        {"the first 4.01", WOW, {{"Other", EDING, "C:\\x"}, {"CNC4.01a", EDING, "C:\\a"}, {"CNC4.01b", EDING, "C:\\b"}},
         true, "C:\\a"},
        {"the 4.02 ends the walk", NATIVE,
         {{"CNC4.02", EDING, "C:\\first"}, {"CNC4.02.9", EDING, "C:\\second"}}, true, "C:\\first"},
        {"a publisher not exactly Eding's", WOW, {{"CNC4.02", "EDING CNC B.V", "C:\\CNC"}}, true, ""},
        {"no publisher", WOW, {{"CNC4.02", "", "C:\\CNC"}}, true, ""},
        {"no CNC entry", WOW, {{"CNC3.99", EDING, "C:\\old"}}, true, ""},
        {"no uninstall key", "", {}, false, ""},
    };
    for (const Case& c : cases) {
        FakeRegistry registry(c.key, c.entries);
        const USBCNCInstall install = FindUSBCNCInstall(registry);
        EXPECT_EQ(install.uninstallKeyFound, c.keyFound) << c.what;
        EXPECT_EQ(install.location, c.location) << c.what;
    }
}

// On Windows this reads the real registry, so the result depends on what is installed there;
// without the seeded entries it is skipped rather than failed.
TEST(USBCNCInstall, TheSystemRegistry)
{
#ifdef _WIN32
    // scripts/test-windows seeds these entries into its Wine prefix.
    if (std::getenv("TRACEWISE_REGISTRY_SEEDED") == nullptr)
        GTEST_SKIP() << "the uninstall entries are seeded by scripts/test-windows";
    const USBCNCInstall install = FindUSBCNCInstall(SystemRegistry());
    EXPECT_TRUE(install.uninstallKeyFound);
    EXPECT_EQ(install.location, "C:\\CNC4.02");
#else
    // No registry here: the link says so and stays unavailable.
    const USBCNCInstall install = FindUSBCNCInstall(SystemRegistry());
    EXPECT_FALSE(install.uninstallKeyFound);
    EXPECT_EQ(install.location, "");
#endif
}

TEST(USBCNCLink, LoadingNeedsTheLibraryAndEveryCall)
{
    USBCNCLink none;
    // Both an empty folder name and a folder without the library make Load itself fail.
    EXPECT_FALSE(none.Load(""));
    EXPECT_FALSE(none.Load(StandInFolder("nowhere")));

    StandInHooks hooks("standin-incomplete");
    ASSERT_TRUE(hooks.Loaded());
    USBCNCLink incomplete;
    // Load succeeds as soon as the library opens, even with a call missing. IsReady is what tells
    // a complete library from an incomplete one, and the commands below are refused on that
    // ground.
    ASSERT_TRUE(incomplete.Load(StandInFolder("standin-incomplete")));
    EXPECT_FALSE(incomplete.IsReady());
    EXPECT_FALSE(incomplete.TryConnect());
    EXPECT_FALSE(incomplete.SetVelocity(Coord3D(1, 0, 0)));
    EXPECT_FALSE(incomplete.MoveTo(Coord3D(1, 0, AXIS_UNSET), 100));
    EXPECT_FALSE(incomplete.IsConnected());
    EXPECT_EQ(hooks.CallLog(), "") << "an incomplete library is never called";
}

struct StandIn : ::testing::Test
{
    StandInHooks hooks;
    USBCNCLink link;

    void SetUp() override
    {
        ASSERT_TRUE(hooks.Loaded());
        ASSERT_TRUE(link.Load(StandInFolder("standin")));
        ASSERT_TRUE(link.IsReady());
    }

    // The log is cleared after connecting, so that a test compares only the calls its own commands
    // make.
    void Connect()
    {
        ASSERT_TRUE(link.TryConnect());
        hooks.clearCallLog();
    }
};

TEST_F(StandIn, ConnectsWhenTheServerAnswers)
{
    // A call is made to fail by its name: 1 turns the failure on, 0 turns it off again.
    hooks.setFailing("CncConnectServer", 1);
    EXPECT_FALSE(link.TryConnect());
    EXPECT_FALSE(link.IsServerConnected());
    hooks.setFailing("CncConnectServer", 0);
    EXPECT_TRUE(link.TryConnect());
    EXPECT_TRUE(link.IsServerConnected());
    // The log covers both tries. The refused one ended after its first call, and only the second
    // went on to ask whether the server is connected.
    EXPECT_EQ(hooks.CallLog(), "CncConnectServer,CncConnectServer,CncIsServerConnected");
    EXPECT_TRUE(link.TryConnect()); // once connected, nothing more is asked
    EXPECT_EQ(hooks.callCount("CncConnectServer"), 2);
}

TEST_F(StandIn, PositionBeforeTheConnectionIsZeroWithoutACall)
{
    // A position other than zero is set beforehand, so the zero below can only come from the link
    // itself.
    hooks.setPosition(1, 2, 3);
    EXPECT_EQ(link.GetPosition(), Coord3D());
    EXPECT_EQ(hooks.callCount("CncGetWorkPosition"), 0);
    Connect();
    EXPECT_EQ(link.GetPosition(), Coord3D(1, 2, 3));
}

TEST_F(StandIn, VelocityTracking)
{
    Connect();
    ASSERT_TRUE(link.SetVelocity(Coord3D(120, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStartVelocityTracking,CncSetTrackingVelocity");
    // This call is checked by its count because the compared logs do not show it.
    EXPECT_EQ(hooks.callCount("CncGetJointConfig"), 1);
    double v[6];
    int flags[6];
    hooks.lastTracking(v, flags);
    // Velocities are divided by 60 on their way to the library, so 120 becomes 2. The flags mark
    // the axes that move, and the slots after the first three stay zero.
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(flags, flags + 6), (std::vector<int>{1, 0, 0, 0, 0, 0}));

    hooks.clearCallLog();
    ASSERT_TRUE(link.SetVelocity(Coord3D(0, -30, 6)));
    EXPECT_EQ(hooks.CallLog(), "CncSetTrackingVelocity") << "a running tracking is not started again";
    hooks.lastTracking(v, flags);
    // The comparison is exact, so 6 / 60 has to be worked out in double: a float 0.1 widened to
    // double is a different number. The flags below ignore the sign, so -0.5 also sets one.
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{0, -0.5, 0.1}));
    EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 1, 1}));

    hooks.clearCallLog();
    // Zero on all axes is sent as a stop, not as a tracking velocity of zero.
    EXPECT_TRUE(link.SetVelocity(Coord3D(0, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStopTracking");

    // A stop goes to the control whatever the link believes of the tracking.
    hooks.clearCallLog();
    EXPECT_TRUE(link.SetVelocity(Coord3D(0, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStopTracking");
    hooks.clearCallLog();
    // The stop ended the tracking, so the next velocity has to start it again before setting it.
    ASSERT_TRUE(link.SetVelocity(Coord3D(60, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStartVelocityTracking,CncSetTrackingVelocity");
}

TEST_F(StandIn, RefusedVelocities)
{
    Connect();
    hooks.setFailing("CncStartVelocityTracking", 1);
    // A failed start refuses the command but leaves nothing behind that would block the next one.
    EXPECT_FALSE(link.SetVelocity(Coord3D(60, 0, 0)));
    hooks.setFailing("CncStartVelocityTracking", 0);
    // A refused update is followed by a new start of tracking.
    ASSERT_TRUE(link.SetVelocity(Coord3D(60, 0, 0)));
    hooks.setFailing("CncSetTrackingVelocity", 1);
    hooks.clearCallLog();
    EXPECT_FALSE(link.SetVelocity(Coord3D(120, 0, 0)));
    // Tracking was already running, so only the update is tried, and its refusal is not retried
    // within the same command.
    EXPECT_EQ(hooks.CallLog(), "CncSetTrackingVelocity");
    hooks.setFailing("CncSetTrackingVelocity", 0);
    hooks.clearCallLog();
    EXPECT_TRUE(link.SetVelocity(Coord3D(60, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStartVelocityTracking,CncSetTrackingVelocity");

    // A server that is not ready: tracking is stopped and the command refused.
    hooks.setState(1);
    hooks.clearCallLog();
    EXPECT_FALSE(link.SetVelocity(Coord3D(60, 0, 0)));
    EXPECT_EQ(hooks.CallLog(), "CncStopTracking");
    // The two questions differ: in state 1 the server is still connected, but the link does not
    // count as ready for commands.
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(link.IsServerConnected());
}

TEST_F(StandIn, AStopAfterARefusedUpdateStillStopsTheMachine)
{
    Connect();
    ASSERT_TRUE(link.SetVelocity(Coord3D(600, 0, 0)));
    // The control keeps the last velocity it took when it refuses a new one.
    hooks.setFailing("CncSetTrackingVelocity", 1);
    // After this refusal the link no longer counts on the tracking, although the machine still
    // moves at 600. A stop that was skipped because of that belief would leave it running.
    EXPECT_FALSE(link.SetVelocity(Coord3D(1200, 0, 0)));
    hooks.setFailing("CncSetTrackingVelocity", 0);
    hooks.clearCallLog();
    EXPECT_TRUE(link.SetVelocity(Coord3D()));
    EXPECT_EQ(hooks.CallLog(), "CncStopTracking");
    // At 600 a minute a machine still running would cover 10 a second, about 0.5 in the 50 ms
    // between the two readings, so equal positions show that it stands.
    const float stoppedAt = link.GetPosition().x;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(link.GetPosition().x, stoppedAt);
}

TEST_F(StandIn, AbortingAMoveStopsItAndTheNextCommandFindsTheControlReady)
{
    Connect();
    ASSERT_TRUE(link.MoveTo(Coord3D(100, 0, AXIS_UNSET), 600));
    // From zero, the move takes 100 / 600 of a minute, about 10 seconds, so it is far from its end
    // when it is aborted here.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(link.IsMoving());
    hooks.clearCallLog();
    ASSERT_TRUE(link.AbortMove());
    EXPECT_EQ(hooks.CallLog(), "CncPauseJob") << "a smooth stop, not an abort of a moving machine";
    EXPECT_FALSE(link.IsMoving());
    const float stoppedAt = link.GetPosition().x;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(link.GetPosition().x, stoppedAt);
    // The paused line is ended at rest before the next move.
    hooks.clearCallLog();
    ASSERT_TRUE(link.MoveTo(Coord3D(0, 0, AXIS_UNSET), 600));
    EXPECT_EQ(hooks.CallLog(), "CncAbortJob,CncRunSingleLine");
    // Nothing is paused when no line moves.
    ASSERT_TRUE(link.SetVelocity(Coord3D(60, 0, 0)));
    hooks.clearCallLog();
    // With no line moving, AbortMove succeeds without a call and leaves the tracking alone, which
    // is why the test ends it with a zero velocity.
    EXPECT_TRUE(link.AbortMove());
    EXPECT_EQ(hooks.CallLog(), "");
    EXPECT_TRUE(link.SetVelocity(Coord3D()));
}

TEST_F(StandIn, MovesAreOneLineAndRefusedWhileMoving)
{
    Connect();
    // Slow enough (over a minute) that no stall of the test's own, under Wine
    // on a loaded machine say, sees the stand-in end the move before it asks.
    ASSERT_TRUE(link.MoveTo(Coord3D(10, -2.5f, AXIS_UNSET), 6));
    EXPECT_EQ(hooks.LastLine(), "G1 X10.0000 Y-2.5000 F6.0000");
    EXPECT_TRUE(link.IsMoving());
    hooks.clearCallLog();
    // The link refuses this by the state alone. The caller gets false and has to ask again once
    // the move is over.
    EXPECT_FALSE(link.MoveTo(Coord3D(3, AXIS_UNSET, AXIS_UNSET), AXIS_UNSET));
    EXPECT_EQ(hooks.CallLog(), "") << "nothing is sent while the state is 6 or more";

    // Setting the state ends the move for the link without waiting for it. State 2 accepts a
    // command, 7 counts as moving, and 1 is neither moving nor connected.
    hooks.setState(2);
    EXPECT_FALSE(link.IsMoving());
    ASSERT_TRUE(link.MoveTo(Coord3D(3, AXIS_UNSET, AXIS_UNSET), AXIS_UNSET));
    EXPECT_EQ(hooks.LastLine(), "G0 X3.0000");
    hooks.setState(7);
    EXPECT_TRUE(link.IsMoving());
    hooks.setState(1);
    EXPECT_FALSE(link.IsMoving());
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(StandIn, CallsFromManyThreadsNeverOverlapInsideTheLibrary)
{
    Connect();
    std::atomic<bool> done{false};
    // The sampler's thousand position reads a second.
    std::thread sampler([&] {
        // Reads until the other threads are done, but at least 200 times, so the count checked at
        // the end holds even if they finish early.
        for (int reads = 0; !done || reads < 200; ++reads) {
            link.GetPosition();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread jog([&] {
        // The speeds run from 0 to 60 in steps of 10, so each seventh command is a stop. Starts,
        // updates and stops of tracking thus all mix with the moves.
        for (int i = 0; i < 300; ++i)
            link.SetVelocity(Coord3D(static_cast<float>(i % 7) * 10, 0, 0));
    });
    std::thread job([&] {
        // Many of these moves may be refused because another is under way. The results are
        // ignored, since only overlapping calls matter here.
        for (int i = 0; i < 300; ++i) {
            link.IsMoving();
            link.MoveTo(Coord3D(static_cast<float>(i), 0, AXIS_UNSET), 6000);
        }
    });
    // The test's own thread is a fourth caller beside the other three.
    for (int i = 0; i < 300; ++i)
        link.IsConnected();
    jog.join();
    job.join();
    // Set only after both command threads have ended, so the position reads go on during all of
    // their calls.
    done = true;
    sampler.join();
    EXPECT_GE(hooks.callCount("CncGetWorkPosition"), 200);
    EXPECT_EQ(hooks.overlaps(), 0);
}
