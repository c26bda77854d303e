// A traced outline: points in blocks of 1024 so that appending never moves
// points already stored, plus the closed flag.
#pragma once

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

    bool closed = false;
    DataBlock* current = nullptr;
    GrowArray<DataBlock> blocks;
};
