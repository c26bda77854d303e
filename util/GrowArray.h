// Growable arrays that grow by a fixed step: GrowArray holds pointers (and may
// own what they point to), GrowArray2 holds plain values copied bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace growarray_detail {
// Bytes for count elements. A count or size that cannot be represented fails
// as an allocation would, instead of wrapping round to a small buffer.
inline size_t CheckedBytes(long long count, size_t elementSize)
{
    if (count > std::numeric_limits<int>::max() ||
        static_cast<unsigned long long>(count) > std::numeric_limits<size_t>::max() / elementSize)
        throw std::bad_alloc();
    return count > 0 ? static_cast<size_t>(count) * elementSize : 0;
}
} // namespace growarray_detail

template <class T>
class GrowArray
{
public:
    GrowArray() = default;
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    virtual ~GrowArray() { Clear(); }

    int Add(T* item)
    {
        if (count >= capacity)
            Grow(growBy > 0 ? growBy : 5);
        items[count] = item;
        return count++;
    }

    T* Get(int index) const
    {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(count))
            return nullptr;
        return items[index];
    }

    int GetCount() const { return count; }

    // Takes the item out of the array without deleting it; the ones after it
    // move up. Null for an index outside the array.
    T* Remove(int index)
    {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(count))
            return nullptr;
        T* item = items[index];
        std::memmove(items + index, items + index + 1, sizeof(T*) * static_cast<size_t>(count - index - 1));
        --count;
        return item;
    }

    // Puts the item at index (clamped to 0 .. count), the ones from there on
    // moving down.
    void Insert(int index, T* item)
    {
        index = index < 0 ? 0 : index > count ? count : index;
        Add(item);
        std::memmove(items + index + 1, items + index, sizeof(T*) * static_cast<size_t>(count - 1 - index));
        items[index] = item;
    }

    void Grow(int n)
    {
        const long long newCapacity = static_cast<long long>(capacity) + n;
        T** grown = static_cast<T**>(
            std::malloc(growarray_detail::CheckedBytes(newCapacity, sizeof(T*))));
        if (grown == nullptr && newCapacity > 0)
            throw std::bad_alloc();
        if (count > 0)
            std::memcpy(grown, items, sizeof(T*) * static_cast<size_t>(count));
        std::free(items);
        items = grown;
        capacity = static_cast<int>(newCapacity);
    }

    void Clear()
    {
        if (owns) {
            for (int i = 0; i < count; ++i)
                delete items[i];
        }
        std::free(items);
        items = nullptr;
        count = 0;
        capacity = 0;
    }

    T** items = nullptr;
    int capacity = 0;
    int count = 0;
    bool owns = false;
    int growBy = 15;
};

template <class T>
class GrowArray2
{
    static_assert(std::is_trivially_copyable<T>::value,
                  "GrowArray2 copies its elements bit for bit");

public:
    GrowArray2() { Grow(growBy); }
    GrowArray2(const GrowArray2&) = delete;
    GrowArray2& operator=(const GrowArray2&) = delete;
    virtual ~GrowArray2()
    {
        std::free(items);
        items = nullptr;
    }

    int Add(const T& value)
    {
        if (count >= capacity)
            Grow(growBy);
        items[count] = value;
        return count++;
    }

    // Out-of-range indexes give element 0, which always exists.
    T* Get(int index) const
    {
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(count))
            return items;
        return items + index;
    }

    int GetCount() const { return count; }

    void SetCount(int n)
    {
        if (n > capacity)
            Grow(n - capacity);
        count = n;
    }

    void Grow(int n)
    {
        const long long newCapacity = static_cast<long long>(capacity) + n;
        T* grown = static_cast<T*>(
            std::malloc(growarray_detail::CheckedBytes(newCapacity, sizeof(T))));
        if (grown == nullptr && newCapacity > 0)
            throw std::bad_alloc();
        if (count > 0)
            std::memcpy(static_cast<void*>(grown), items, sizeof(T) * static_cast<size_t>(count));
        std::free(items);
        items = grown;
        capacity = static_cast<int>(newCapacity);
    }

    void Clear()
    {
        std::free(items);
        items = nullptr;
        count = 0;
        capacity = 0;
        Grow(growBy);
    }

    T* items = nullptr;
    int capacity = 0;
    int count = 0;
    int growBy = 15;
};
