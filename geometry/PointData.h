// A traced outline: points in blocks of 1024 so that appending never moves
// points already stored, plus the closed flag. A kept outline also holds the
// bulge of each segment (0 straight, else an arc; see OutlineFit.h).
#pragma once

#include <vector>

#include "geometry/CleanupProgress.h"
#include "util/Coord2D.h"
#include "util/GrowArray.h"

class PointData
{
public:
    static constexpr int BLOCK_SIZE = 1024;

    class DataBlock : public GrowArray2<Coord2D>
    {
    public:
        DataBlock() { Grow(BLOCK_SIZE); }
    };

    PointData();
    PointData(const PointData&) = delete;
    PointData& operator=(const PointData&) = delete;
    ~PointData();

    void Reset();
    int Append(const Coord2D& p);
    int GetCount() const;
    Coord2D* GetPoint(int i) const;

    // Fills this new, empty outline with source, its overlap at the end cut
    // off and fitted with the lines and arcs that keep it within tolerance.
    // False when the user cancelled through the progress.
    bool CleanFrom(const PointData& source, double tolerance, CleanupProgress* progress = nullptr);
    // How many of a trace's points CleanFrom keeps: those before the overlap
    // a closed trace runs on past its start with.
    static int WithoutOverlap(const PointData& trace);
    // The bulge of the segment from point i to the next: 0 for a line.
    double GetBulge(int i) const { return i >= 0 && i < static_cast<int>(bulges.size()) ? bulges[i] : 0.0; }
    // How far a kept outline may stray from the traced points, in camera
    // pixels: half a pixel, finer than the traced points can be told apart
    // and coarse enough that their noise is not chased.
    static constexpr double KEEP_TOLERANCE_PX = 0.5;

    bool closed = false;
    std::vector<double> bulges; // empty while every segment is straight
    // A kept part's holes: closed contours inside its outline (see
    // PartContours.h). Owned.
    GrowArray<PointData> holes;
    DataBlock* current = nullptr;
    GrowArray<DataBlock> blocks;
};

// Where the user's outline tolerance is stored, in machine units; 0 (or
// nothing) is automatic.
constexpr const char* KEEP_TOLERANCE_KEY = "/Drawing/Tolerance";
// The tolerance a kept outline is fitted within, in machine units: the
// user's choice, or half a camera pixel at the calibrated scale when the
// choice is automatic or unusable.
double KeepTolerance(double chosen, double pixelsPerUnit);

// Distance from p to the segment from a to b.
double DistanceToSegment(const Coord2D& a, const Coord2D& b, const Coord2D& p);

constexpr int CLEANUP_PROGRESS_MAXIMUM = 21;
