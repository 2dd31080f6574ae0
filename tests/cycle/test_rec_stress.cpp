// The REC button on the main thread against the recording step on the input thread. A start
// request that meets the step's change from stop to idle must survive: after every press the
// recording must reach "recording" with a fresh file, never fall back to idle.
#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/recording.h"
#include "control/regulator.h"
#include "tests/cycle/cycle_files.h"

namespace {

// Guards against a hang only; the states are reached within microseconds normally.
bool wait_for_state(int32_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rec_state.load() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A short pause of varying length, so that the press lands at every point of the step.
void pause_for(int round) {
    std::atomic<int> spin{0};
    for (int i = 0; i < (round * 7919) % 512; ++i)
        spin.fetch_add(1, std::memory_order_relaxed);
}

TEST(Recording_threads, StartRequestsMeetingTheStopAreNeverLost) {
    const std::filesystem::path dir = test_case_dir();
    rec_close();
    rec_state.store(REC_IDLE);
    rec_set_path(dir.string());
    rec_start_writer();
    reg_init(70);

    std::atomic<int> running{1};
    std::atomic<int> bad_state{0};
    std::thread input([&] {
        while (running.load() != 0) {
            rec_step(0.5, 25.0, 24.0, 24.5);
            const int32_t state = rec_state.load();
            if (state < REC_IDLE || state > REC_STOP_REQUEST) bad_state.store(1);
        }
    });

    // Each round: recording, then release and press almost at once. Whether the press lands
    // before, during or after the step's change from 3 to 0, recording must resume.
    constexpr int ROUNDS = 1000;
    bool lost = false;
    rec_button(1);
    for (int round = 0; round < ROUNDS && !lost; ++round) {
        lost = !wait_for_state(REC_RECORDING);
        rec_button(0);
        pause_for(round);
        rec_button(1);
    }
    lost = lost || !wait_for_state(REC_RECORDING);
    // And a plain release still stops.
    rec_button(0);
    const bool stopped = wait_for_state(REC_IDLE);
    rec_button(1);
    lost = lost || !wait_for_state(REC_RECORDING);
    running.store(0);
    input.join();
    // The input thread steps far faster than any control period, so the queue may have been
    // full when the last press was taken up: its begin is then owed to the next step, which
    // this thread now takes (the input thread has ended), once the writer has made room.
    ASSERT_TRUE(rec_sync(10000));
    rec_step(0.5, 25.0, 24.0, 24.5);

    EXPECT_FALSE(lost) << "a start request was lost; state " << rec_state.load();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(bad_state.load(), 0);
    ASSERT_TRUE(rec_sync(10000));
    ASSERT_TRUE(rec_file_open());
    const std::vector<std::string> lines = read_lines(dir / "rec.csv");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "t;duty;w;y;y_pred");
    EXPECT_EQ(lines[1], "s;%;Hz;Hz;Hz");
    for (size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].find(';')), ";0.500000;25.000000;24.000000;24.500000");
    }
    // The file starts at time 0 unless the full queue dropped its first periods (then the gap
    // shows in the time column, and the drop was told).
    int64_t dropped = 0;
    int64_t count = 0;
    for (Rec_news news = rec_take_news(&count); news != REC_NEWS_NONE; news = rec_take_news(&count))
        if (news == REC_NEWS_DROPPED) dropped += count;
    std::printf("%lld periods dropped on a full queue\n", static_cast<long long>(dropped));
    if (lines.size() > 2 && dropped == 0) {
        EXPECT_EQ(csv_field(lines[2], 0), "0.000000");
    }
    rec_close();
}

} // namespace
