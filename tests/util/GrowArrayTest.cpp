/*
 * Pins down how GrowArray, which stores pointers, and GrowArray2, which stores values, grow, look
 * up and clear. The tests read capacity directly next to the count, so a change to a growth step
 * or starting size shows up here. Ownership is checked by counting destructor calls.
 */
#include <limits>

#include <gtest/gtest.h>

#include "util/GrowArray.h"

namespace {

struct Counted
{
    // The counter must outlive the object, since the destructor writes through this pointer.
    explicit Counted(int* deletions) : deleted(deletions) {}
    ~Counted() { ++*deleted; }
    int* deleted;
};

} // namespace

TEST(GrowArray, GrowsByFixedStepFromNothing)
{
    GrowArray<int> array;
    EXPECT_EQ(array.capacity, 0);
    int values[31] = {};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(array.Add(&values[i]), i);
    EXPECT_EQ(array.capacity, 15);
    // The sixteenth item finds 15 slots full and adds one step of 15; the thirty-first does the
    // same at 30, giving 45.
    array.Add(&values[15]);
    EXPECT_EQ(array.capacity, 30);
    for (int i = 16; i < 31; ++i)
        array.Add(&values[i]);
    EXPECT_EQ(array.capacity, 45);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(array.Get(i), &values[i]);
}

TEST(GrowArray, NonPositiveStepGrowsByFive)
{
    GrowArray<int> array;
    array.growBy = 0;
    int value = 0;
    array.Add(&value);
    EXPECT_EQ(array.capacity, 5);
    array.growBy = -3;
    // One item is already in, so the fifth of these is the sixth overall and forces growth with
    // the negative step.
    for (int i = 0; i < 5; ++i)
        array.Add(&value);
    EXPECT_EQ(array.capacity, 10);
}

TEST(GrowArray, GetOutsideTheCountIsNull)
{
    GrowArray<int> array;
    int value = 7;
    array.Add(&value);
    EXPECT_EQ(array.Get(-1), nullptr);
    EXPECT_EQ(array.Get(1), nullptr);
    EXPECT_EQ(array.Get(1 << 30), nullptr);
    EXPECT_EQ(*array.Get(0), 7);
}

TEST(GrowArray, ClearDeletesOnlyWhatItOwns)
{
    int deleted = 0;
    Counted a(&deleted);
    {
        GrowArray<Counted> borrowed;
        borrowed.Add(&a);
        borrowed.Clear();
        EXPECT_EQ(borrowed.GetCount(), 0);
        EXPECT_EQ(borrowed.capacity, 0);
    }
    EXPECT_EQ(deleted, 0);

    {
        GrowArray<Counted> owner;
        owner.owns = true;
        owner.Add(new Counted(&deleted));
        // A null entry is accepted and adds nothing to the deletion count.
        owner.Add(nullptr);
        owner.Add(new Counted(&deleted));
        owner.Clear();
        EXPECT_EQ(deleted, 2);
        // Clear keeps the ownership flag and step, so the item added next is still deleted with
        // the array.
        EXPECT_TRUE(owner.owns);
        EXPECT_EQ(owner.growBy, 15);
        owner.Add(new Counted(&deleted)); // deleted by the destructor
    }
    EXPECT_EQ(deleted, 3);
}

TEST(GrowArray, OverflowingGrowthFailsInsteadOfWrapping)
{
    GrowArray2<double> array;
    // Adding the largest int to the 15 existing slots would exceed int; the throw leaves capacity
    // unchanged.
    EXPECT_THROW(array.Grow(std::numeric_limits<int>::max()), std::bad_alloc);
    EXPECT_EQ(array.capacity, 15);
}

TEST(GrowArray2, StartsWithFifteenSlotsAndGetFallsBackToFirst)
{
    GrowArray2<int> array;
    EXPECT_EQ(array.capacity, 15);
    EXPECT_EQ(array.GetCount(), 0);
    array.Add(11);
    array.Add(22);
    EXPECT_EQ(*array.Get(1), 22);
    EXPECT_EQ(array.Get(2), array.Get(0));
    EXPECT_EQ(array.Get(-1), array.Get(0));
    // Two items plus these 14 make 16, one over the 15 slots. Index 15 then holds the last i, 13.
    for (int i = 0; i < 14; ++i)
        array.Add(i);
    EXPECT_EQ(array.capacity, 30);
    EXPECT_EQ(*array.Get(15), 13);
}

TEST(GrowArray2, SetCountGrowsByTheDifferenceAndClearKeepsFifteen)
{
    GrowArray2<int> array;
    array.SetCount(40);
    // Growth is by 40 - 15 = 25, the exact shortfall, not rounded up to a multiple of 15.
    EXPECT_EQ(array.capacity, 40);
    EXPECT_EQ(array.GetCount(), 40);
    array.SetCount(0);
    EXPECT_EQ(array.capacity, 40);
    array.Clear();
    EXPECT_EQ(array.capacity, 15);
    EXPECT_EQ(array.GetCount(), 0);
}
