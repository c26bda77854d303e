// Reading back what the DXF writer wrote, the recovery file, and the SVG
// picture read by a strict reader.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

#include "drawing/DrawingDocument.h"
#include "drawing/DrawingRecovery.h"
#include "drawing/DxfReader.h"
#include "drawing/DxfWriter.h"
#include "drawing/SvgWriter.h"
#include "geometry/OutlineShape.h"

namespace {

// A rectangle 20 x 10 with its lower left corner at (5, 5), and the upper
// half of a disc of radius 4 round (40, 10): an arc counter-clockwise from
// (44, 10) to (36, 10), then the straight side back.
class TwoOutlines : public testing::Test
{
protected:
    // Runs before each test, so every test gets its own copy of the two outlines and its own empty
    // folder, and may change or fill either freely.
    void SetUp() override
    {
        // Nothing in the fixture deletes the outlines allocated below, so the array is told to own
        // them.
        drawing.owns = true;
        auto* rectangle = new PointData();
        for (const Coord2D& p : {Coord2D(5, 5), Coord2D(25, 5), Coord2D(25, 15), Coord2D(5, 15)})
            rectangle->Append(p);
        rectangle->closed = true;
        drawing.Add(rectangle);
        auto* disc = new PointData();
        disc->Append(Coord2D(44, 10));
        disc->Append(Coord2D(36, 10));
        // One bulge per point, for the side that starts there. A bulge is the tangent of a quarter
        // of the arc's angle, positive when counter-clockwise: a half circle gives tan(180 / 4) =
        // tan 45 = 1. The 0 is the straight closing side.
        disc->bulges = {1.0, 0.0};
        disc->closed = true;
        drawing.Add(disc);
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal. On failure it returns null, and the empty folder name stops the
        // test before it writes anything.
        char dir[] = "/tmp/tracewise-files-XXXXXX";
        folder = mkdtemp(dir) ? dir : "";
        ASSERT_FALSE(folder.empty());
    }
    // Runs even when an assertion ended the test early, so the folder goes whatever the result.
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

    // Compares outline by outline in the same order, so a reader that reorders them fails too.
    // Holes are not compared. The ASSERTs guard the indexing that follows them, but they leave
    // only this helper: the calling test goes on.
    static void ExpectSame(const GrowArray<PointData>& a, const GrowArray<PointData>& b)
    {
        ASSERT_EQ(a.GetCount(), b.GetCount());
        for (int o = 0; o < a.GetCount(); ++o) {
            const PointData& x = *a.Get(o);
            const PointData& y = *b.Get(o);
            EXPECT_EQ(x.closed, y.closed);
            ASSERT_EQ(x.GetCount(), y.GetCount());
            for (int i = 0; i < x.GetCount(); ++i) {
                // The writer gives six decimals, which can move a value by up to 0.0000005, so the
                // tolerance lies just above that.
                EXPECT_NEAR(x.GetPoint(i)->x, y.GetPoint(i)->x, 1e-6);
                EXPECT_NEAR(x.GetPoint(i)->y, y.GetPoint(i)->y, 1e-6);
                // Asked through GetBulge because the list itself may be empty, as it is for the
                // rectangle.
                EXPECT_NEAR(x.GetBulge(i), y.GetBulge(i), 1e-6);
            }
        }
    }

    GrowArray<PointData> drawing;
    std::string folder;
};

} // namespace

TEST_F(TwoOutlines, WhatTheDxfWriterWroteReadsBack)
{
    GrowArray<PointData> read;
    read.owns = true;
    std::string error;
    ASSERT_TRUE(ReadDxfOutlines(DrawingToDxf(drawing), read, error)) << error;
    ExpectSame(drawing, read);
    EXPECT_TRUE(read.Get(0)->bulges.empty()); // straight sides carry no bulges
    // Line ends of another system read the same.
    std::string crlf;
    for (char c : DrawingToDxf(drawing))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    GrowArray<PointData> again;
    again.owns = true;
    ASSERT_TRUE(ReadDxfOutlines(crlf, again, error)) << error;
    ExpectSame(drawing, again);
}

