// Replacing a file safely, on this system's realisation (POSIX or Windows).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "drawing/ReplaceFile.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder named after itself, so that one test's files cannot disturb
// another's count of entries.
class ReplaceFile : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("tracewise-replace-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was stopped before TearDown may have left files here, and they would spoil
        // the counts from Entries. Removing a folder that does not exist is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string Read(const fs::path& path)
    {
        // Binary mode keeps "\r\n" as two bytes on Windows too, where text mode would turn it into
        // "\n".
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }

    fs::path folder;
};

} // namespace

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOneLeavingNothingBeside)
{
    const fs::path path = folder / "part.dxf";
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path.u8string(), "first\r\n", error)) << error;
    EXPECT_EQ(Read(path), "first\r\n");
    const std::string longer(100000, 'x');
    ASSERT_TRUE(WriteFileReplacing(path.u8string(), longer, error)) << error;
    EXPECT_EQ(Read(path), longer);
    // Going from 7 bytes to 100000 and then to none shows that the old content neither limits the
    // new one nor leaves a tail behind it.
    ASSERT_TRUE(WriteFileReplacing(path.u8string(), "", error)) << error;
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(Entries(), 1u) << "no temporary file is left beside it";
}

TEST_F(ReplaceFile, ANameOutsideTheAsciiRangeIsKept)
{
    const fs::path path = folder / fs::u8path(u8"Teil \u00e4\u00f6 \u5f62.dxf");
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path.u8string(), "outline", error)) << error;
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(Read(path), "outline");
}

TEST_F(ReplaceFile, AMissingFolderFailsWithAReasonAndWritesNothing)
{
    const fs::path path = folder / "missing" / "part.dxf";
    std::string error;
    EXPECT_FALSE(WriteFileReplacing(path.u8string(), "outline", error));
    EXPECT_FALSE(error.empty());
    // A created "missing" folder would count as an entry, so zero also shows that the parent was
    // not made.
    EXPECT_EQ(Entries(), 0u);
}
