// check_outline FILE.dxf [lockstep|wallclock]: checks an outline of the
// built-in part that another build of the program traced (the Windows one,
// under Wine) exactly as the tracing tests check this build's own.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/OutlineCheck.h"
#include "video/VirtualScene.h"

namespace {

std::string dxfFile;
Pacing pacing = Pacing::Lockstep;

} // namespace

TEST(TracedElsewhere, OutlineFollowsTheBuiltInPart)
{
    ExpectTracedOutline(dxfFile, VirtualScene::BuiltInPartOutline(), "built-in part", 8, pacing);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "lockstep") != 0 && std::strcmp(argv[2], "wallclock") != 0)) {
        std::fprintf(stderr, "usage: check_outline FILE.dxf [lockstep|wallclock]\n");
        return 2;
    }
    dxfFile = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "wallclock") == 0)
        pacing = Pacing::WallClock;
    return RUN_ALL_TESTS();
}