TEST_F(TwoOutlines, ABrokenDxfIsRefusedWithAReasonAndAddsNothing)
{
    const std::string whole = DrawingToDxf(drawing);
    // The header gives 44 as the greatest x of the extents in the same words, so the search starts
    // at the first VERTEX to land on the half disc's own point.
    const size_t vertexX = whole.find(" 10\n44.000000", whole.find("VERTEX"));
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The first text ends after a group code whose value is gone; the second has both outlines
    // complete and lacks only the end mark. The broken number stands in for " 10\n44.000000\n",
    // which is 4 + 10 = 14 characters, so the rest resumes at the next group code.
    const Case cases[] = {
        {"cut off in an outline", whole.substr(0, whole.find("SEQEND"))},
        {"cut off after the entities", whole.substr(0, whole.rfind(" 0\nEOF"))},
        {"an unreadable number", whole.substr(0, vertexX) + " 10\n44.0x\n" + whole.substr(vertexX + 14)},
        {"not DXF at all", "hello\nworld\nthis\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        GrowArray<PointData> read;
        read.owns = true;
        std::string error;
        EXPECT_FALSE(ReadDxfOutlines(c.text, read, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Two of the texts hold at least one complete outline before the fault: the rectangle
        // comes ahead of the unreadable number. So the reader may hand over outlines only once the
        // whole text has been accepted.
        EXPECT_EQ(read.GetCount(), 0) << c.what;
    }
}

TEST_F(TwoOutlines, TheRecoveryFileFollowsTheDrawingAndGivesItBack)
{
    // The declined name is built from the recovery path, with "-declined" put before the ending,
    // so both files lie in the same folder. Nothing has been written yet, hence no outlines to
    // offer.
    const DrawingRecovery recovery(folder + "/recovery.dxf");
    EXPECT_EQ(recovery.DeclinedPath(), folder + "/recovery-declined.dxf");
    EXPECT_FALSE(recovery.HasOutlines());
    std::string error;
    ASSERT_TRUE(recovery.Keep(drawing, error)) << error;
    EXPECT_TRUE(recovery.HasOutlines());

    GrowArray<PointData> restored;
    restored.owns = true;
    ASSERT_TRUE(recovery.Restore(restored, error)) << error;
    ExpectSame(drawing, restored);

    // Nothing left unsaved: no file to offer.
    GrowArray<PointData> empty;
    // Keeping a drawing without outlines removes the file instead of writing an empty one, as the
    // file's presence is what HasOutlines reports.
    ASSERT_TRUE(recovery.Keep(empty, error)) << error;
    EXPECT_NE(access(recovery.Path().c_str(), F_OK), 0);
    EXPECT_TRUE(recovery.Keep(empty, error)) << "removing what is not there is no failure";

    // Declined outlines are moved aside, not destroyed.
    ASSERT_TRUE(recovery.Keep(drawing, error)) << error;
    // After this the outlines exist only under the declined name, and the recovery path is free
    // for the next Keep.
    ASSERT_TRUE(recovery.SetAside(error)) << error;
    EXPECT_FALSE(recovery.HasOutlines());
    EXPECT_EQ(access(recovery.DeclinedPath().c_str(), F_OK), 0);

    // A file that cannot be read is still offered, and says why it fails.
    std::ofstream(recovery.Path()) << " 0\nPOLYLINE\n 70\n1\n";
    // The text above breaks off inside a polyline, so this answer cannot depend on the file being
    // readable. Only Restore finds the damage, and its message has to name the file.
    EXPECT_TRUE(recovery.HasOutlines());
    EXPECT_FALSE(recovery.Restore(restored, error));
    EXPECT_NE(error.find("recovery.dxf"), std::string::npos);

    // A recovery made without a path has nowhere to write, and Keep reports success so that its
    // callers need no special case.
    EXPECT_FALSE(DrawingRecovery().HasOutlines());
    EXPECT_TRUE(DrawingRecovery().Keep(drawing, error)) << "a recovery without a file keeps nothing";
}

TEST_F(TwoOutlines, SvgIsOneClosedPathPerOutlineAtTrueSize)
{
    const std::string svg = DrawingToSvg(drawing);
    // 1 mm of margin round the extents 5..44 x 5..15, y turned down.
    EXPECT_NE(svg.find("width=\"41.000000mm\" height=\"12.000000mm\" viewBox=\"4.000000 -16.000000 41.000000 "
                       "12.000000\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("d=\"M 5.000000 -5.000000 L 25.000000 -5.000000 L 25.000000 -15.000000 L 5.000000 "
                       "-15.000000 Z\""),
              std::string::npos)
        << svg;
    // On a machine that works in inches the picture is 25.4 times as large.
    EXPECT_NE(DrawingToSvg(drawing, 25.4).find("width=\"1041.400000mm\" height=\"304.800000mm\""), std::string::npos);
    // Counter-clockwise on the machine is SVG's negative sweep.
    EXPECT_NE(svg.find("d=\"M 44.000000 -10.000000 A 4.000000 4.000000 0 0 0 36.000000 -10.000000 Z\""),
              std::string::npos)
        << svg;
}

TEST_F(TwoOutlines, AStrictSvgReaderDrawsTheOutlinesWhereTheyAre)
{
    const std::string svgPath = folder + "/drawing.svg";
    const std::string pngPath = folder + "/drawing.png";
    std::ofstream(svgPath) << DrawingToSvg(drawing);
    // At 254 dots per inch a millimetre is ten pixels.
    ASSERT_EQ(std::system(("rsvg-convert --dpi-x 254 --dpi-y 254 -o " + pngPath + " " + svgPath).c_str()), 0);
    // IMREAD_UNCHANGED keeps the alpha channel, which the test below reads as the fourth byte; the
    // default mode would drop it.
    const cv::Mat picture = cv::imread(pngPath, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(picture.empty());
    // 41 mm by 12 mm at ten pixels each.
    EXPECT_EQ(picture.cols, 410);
    EXPECT_EQ(picture.rows, 120);
    // Machine (x, y) lands at pixel ((x - 4) * 10, (16 - y) * 10).
    auto inked = [&picture](double x, double y) {
        const int column = static_cast<int>(std::lround((x - 4) * 10));
        const int row = static_cast<int>(std::lround((16 - y) * 10));
        int alpha = 0;
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = column - 1; c <= column + 1; ++c)
                alpha = std::max(alpha, static_cast<int>(picture.at<cv::Vec4b>(r, c)[3]));
        return alpha > 100;
    };
    EXPECT_TRUE(inked(5, 5));
    EXPECT_TRUE(inked(25, 15));
    EXPECT_TRUE(inked(15, 15));
    EXPECT_TRUE(inked(40, 14)) << "the top of the half disc";
    EXPECT_TRUE(inked(40, 10)) << "its straight side";
    EXPECT_FALSE(inked(40, 6)) << "where the arc would be, drawn the wrong way round";
    // An inside point has to stay at alpha 100 or less, so the outlines must appear as lines and
    // not as solid shapes.
    EXPECT_FALSE(inked(40, 12)) << "inside the half disc";
    EXPECT_FALSE(inked(15, 10)) << "inside the rectangle";
}

TEST_F(TwoOutlines, TheReadersAUserHasOpenTheDxfAtTrueSize)
{
    // Millimetres, and millimetres shown in inches (the file in inches).
    for (const FileUnit& unit : {FileUnitForDisplay("mm", 1), FileUnitForDisplay("inch", 25.4)}) {
        const std::string path = folder + "/drawing.dxf";
        std::ofstream(path) << DrawingToDxf(drawing, unit);
        // TRACEWISE_SOURCE is a string literal from the build, joined to its neighbours by the
        // compiler. The script is given the file and the unit code it should find there, 4 for
        // millimetres or 1 for inches, and answers through its exit status.
        EXPECT_EQ(std::system(("/usr/bin/python3 " TRACEWISE_SOURCE "/tests/drawing/check_readers.py " + path + " " +
                               std::to_string(unit.insUnits))
                                  .c_str()),
                  0)
            << "written in " << (unit.insUnits == 1 ? "inches" : "millimetres");
    }
}

TEST_F(TwoOutlines, TheDocumentKeepsItsRecoveryFileInStepWithEveryChange)
{
    DrawingDocument document(DrawingRecovery(folder + "/recovery.dxf"));
    // Counts what is in the file on disk, not what the document holds, and gives -1 when the file
    // cannot be restored. Each check below therefore sees whether the last change reached the
    // disk.
    auto recovered = [&document] {
        GrowArray<PointData> read;
        read.owns = true;
        std::string error;
        return document.Recovery().Restore(read, error) ? read.GetCount() : -1;
    };
    // The fixture's array owns its outlines, so the document is given copies and no outline ends
    // up with two owners.
    for (int i = 0; i < drawing.GetCount(); ++i) {
        auto* copy = new PointData();
        FillFrom(*copy, ShapeOf(*drawing.Get(i)));
        document.Add(copy);
    }
    EXPECT_EQ(recovered(), 2);
    ASSERT_TRUE(document.Delete(0));
    // An index past the end is refused and must not count as a delete, or the undo below would
    // have nothing to bring back.
    EXPECT_FALSE(document.Delete(5));
    EXPECT_EQ(recovered(), 1);
    // UndoDelete answers with the index the outline returned to, or -1 when there is nothing to
    // undo.
    EXPECT_EQ(document.UndoDelete(), 0);
    EXPECT_EQ(document.UndoDelete(), -1) << "one delete, one undo";
    EXPECT_EQ(recovered(), 2);
    // The rectangle starts at x = 5 and the half disc at x = 44, so this tells which of them
    // stands first.
    EXPECT_EQ(document.Outlines().Get(0)->GetPoint(0)->x, 5) << "back in its place";

    std::string error;
    // The folder "missing" was not created, so the file cannot be written.
    EXPECT_FALSE(document.SaveAs(folder + "/missing/drawing.dxf", FileUnit(), 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(document.Count(), 2) << "a failed save keeps everything";
    EXPECT_EQ(recovered(), 2);

    // The ending of the name picks the format. A successful save empties the document and removes
    // the recovery file with it.
    ASSERT_TRUE(document.SaveAs(folder + "/drawing.SVG", FileUnit(), 0.5, error)) << error;
    EXPECT_EQ(document.Count(), 0);
    EXPECT_NE(access((folder + "/recovery.dxf").c_str(), F_OK), 0) << "nothing is left unsaved";
    std::ifstream in(folder + "/drawing.SVG");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("<?xml", 0), 0u) << "written as SVG, whatever the ending's case";
    // Takes what getline left, from the second line on. The extra parentheses keep the line from
    // being read as a function declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extents grow from 39 to 39 + 2 * 0.5 = 40, and the margin of 1 on both sides makes 42.
    EXPECT_NE(all.find("width=\"42.000000mm\""), std::string::npos) << "grown by 0.5 all round: " << all;
}

namespace {

// A plate 60 x 40 with a round hole of radius 5 round (15, 20) and a square
// one from (35, 15) to (45, 25), each clockwise as a traced hole runs.
PointData* PlateOutline()
{
    auto* plate = new PointData();
    for (const Coord2D& p : {Coord2D(0, 0), Coord2D(60, 0), Coord2D(60, 40), Coord2D(0, 40)})
        plate->Append(p);
    plate->closed = true;
    return plate;
}

PointData* RoundHole()
{
    auto* hole = new PointData();
    hole->Append(Coord2D(20, 20));
    hole->Append(Coord2D(10, 20));
    // Two half circles, from (20, 20) to (10, 20) and back. The minus sign makes both clockwise.
    hole->bulges = {-1.0, -1.0};
    hole->closed = true;
    return hole;
}

PointData* SquareHole()
{
    auto* hole = new PointData();
    // Up the left side, along the top and down the right, which is clockwise.
    for (const Coord2D& p : {Coord2D(35, 15), Coord2D(35, 25), Coord2D(45, 25), Coord2D(45, 15)})
        hole->Append(p);
    hole->closed = true;
    return hole;
}

} // namespace

TEST_F(TwoOutlines, APartIsSavedAndRecoveredAsItsOutlineWithItsHoles)
{
    DrawingDocument document(DrawingRecovery(folder + "/recovery.dxf"));
    // Kept in any order: a hole before its plate, and one after.
    EXPECT_FALSE(document.Add(RoundHole()).asHole) << "no part round it yet";
    const DrawingDocument::Added plate = document.Add(PlateOutline());
    // Index 0, not 1: the round hole added first stops being an outline of its own and moves into
    // the plate.
    EXPECT_EQ(plate.index, 0);
    EXPECT_FALSE(plate.asHole);
    const DrawingDocument::Added square = document.Add(SquareHole());
    EXPECT_TRUE(square.asHole);
    // For a hole, the index is that of the part that took it in.
    EXPECT_EQ(square.index, 0);
    ASSERT_EQ(document.Count(), 1);
    EXPECT_EQ(document.Outlines().Get(0)->holes.GetCount(), 2);

    // The DXF: three closed polylines, the outline counter-clockwise and
    // its holes clockwise after it.
    GrowArray<PointData> contours;
    contours.owns = true;
    std::string error;
    // The plain reader does not group anything, so the part comes back as three separate contours.
    // The signed area shows their direction: 60 * 40 = 2400 for the plate, below zero for a
    // clockwise hole.
    ASSERT_TRUE(ReadDxfOutlines(DrawingToDxf(document.Outlines()), contours, error)) << error;
    ASSERT_EQ(contours.GetCount(), 3);
    EXPECT_NEAR(SignedArea(ShapeOf(*contours.Get(0))), 2400, 1e-6);
    EXPECT_LT(SignedArea(ShapeOf(*contours.Get(1))), 0);
    EXPECT_LT(SignedArea(ShapeOf(*contours.Get(2))), 0);

    // The recovery file gives the part back whole.
    DrawingDocument next(DrawingRecovery(folder + "/recovery.dxf"));
    // Restore counts parts, not contours, so 1 means the holes were matched to their plate again.
    ASSERT_EQ(next.Restore(error), 1) << error;
    ASSERT_EQ(next.Outlines().Get(0)->holes.GetCount(), 2);

    // SVG: one path for the part, filled by the even-odd rule.
    const std::string svg = DrawingToSvg(document.Outlines());
    size_t paths = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1))
        ++paths;
    EXPECT_EQ(paths, 1u) << svg;
    EXPECT_NE(svg.find("fill-rule=\"evenodd\""), std::string::npos);
    // Each contour starts with one move, so three moves in a single path are the plate and its two
    // holes.
    size_t moves = 0;
    for (size_t at = svg.find("M "); at != std::string::npos; at = svg.find("M ", at + 1))
        ++moves;
    EXPECT_EQ(moves, 3u) << svg;

    // Deleting the part takes its holes with it; undo brings them back.
    ASSERT_TRUE(document.Delete(0));
    EXPECT_EQ(document.Count(), 0);
    EXPECT_EQ(document.UndoDelete(), 0);
    EXPECT_EQ(document.Outlines().Get(0)->holes.GetCount(), 2);

    // Grown by 2, both holes stay, 2 smaller all round; grown by 5.5, both
    // close and are left out.
    int closed = -1;
    ASSERT_TRUE(document.SaveAs(folder + "/grown.dxf", FileUnit(), 2, error, &closed)) << error;
    EXPECT_EQ(closed, 0);
    std::ifstream in(folder + "/grown.dxf");
    const std::string grownText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GrowArray<PointData> grown;
    grown.owns = true;
    ASSERT_TRUE(ReadDxfOutlines(grownText, grown, error)) << error;
    ASSERT_EQ(grown.GetCount(), 3);
    // The radius shrinks from 5 to 3, area 9 pi, and the square's side from 10 to 10 - 2 * 2 = 6,
    // area 36. Area is used without its sign because holes run clockwise.
    EXPECT_NEAR(Area(ShapeOf(*grown.Get(1))), M_PI * 9, 1e-6);
    EXPECT_NEAR(Area(ShapeOf(*grown.Get(2))), 36, 1e-6);

    // The save above emptied the document, so the part is built anew, this time with the plate
    // first.
    document.Add(PlateOutline());
    document.Add(RoundHole());
    document.Add(SquareHole());
    ASSERT_TRUE(document.SaveAs(folder + "/closed.dxf", FileUnit(), 5.5, error, &closed)) << error;
    // Both holes reach only 5 from their centre to their edge, less than the 5.5 they would have
    // to give up.
    EXPECT_EQ(closed, 2);
}
