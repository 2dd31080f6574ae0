// The recording's queue: first in, first out across the end of its storage, a full queue
// refuses, and two threads pass rows whole and in order.
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "engine/spsc_queue.h"

namespace {

// A row whose two halves must agree: a torn row shows.
struct Tagged_row {
    uint64_t number;
    uint64_t check; // number * 2654435761, worked out apart
};

Tagged_row tagged(uint64_t number) {
    return Tagged_row{number, number * 2654435761u};
}

TEST(Spsc_queue, RefusesWhenFullAndKeepsOrderAcrossTheWrap) {
    Spsc_queue<Tagged_row, 8> queue;
    EXPECT_EQ(queue.free_slots(), 8u);
    for (uint64_t i = 0; i < 8; ++i)
        ASSERT_TRUE(queue.try_push(tagged(i)));
    EXPECT_EQ(queue.free_slots(), 0u);
    EXPECT_FALSE(queue.try_push(tagged(99)));

    // Take three, put three more: the next rows stand where the first ones stood.
    Tagged_row row{};
    for (uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.try_pop(&row));
        EXPECT_EQ(row.number, i);
    }
    for (uint64_t i = 8; i < 11; ++i)
        ASSERT_TRUE(queue.try_push(tagged(i)));
    EXPECT_FALSE(queue.try_push(tagged(99)));
    for (uint64_t i = 3; i < 11; ++i) {
        ASSERT_TRUE(queue.try_pop(&row));
        EXPECT_EQ(row.number, i);
        EXPECT_EQ(row.check, i * 2654435761u);
    }
    EXPECT_FALSE(queue.try_pop(&row));
    EXPECT_EQ(queue.pushed(), 11u);
    EXPECT_EQ(queue.popped(), 11u);
    EXPECT_EQ(queue.free_slots(), 8u);
}

// A small queue, so the producer meets it full and the consumer empty many times.
TEST(Spsc_queue, TwoThreadsPassEveryRowWholeAndInOrder) {
    static Spsc_queue<Tagged_row, 64> queue;
    constexpr uint64_t ROWS = 300000;
    std::thread producer([] {
        for (uint64_t i = 0; i < ROWS;) {
            if (queue.try_push(tagged(i)))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    uint64_t out_of_order = 0;
    uint64_t torn = 0;
    Tagged_row row{};
    while (expected < ROWS) {
        if (!queue.try_pop(&row)) {
            std::this_thread::yield();
            continue;
        }
        if (row.number != expected) out_of_order++;
        if (row.check != row.number * 2654435761u) torn++;
        expected = row.number + 1;
    }
    producer.join();
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_FALSE(queue.try_pop(&row));
}

} // namespace
