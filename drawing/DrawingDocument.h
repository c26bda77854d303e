// The drawing of kept parts, apart from any window: adding (a hole joins the
// part around it), deleting with one undo, clearing, saving as DXF or SVG
// (every part grown by an offset when asked), and the recovery file that
// follows every change.
#pragma once

#include <memory>
#include <string>

#include "drawing/DrawingRecovery.h"
#include "drawing/DxfWriter.h"
#include "util/GrowArray.h"
#include "geometry/PointData.h"

class DrawingDocument
{
public:
    explicit DrawingDocument(DrawingRecovery recovery = DrawingRecovery());

    const GrowArray<PointData>& Outlines() const { return outlines; }
    int Count() const { return outlines.GetCount(); }

    // Takes the outline over. A hole inside a kept part joins that part, and
    // a part kept round holes kept before takes them in. Where the outline
    // went: the index of its part, and whether it joined one as a hole.
    struct Added
    {
        int index = -1;
        bool asHole = false;
    };
    Added Add(PointData* outline);
    // Takes an outline out, kept for UndoDelete until the next delete, clear
    // or save. False for an index with no outline.
    bool Delete(int index);
    bool CanUndoDelete() const { return lastDeleted != nullptr; }
    // Puts the last deleted outline back where it was; its index, or -1.
    int UndoDelete();
    void Clear();

    // Writes the drawing to path, as SVG when the name ends in ".svg" and as
    // DXF in `unit` otherwise, every part grown by `offset` machine units
    // (shrunk when negative): its outline grows and its holes shrink, and a
    // hole that closes is left out, counted in `holesClosed`. On success the
    // drawing is emptied; on failure it stays and `error` says why.
    bool SaveAs(const std::string& path, const FileUnit& unit, double offset, std::string& error,
                int* holesClosed = nullptr);

    const DrawingRecovery& Recovery() const { return recovery; }
    void SetRecovery(DrawingRecovery file) { recovery = std::move(file); }
    // Appends the outlines an earlier session left in the recovery file; how
    // many, or -1 with the reason in `error`.
    int Restore(std::string& error);
    // Why the recovery file could not follow the last change; empty when it
    // did.
    const std::string& RecoveryProblem() const { return recoveryProblem; }

private:
    void Changed();

    GrowArray<PointData> outlines;
    std::unique_ptr<PointData> lastDeleted;
    int lastDeletedIndex = -1;
    DrawingRecovery recovery;
    std::string recoveryProblem;
};
