/*
 * Stores an outline's points as full blocks plus one block being filled, so plain index arithmetic
 * finds a point without a search.
 */
#include "geometry/PointData.h"

PointData::PointData()
{
    blocks.owns = true;
    holes.owns = true;
    current = new DataBlock();
}

PointData::~PointData()
{
    delete current;
    current = nullptr;
}

void PointData::Reset()
{
    current->SetCount(0);
    blocks.Clear();
    bulges.clear();
    holes.Clear();
    closed = false;
}

int PointData::Append(const Coord2D& p)
{
    if (current->GetCount() >= BLOCK_SIZE) {
        blocks.Add(current);
        current = new DataBlock();
    }
    return current->Add(p);
}

int PointData::GetCount() const
{
    return blocks.GetCount() * BLOCK_SIZE + current->GetCount();
}

Coord2D* PointData::GetPoint(int i) const
{
    const int block = i / BLOCK_SIZE;
    // BLOCK_SIZE is a power of two, so the mask gives the remainder: point 2500 is in block 2 at
    // index 452.
    const int index = i & (BLOCK_SIZE - 1);
    if (block < blocks.GetCount()) {
        DataBlock* full = blocks.Get(block);
        return full != nullptr ? full->Get(index) : current->Get(0);
    }
    if (block == blocks.GetCount())
        return current->Get(index);
    return current->Get(0);
}
