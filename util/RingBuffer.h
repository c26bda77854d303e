// A fixed-capacity ring of elements. Push/Pop keep one slot free, so a ring of
// capacity n holds at most n - 1 elements; Exchange turns it into a delay line.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class RingBuffer
{
public:
    RingBuffer() = default;
    explicit RingBuffer(int n) { Resize(n); }
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Discards the contents and allocates n default elements (none for n <= 0).
    void Resize(int n)
    {
        std::unique_ptr<T[]> fresh;
        if (n > 0)
            fresh.reset(new (std::nothrow) T[n]());
        // The lock keeps producers and consumers on other threads out while the
        // storage is exchanged.
        std::lock_guard<std::mutex> guard(lock);
        slots = std::move(fresh);
        capacity = slots ? n : 0;
        writeIndex = 0;
        readIndex = 0;
    }

    bool Push(T element)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (capacity == 0)
            return false;
        int next = writeIndex + 1;
        if (next >= capacity)
            next = 0;
        if (next == readIndex)
            return false;
        slots[next] = std::move(element);
        writeIndex = next;
        return true;
    }

    bool Pop(T& out)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (capacity == 0 || readIndex == writeIndex)
            return false;
        int next = readIndex + 1;
        if (next >= capacity)
            next = 0;
        readIndex = next;
        out = std::move(slots[next]);
        return true;
    }

    // Stores v and returns the element stored capacity calls earlier; with no
    // capacity, v itself.
    T Exchange(const T& v)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (capacity == 0)
            return v;
        slots[writeIndex] = v;
        writeIndex = writeIndex + 1 >= capacity ? 0 : writeIndex + 1;
        return slots[writeIndex];
    }

    int GetCapacity() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return capacity;
    }

private:
    mutable std::mutex lock;
    std::unique_ptr<T[]> slots;
    int capacity = 0;
    int writeIndex = 0;
    int readIndex = 0;
};
