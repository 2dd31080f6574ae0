// The wave view's hand-over on one thread: what a claim sees after each store.
#include <gtest/gtest.h>

#include <vector>

#include "plot/graph.h"

namespace {

// Storage is allocated with HALF_FRAMES * 2 = 200 bytes, and one half then holds 100 stereo frames
// of two bytes each.
constexpr int HALF_FRAMES = 100;

std::vector<uint8_t> constant_buffer(int frames, uint8_t value) {
    return std::vector<uint8_t>(static_cast<size_t>(frames) * 2, value);
}

// The preset frames of -1 cannot be mistaken for a stored count, since an empty store legitimately
// yields 0.
struct Claim {
    int result = 0;
    const uint8_t* data = nullptr;
    int32_t frames = -1;
};

Claim claim() {
    Claim c;
    c.result = graph_wave_claim(&c.data, &c.frames);
    return c;
}

class WaveStore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(graph_wave_alloc(HALF_FRAMES * 2), 0); }
    void TearDown() override { graph_wave_free(); }
};

// The release after a failed claim checks that releasing with nothing held does no harm.
TEST_F(WaveStore, NothingToClaimBeforeTheFirstStore) {
    EXPECT_EQ(claim().result, -1);
    graph_wave_release();
}

TEST_F(WaveStore, ClaimSeesTheNewestBuffer) {
    const auto a = constant_buffer(HALF_FRAMES, 10);
    const auto b = constant_buffer(40, 20);
    ASSERT_EQ(graph_wave_store(a.data(), HALF_FRAMES), 0);
    ASSERT_EQ(graph_wave_store(b.data(), 40), 0);
    const Claim c = claim();
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.frames, 40);
    EXPECT_EQ(c.data[0], 20);
    // 40 frames of two bytes fill indices 0 to 79, so this is the last byte of the newer, shorter
    // store.
    EXPECT_EQ(c.data[79], 20);
    graph_wave_release();
    // The drawing never clears ready: a refresh without a new buffer draws it again.
    EXPECT_EQ(claim().data, c.data);
    graph_wave_release();
}

TEST_F(WaveStore, StoresNeverTouchTheClaimedHalf) {
    const auto first = constant_buffer(HALF_FRAMES, 1);
    ASSERT_EQ(graph_wave_store(first.data(), HALF_FRAMES), 0);
    const Claim held = claim();
    ASSERT_EQ(held.result, 0);
    // Four stores (values 2 to 5) arrive while one half is held. With only one other half to
    // write, each must overwrite the previous unclaimed store instead of switching to the held
    // one.
    for (uint8_t v = 2; v < 6; ++v) {
        const auto next = constant_buffer(HALF_FRAMES, v);
        ASSERT_EQ(graph_wave_store(next.data(), HALF_FRAMES), 0);
    }
    for (int k = 0; k < HALF_FRAMES * 2; ++k)
        ASSERT_EQ(held.data[k], 1) << k;
    graph_wave_release();
    const Claim newest = claim();
    ASSERT_EQ(newest.result, 0);
    // Only the pointer value of the released claim is used here; its bytes may be overwritten once
    // released.
    EXPECT_NE(newest.data, held.data);
    EXPECT_EQ(newest.data[0], 5);
    graph_wave_release();
}

TEST_F(WaveStore, OversizedStoreCopiesOnlyWhatFits) {
    const auto big = constant_buffer(HALF_FRAMES * 3, 7);
    ASSERT_EQ(graph_wave_store(big.data(), HALF_FRAMES * 3), 0);
    const Claim c = claim();
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.frames, HALF_FRAMES);
    graph_wave_release();
}

TEST_F(WaveStore, StorageStartsSilent) {
    // A zero-frame store still needs a non-null pointer. It makes the half claimable without
    // writing to it, so the loop below sees the fill left by the allocation.
    const uint8_t none = 0;
    ASSERT_EQ(graph_wave_store(&none, 0), 0);
    const Claim c = claim();
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.frames, 0);
    for (int k = 0; k < HALF_FRAMES * 2; ++k)
        ASSERT_EQ(c.data[k], 128) << k;
    graph_wave_release();
}

TEST_F(WaveStore, ReallocationForgetsTheStoredBuffer) {
    const auto a = constant_buffer(HALF_FRAMES, 9);
    ASSERT_EQ(graph_wave_store(a.data(), HALF_FRAMES), 0);
    // No free comes first: allocating again over live storage must succeed and drop what was
    // stored.
    ASSERT_EQ(graph_wave_alloc(HALF_FRAMES * 2), 0);
    EXPECT_EQ(claim().result, -1);
}

TEST(WaveStoreWithoutStorage, StoresAndClaimsFail) {
    // These tests have no fixture, so this call removes any storage left behind and makes the
    // result independent of test order.
    graph_wave_free();
    const auto a = constant_buffer(4, 9);
    EXPECT_EQ(graph_wave_store(a.data(), 4), 1);
    EXPECT_EQ(claim().result, -1);
    EXPECT_EQ(graph_wave_alloc(0), 1);
    EXPECT_EQ(graph_wave_store(a.data(), 4), 1);
    // Sizes of zero and below are refused, and freeing when nothing is allocated still reports
    // success.
    EXPECT_EQ(graph_wave_alloc(-4), 1);
    EXPECT_EQ(graph_wave_free(), 0);
}

// Without storage a store is dropped.
TEST(WaveStoreWithoutStorage, AStoreBeforeAnyAllocationIsDropped) {
    const uint8_t byte = 1;
    EXPECT_EQ(graph_wave_store(&byte, 1), 1);
}

TEST_F(WaveStore, BadArguments) {
    const auto a = constant_buffer(4, 9);
    EXPECT_EQ(graph_wave_store(nullptr, 4), 1);
    EXPECT_EQ(graph_wave_store(a.data(), -1), 1);
    const uint8_t* data = nullptr;
    int32_t frames = 0;
    // Nothing has been stored, yet the result is 1 and not -1: bad arguments are told apart from
    // an empty store.
    EXPECT_EQ(graph_wave_claim(nullptr, &frames), 1);
    EXPECT_EQ(graph_wave_claim(&data, nullptr), 1);
}

} // namespace
