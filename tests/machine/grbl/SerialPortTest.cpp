// The serial port of either platform and "Test connection" on it, against a
// GRBL-family stand-in controller: on POSIX one in this process on a
// pseudo-terminal; under Wine the one scripts/test-windows runs beside, on
// the COM port Wine maps to its terminal (TRACEWISE_GRBL_PORT).
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "machine/grbl/GrblProbe.h"
#include "machine/platform/SerialPort.h"
#ifndef _WIN32
#include "tools/grbl-standin/GrblStandIn.h"
#endif

TEST(SerialPort, TestConnectionSaysWhichControllerAnswersOnThePortOrWhyNoneDoes)
{
    std::string port;
#ifdef _WIN32
    const char* mapped = std::getenv("TRACEWISE_GRBL_PORT");
    if (mapped == nullptr)
        GTEST_SKIP() << "no COM port mapped to a stand-in controller";
    port = mapped;
#else
    GrblStandInConfig config;
    config.bannerDelayMs = 20;
    auto controller = std::make_unique<GrblStandIn>(config);
    std::string error;
    ASSERT_TRUE(controller->Start(error)) << error;
    port = controller->PortPath();
#endif
    std::string answer;
    ASSERT_TRUE(ProbeGrbl(port, 115200, answer)) << answer;
    EXPECT_NE(answer.find("Grbl 1.1h, 15 blocks, 128 bytes"), std::string::npos) << answer;

    // The port itself: a status query answered with a report.
    SerialPort serial;
    std::string reason;
    ASSERT_TRUE(serial.Open(port, 115200, reason)) << reason;
    // Opening the port may restart an Arduino-class controller, which drops
    // what comes before its banner: the query is asked again until answered.
    std::string received;
    for (int i = 0; i < 100 && received.find('>') == std::string::npos; ++i) {
        if (i % 10 == 0)
            ASSERT_TRUE(serial.Write("?"));
        ASSERT_GE(serial.Read(received, 20), 0);
    }
    EXPECT_NE(received.find("<Idle|MPos:"), std::string::npos) << received;
    serial.Close();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_FALSE(serial.Write("?"));

    EXPECT_FALSE(ProbeGrbl("no-such-port-anywhere", 115200, answer));
    EXPECT_NE(answer.find("no-such-port-anywhere"), std::string::npos) << answer;
    EXPECT_FALSE(serial.Open(port, 12345, reason)) << "an unsupported baud rate was taken";
}
