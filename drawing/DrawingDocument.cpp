/*
 * Holds the kept parts and mirrors them to the recovery file. The methods that alter the list
 * finish in Changed, which rewrites that file or records why it could not. Adding and restoring
 * nest holes first, so the file and the returned values reflect the nested list.
 */
#include "drawing/DrawingDocument.h"

#include "drawing/SvgWriter.h"
#include "geometry/OutlineShape.h"
#include "geometry/PartContours.h"

namespace {

bool EndsWithSvg(const std::string& path)
{
    // For a shorter path, size() - 4 would wrap round and substr would throw.
    if (path.size() < 4)
        return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".svg";
}

} // namespace

DrawingDocument::DrawingDocument(DrawingRecovery recovery) : recovery(std::move(recovery))
{
    outlines.owns = true;
}

DrawingDocument::Added DrawingDocument::Add(PointData* outline)
{
    Added added;
    added.index = outlines.Add(outline);
    NestHoles(outlines);
    // Nesting may move the new outline into a part or take others out of the list, so the index
    // from Add can be stale; the outline is found again by its pointer.
    for (int i = 0; i < outlines.GetCount(); ++i) {
        const PointData* part = outlines.Get(i);
        if (part == outline)
            added.index = i;
        for (int h = 0; h < part->holes.GetCount(); ++h) {
            if (part->holes.Get(h) == outline) {
                added.index = i;
                added.asHole = true;
            }
        }
    }
    Changed();
    return added;
}

bool DrawingDocument::Delete(int index)
{
    PointData* outline = outlines.Remove(index);
    if (outline == nullptr)
        return false;
    lastDeleted.reset(outline);
    lastDeletedIndex = index;
    Changed();
    return true;
}

int DrawingDocument::UndoDelete()
{
    if (!lastDeleted)
        return -1;
    // release() hands the outline back to the list and empties lastDeleted, so a second undo
    // returns -1.
    outlines.Insert(lastDeletedIndex, lastDeleted.release());
    Changed();
    return lastDeletedIndex;
}

void DrawingDocument::Clear()
{
    outlines.Clear();
    lastDeleted.reset();
    Changed();
}

bool DrawingDocument::SaveAs(const std::string& path, const FileUnit& unit, double offset, std::string& error,
                             int* holesClosed)
{
    // Growing works on separate copies, so a failed write leaves the drawing at its own size.
    GrowArray<PointData> grown;
    grown.owns = true;
    int closed = 0;
    if (offset != 0) {
        for (int i = 0; i < outlines.GetCount(); ++i)
            grown.Add(GrownPart(*outlines.Get(i), offset, closed));
    }
    if (holesClosed != nullptr)
        *holesClosed = closed;
    const GrowArray<PointData>& saved = offset != 0 ? grown : outlines;
    const std::string text = EndsWithSvg(path) ? DrawingToSvg(saved, unit.millimetresPerMachineUnit) : DrawingToDxf(saved, unit);
    if (!WriteFileReplacing(path, text, error))
        return false;
    // Emptying the drawing also removes the recovery file; trouble there shows in RecoveryProblem,
    // not in this result.
    Clear();
    return true;
}

int DrawingDocument::Restore(std::string& error)
{
    const int before = outlines.GetCount();
    if (!recovery.Restore(outlines, error))
        return -1;
    NestHoles(outlines);
    Changed();
    return outlines.GetCount() - before;
}

void DrawingDocument::Changed()
{
    recoveryProblem.clear();
    // An empty text means success to callers, so a failure without a reason gets one here.
    if (!recovery.Keep(outlines, recoveryProblem) && recoveryProblem.empty())
        recoveryProblem = "the file could not be written";
}
