// The wave view's hand-over across threads: the input thread stores constant-valued buffers
// while another thread claims, reads and releases; every claimed buffer must be one whole
// store. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plot/graph.h"

namespace {

constexpr int FRAMES = 256;
constexpr int STORES = 20000;

// Buffer k holds the value v = k % 251 in every byte and v % 7 frames fewer than a half, so a
// claim can tell whether its frame count belongs to its bytes.
int frames_of(uint8_t value) {
    return FRAMES - value % 7;
}

void store_buffers(std::atomic<bool>* done, int* failures) {
    std::vector<uint8_t> buffer(FRAMES * 2);
    for (int k = 0; k < STORES; ++k) {
        const auto value = static_cast<uint8_t>(k % 251);
        std::fill(buffer.begin(), buffer.end(), value);
        if (graph_wave_store(buffer.data(), frames_of(value)) != 0) ++*failures;
    }
    done->store(true);
}

TEST(WaveHandOver, EveryClaimedBufferIsOneWholeStore) {
    ASSERT_EQ(graph_wave_alloc(FRAMES * 2), 0);
    std::atomic<bool> done{false};
    int store_failures = 0;
    std::thread writer(store_buffers, &done, &store_failures);
    int claims = 0;
    int torn = 0;
    while (!done.load() || claims < 1000) {
        const uint8_t* data = nullptr;
        int32_t frames = 0;
        if (graph_wave_claim(&data, &frames) != 0) continue;
        ++claims;
        const uint8_t value = data[0];
        if (frames != frames_of(value)) ++torn;
        for (int i = 0; i < frames * 2; ++i)
            if (data[i] != value) {
                ++torn;
                break;
            }
        graph_wave_release();
    }
    writer.join();
    EXPECT_EQ(store_failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_GE(claims, 1000);
    graph_wave_free();
}

// Start may allocate after the stream has begun delivering: a store then meets either the
// old storage, the new one, or none, never storage being replaced.
TEST(WaveHandOver, ReallocationWhileStoring) {
    ASSERT_EQ(graph_wave_alloc(FRAMES * 2), 0);
    std::atomic<bool> done{false};
    std::thread writer([&done] {
        std::vector<uint8_t> buffer(FRAMES * 2, 77);
        while (!done.load())
            graph_wave_store(buffer.data(), FRAMES);
    });
    for (int k = 0; k < 500; ++k) {
        ASSERT_EQ(graph_wave_alloc(FRAMES * 2 - 2 * (k % 3)), 0);
        const uint8_t* data = nullptr;
        int32_t frames = 0;
        if (graph_wave_claim(&data, &frames) == 0) {
            EXPECT_EQ(data[0], 77);
            EXPECT_EQ(data[frames * 2 - 1], 77);
            graph_wave_release();
        }
    }
    done.store(true);
    writer.join();
    EXPECT_EQ(graph_wave_free(), 0);
    const uint8_t byte = 1;
    EXPECT_EQ(graph_wave_store(&byte, 1), 1);
}

} // namespace
