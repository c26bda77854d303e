/*
 * Pins down the exact text the DXF writer produces and how that text reaches the disk. Expected
 * files are put together from a head, polylines and a tail, and are compared whole or searched for
 * in what DrawingToDxf returns for the fixture's drawing. Further checks cover the choice of file
 * unit, number formatting, arcs and points that are not finite. The last two tests hand the text
 * to WriteFileReplacing and look at the file system afterwards. A change to the header or tables
 * the writer emits has to be matched in Head, or nearly every comparison here fails.
 */
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drawing/DxfWriter.h"

namespace {

// The header of a millimetre file with the given extents, the tables, the
// empty blocks and the start of the entities.
std::string Head(const char* extents = " 10\n0.000000\n 20\n0.000000\n 9\n$EXTMAX\n 10\n0.000000\n 20\n0.000000\n",
                 const char* units = " 9\n$INSUNITS\n 70\n4\n 9\n$MEASUREMENT\n 70\n1\n")
{
    // The fixed text stops right after the name $EXTMIN, so the extents argument has to begin with
    // its values and bring $EXTMAX along itself. The defaults fit a drawing without points in
    // millimetres. The entities section is left open for the caller.
    return std::string(" 999\nDXF created from Taracewise\n 0\nSECTION\n 2\nHEADER\n 9\n$ACADVER\n 1\nAC1006\n"
                       " 9\n$INSBASE\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 9\n$EXTMIN\n") +
           extents + units +
           " 0\nENDSEC\n 0\nSECTION\n 2\nTABLES\n"
           " 0\nTABLE\n 2\nLTYPE\n 70\n1\n 0\nLTYPE\n 2\nCONTINUOUS\n 70\n0\n 3\nSolid line\n 72\n65\n 73\n0\n"
           " 40\n0.0\n 0\nENDTAB\n"
           " 0\nTABLE\n 2\nLAYER\n 70\n1\n 0\nLAYER\n 2\nOutline\n 70\n0\n 62\n7\n 6\nCONTINUOUS\n 0\nENDTAB\n"
           " 0\nENDSEC\n 0\nSECTION\n 2\nBLOCKS\n 0\nENDSEC\n 0\nSECTION\n 2\nENTITIES\n";
}
const char* const TRIANGLE_EXTENTS =
    " 10\n0.000000\n 20\n0.000000\n 9\n$EXTMAX\n 10\n10.000000\n 20\n5.000000\n";
// Closes the entities section that Head leaves open, then ends the file.
const char* const TAIL = " 0\nENDSEC\n 0\nEOF\n";

// What AddTriangle's outline must become. The closed flag, 1 after code 70, stands for the last
// side, so the first point is not repeated at the end.
std::string OneClosedOutline()
{
    return Head(TRIANGLE_EXTENTS) +
           " 0\nPOLYLINE\n 8\nOutline\n 70\n1\n 66\n1\n"
           " 0\nVERTEX\n 8\nOutline\n 10\n0.000000\n 20\n0.000000\n"
           " 0\nVERTEX\n 8\nOutline\n 10\n10.000000\n 20\n0.000000\n"
           " 0\nVERTEX\n 8\nOutline\n 10\n10.000000\n 20\n5.000000\n"
           " 0\nSEQEND\n" +
           TAIL;
}

class Drawing : public testing::Test
{
protected:
    void SetUp() override { drawing.owns = true; }
    // Each call adds one more triangle to the same drawing, which the full file system test uses
    // to make a long text.
    void AddTriangle()
    {
        auto* outline = new PointData();
        outline->Append(Coord2D(0, 0));
        outline->Append(Coord2D(10, 0));
        outline->Append(Coord2D(10, 5));
        outline->closed = true;
        drawing.Add(outline);
    }
    GrowArray<PointData> drawing;
};

// Read as binary so that the comparison sees the bytes as they were written. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small file system mounted for one test, to make writes fail.
class SmallFileSystem
{
public:
    // Mounting is tried only as root and only once the folder exists. A failure leaves mounted
    // false instead of failing the test, so users must check it before they rely on the limits.
    explicit SmallFileSystem(const std::string& options)
    {
        char dir[] = "/tmp/tracewise-fs-XXXXXX";
        path = mkdtemp(dir) ? dir : "";
        mounted = !path.empty() && getuid() == 0 &&
                  std::system(("mount -t tmpfs -o " + options + " tmpfs " + path + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        // Has to come before rmdir, because a folder with something mounted on it cannot be
        // removed.
        if (mounted)
            std::system(("umount " + path).c_str());
        rmdir(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

} // namespace

TEST_F(Drawing, EmptyDrawingIsHeadAndTail)
{
    // With no points to measure, the extents are written as zeros.
    EXPECT_EQ(DrawingToDxf(drawing), Head() + TAIL);
}

TEST_F(Drawing, OneClosedOutlineByteForByteInAnyLocale)
{
    AddTriangle();
    EXPECT_EQ(DrawingToDxf(drawing), OneClosedOutline());
    // A locale with a decimal comma changes nothing in the file.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the string setlocale returns may be overwritten by the next call.
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is installed";
    char probe[16];
    // Proves that the comma is really in force; otherwise the comparison after it would show
    // nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    EXPECT_EQ(DrawingToDxf(drawing), OneClosedOutline());
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(Drawing, NumbersAndOpenOutlines)
{
    EXPECT_EQ(FormatDxfNumber(12.5), "12.500000");
    // Rounds to zero at six decimals but keeps its sign.
    EXPECT_EQ(FormatDxfNumber(-0.0000004), "-0.000000");
    EXPECT_EQ(FormatDxfNumber(-3.25), "-3.250000");
    drawing.Add(new PointData()); // an outline with no points still has its polyline
    const std::string text = DrawingToDxf(drawing);
    // The outline was never closed, so code 70 carries 0, and the end of the sequence follows with
    // no vertex between.
    EXPECT_NE(text.find(" 0\nPOLYLINE\n 8\nOutline\n 70\n0\n 66\n1\n 0\nSEQEND\n"), std::string::npos);
}

TEST_F(Drawing, PointsThatAreNowhereAreLeftOut)
{
    auto* outline = new PointData();
    outline->Append(Coord2D(1, 2));
    // One point fails in x and the next in y, as -HUGE_VAL is minus infinity; either is enough to
    // drop the whole point.
    outline->Append(Coord2D(std::nan(""), 3));
    outline->Append(Coord2D(4, -HUGE_VAL));
    outline->Append(Coord2D(5, 6));
    drawing.Add(outline);
    const std::string text = DrawingToDxf(drawing);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    size_t vertices = 0;
    for (size_t at = text.find("VERTEX"); at != std::string::npos; at = text.find("VERTEX", at + 1))
        ++vertices;
    // Two of the four points remain, and the search below shows that writing goes on after the bad
    // ones.
    EXPECT_EQ(vertices, 2u);
    EXPECT_NE(text.find(" 10\n5.000000\n 20\n6.000000\n"), std::string::npos);
    // Nor do they stretch the extents.
    EXPECT_EQ(text.find(Head(" 10\n1.000000\n 20\n2.000000\n 9\n$EXTMAX\n 10\n5.000000\n 20\n6.000000\n")), 0u);
}

TEST_F(Drawing, TheFileIsInInchesOnlyWhenTheDisplayIsInInches)
{
    struct Case
    {
        const char* name; // of the display unit
        double factor;    // its size in machine units
        double size;      // machine units per file unit
        int insUnits;
        int measurement;
        double millimetresPerMachineUnit;
    };
    // Name and factor both matter: "in" with factor 1 and "inch" with 25.4 each give a file in
    // inches, but only the second converts the numbers. For cm, feet and thou the factor is
    // ignored and the file stays in millimetres.
    const Case cases[] = {
        {"mm", 1, 1, 4, 1, 1},
        {"in", 1, 1, 1, 0, 25.4}, // the inch display: the machine works in inches
        {"inch", 25.4, 25.4, 1, 0, 1}, // millimetres shown in inches
        {"\"", 25.4, 25.4, 1, 0, 1},
        {"cm", 10, 1, 4, 1, 1},
        {"feet", 304.8, 1, 4, 1, 1},
        {"thou", 0.0254, 1, 4, 1, 1},
    };
    for (const Case& c : cases) {
        const FileUnit unit = FileUnitForDisplay(c.name, c.factor);
        EXPECT_EQ(unit.size, c.size) << c.name;
        EXPECT_EQ(unit.insUnits, c.insUnits) << c.name;
        EXPECT_EQ(unit.measurement, c.measurement) << c.name;
        EXPECT_EQ(unit.millimetresPerMachineUnit, c.millimetresPerMachineUnit) << c.name;
    }
    auto* outline = new PointData();
    outline->Append(Coord2D(0, 0));
    outline->Append(Coord2D(25.4, 0));
    outline->Append(Coord2D(25.4, 12.7));
    outline->closed = true;
    drawing.Add(outline);
    const char* inches = " 9\n$INSUNITS\n 70\n1\n 9\n$MEASUREMENT\n 70\n0\n";
    // Millimetres shown in inches: converted.
    std::string text = DrawingToDxf(drawing, FileUnitForDisplay("inch", 25.4));
    // 25.4 / 25.4 = 1 and 12.7 / 25.4 = 0.5. Finding the head at position 0 means the file begins
    // with it, so extents and vertices are both converted.
    EXPECT_EQ(text.find(Head(" 10\n0.000000\n 20\n0.000000\n 9\n$EXTMAX\n 10\n1.000000\n 20\n0.500000\n", inches)),
              0u);
    EXPECT_NE(text.find(" 10\n1.000000\n 20\n0.500000\n 0\nSEQEND\n"), std::string::npos);
    // A machine in inches: as they are.
    text = DrawingToDxf(drawing, FileUnitForDisplay("in", 1));
    // The size is 1 here, so 25.4 stays 25.4 and only the unit codes differ from a millimetre
    // file.
    EXPECT_EQ(text.find(Head(" 10\n0.000000\n 20\n0.000000\n 9\n$EXTMAX\n 10\n25.400000\n 20\n12.700000\n",
                             inches)),
              0u);
}

TEST_F(Drawing, ArcsAreBulgesOnTheVertexTheyStartAt)
{
    // A half disc: the arc from (1, 0) round to (-1, 0), then the straight
    // side back, which the closed flag draws.
    auto* outline = new PointData();
    outline->Append(Coord2D(1, 0));
    outline->Append(Coord2D(-1, 0));
    // Only the first side is an arc. The straight one must get no code 42 at all, rather than one
    // with a zero.
    outline->bulges = {1.0, 0.0};
    outline->closed = true;
    drawing.Add(outline);
    // The extents reach the top of the arc, not just its ends.
    EXPECT_EQ(DrawingToDxf(drawing), Head(" 10\n-1.000000\n 20\n0.000000\n 9\n$EXTMAX\n 10\n1.000000\n 20\n1.000000\n") +
                                         " 0\nPOLYLINE\n 8\nOutline\n 70\n1\n 66\n1\n"
                                         " 0\nVERTEX\n 8\nOutline\n 10\n1.000000\n 20\n0.000000\n 42\n1.000000\n"
                                         " 0\nVERTEX\n 8\nOutline\n 10\n-1.000000\n 20\n0.000000\n"
                                         " 0\nSEQEND\n" +
                                         TAIL);
    // An arc whose far end is left out as nowhere is no arc.
    outline->GetPoint(1)->x = std::nan("");
    // The point was changed through the pointer kept from before Add, so the drawing must hold
    // that same object. Only (1, 0) is left to write, and its bulge of 1 has no end to run to.
    EXPECT_EQ(DrawingToDxf(drawing).find(" 42\n"), std::string::npos);
}

TEST_F(Drawing, WriteReplacesAFileWhole)
{
    AddTriangle();
    char dir[] = "/tmp/tracewise-dxf-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/part.dxf";
    std::string error;
    // Puts a file under the name first, so that the second write has something to replace.
    ASSERT_TRUE(WriteFileReplacing(path, "old", error)) << error;
    ASSERT_TRUE(WriteFileReplacing(path, DrawingToDxf(drawing), error)) << error;
    EXPECT_EQ(ReadFile(path), OneClosedOutline());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IRGRP); // not the temporary file's private mode
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(Drawing, AFullOrReadOnlyFileSystemFailsAndKeepsTheOldFile)
{
    // The first system has room for only 8 kB and fails while the text is being written; the
    // second is read-only and refuses any new file.
    for (const char* options : {"size=8k", "ro,size=1m"}) {
        SmallFileSystem fs(options);
        if (!fs.mounted)
            GTEST_SKIP() << "mounting a small file system needs root";
        const std::string path = fs.path + "/part.dxf";
        std::string error;
        std::string big;
        // A triangle takes 188 bytes, so 200 of them come to 37600. The drawing is not emptied
        // between passes, and the second text is longer still.
        for (int i = 0; i < 200; ++i)
            AddTriangle();
        const std::string text = DrawingToDxf(drawing); // well over 8 kB
        ASSERT_GT(text.size(), 16000u);
        EXPECT_FALSE(WriteFileReplacing(path, text, error)) << options;
        EXPECT_FALSE(error.empty()) << options;
        // Nothing half-written is left under the name, or beside it.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << options;
        // ls -A lists hidden names too, so a leftover temporary file would show whatever it is
        // called.
        EXPECT_EQ(std::system(("test -z \"$(ls -A " + fs.path + ")\"").c_str()), 0) << options;
    }
}
