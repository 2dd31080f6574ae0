// A queue of fixed-size rows from one producing thread to one consuming thread, in storage
// fixed when the queue is made: pushing and popping take no lock, allocate nothing and never
// wait, so a real-time thread may push. A full queue refuses the row; the producer decides
// what that means.
//
// Threads: try_push and free_slots on the producing thread only, try_pop on the consuming
// thread only (which thread that is may change when the two are ordered, e.g. by a join);
// pushed and popped from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename Row, size_t Capacity> class Spsc_queue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

  public:
    bool try_push(const Row& row) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == Capacity) return false;
        rows_[head & (Capacity - 1)] = row;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    bool try_pop(Row* row) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) return false;
        *row = rows_[tail & (Capacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    size_t free_slots() const {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        return Capacity - static_cast<size_t>(head - tail_.load(std::memory_order_acquire));
    }

    // Rows pushed and rows popped since the queue was made: a count, never a position.
    uint64_t pushed() const { return head_.load(std::memory_order_acquire); }
    uint64_t popped() const { return tail_.load(std::memory_order_acquire); }

  private:
    // Each index on a cache line of its own: the two threads do not share a line for writing.
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    alignas(64) Row rows_[Capacity];
};
