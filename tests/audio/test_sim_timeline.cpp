// The simulator on a busy computer: its timeline thread wakes late (here: the tap, which runs
// on that thread, sleeps now and then). A late buffer must hold the same samples as an early
// one: the engine runs twice on the wall clock with an output that depends only on the order
// of its refills, once with the timeline starved and once not, and the plant must record the
// same samples, with nothing dropped and nothing played dry. Both runs begin with the plant
// at rest and both sides holding buffers, however late the engine opened.
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "tests/audio/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int RATE = 8000;
constexpr int PERIOD_MS = 50;
constexpr int64_t COMPARED_FRAMES = 2 * RATE; // after the output began
constexpr int64_t STARVE_EVERY_FRAMES = RATE / 4;
constexpr int STARVE_MS = 200; // four periods: past the three input buffers

// Filled on the timeline thread through the tap; read after io_close.
struct Timeline {
    std::vector<uint8_t> recorded = std::vector<uint8_t>(2 * 4 * RATE, 0);
    int64_t first_played = -1; // position of the first frame of the first output buffer
    int64_t first_recorded = -1;
    int64_t next_recorded = -1; // where the recording goes on without a gap
    int64_t gaps = 0;           // recorded stretches that did not follow the last one
    int64_t dry = 0;            // frames played as silence for want of a buffer
    int64_t next_starve = -1;
    bool starve = false;
};

Timeline timeline;

void watch_timeline(int64_t position, const uint8_t* played, const uint8_t* recorded,
                    int32_t frames, void*) {
    Timeline& t = timeline;
    if (played && t.first_played < 0) {
        t.first_played = position;
        t.next_starve = position + STARVE_EVERY_FRAMES;
    }
    const bool compared = t.first_played >= 0 && position < t.first_played + COMPARED_FRAMES;
    if (compared && !played) t.dry += frames;
    if (recorded) {
        if (t.first_recorded < 0) t.first_recorded = position;
        if (compared && t.next_recorded >= 0 && position != t.next_recorded) t.gaps++;
        t.next_recorded = position + frames;
        const int64_t from = t.first_played < 0 ? -1 : position - t.first_played;
        for (int32_t i = 0; from >= 0 && i < frames; i++) {
            const int64_t at = 2 * (from + i);
            if (at + 1 >= static_cast<int64_t>(t.recorded.size())) break;
            t.recorded[static_cast<size_t>(at)] = recorded[2 * i];
            t.recorded[static_cast<size_t>(at + 1)] = recorded[2 * i + 1];
        }
    }
    if (t.starve && t.next_starve >= 0 && position >= t.next_starve) {
        t.next_starve += STARVE_EVERY_FRAMES;
        std::this_thread::sleep_for(std::chrono::milliseconds(STARVE_MS));
    }
}

// A 500 Hz square wave at 50 % duty over the frames written so far: the n-th refill always
// holds the same samples, whenever it is written (output-servicing thread only).
int64_t written;

int fill_wave(int32_t code, uint8_t* data, int32_t frames, int32_t) {
    if (code != IO_OUT_DONE || !data) return 0;
    for (int32_t i = 0; i < frames; i++, written++) {
        const uint8_t level = (written / 8) % 2 ? 255 : 0;
        data[2 * i] = level;
        data[2 * i + 1] = level;
    }
    return 0;
}

std::atomic<int32_t> in_buffers;
std::atomic<int32_t> lost;

int count_input(int32_t code, uint8_t* data, int32_t, int32_t) {
    if (data) in_buffers++;
    if (code == IO_DEVICE_LOST) lost++;
    return 0;
}

class Simulator_timeline : public ::testing::Test {
  protected:
    Motor_params saved{};

    void SetUp() override {
        sim_device_params(&saved);
        Motor_params quiet = saved;
        quiet.noise_lsb = 0.0; // nothing but the drive decides what is recorded
        sim_device_set_params(&quiet);
        sim_device_set_virtual_time(0);
        sim_device_set_stalled(0);
    }

    void TearDown() override {
        io_close();
        sim_device_set_tap(nullptr, nullptr);
        sim_device_set_params(&saved);
    }

    // Runs until COMPARED_FRAMES have been recorded after the output began.
    static Timeline run(bool starve) {
        timeline = Timeline{};
        timeline.starve = starve;
        written = 0;
        in_buffers = 0;
        lost = 0;
        sim_device_set_tap(watch_timeline, nullptr);
        int num_in = 0;
        int num_out = 0;
        io_get_num_devs(&num_in, &num_out);
        // Held until both sides hold buffers: a late open would run the plant a while with
        // nothing played nor recorded, and its input coupling would start elsewhere.
        sim_device_set_stalled(1);
        EXPECT_EQ(io_open(num_in - 1, num_out - 1, RATE, PERIOD_MS, 0, count_input, fill_wave), 0);
        sim_device_set_stalled(0);
        // the output's first buffer starts within a period; then the compared stretch
        const int32_t buffers = static_cast<int32_t>(COMPARED_FRAMES * 1000 / RATE / PERIOD_MS) + 4;
        EXPECT_TRUE(wait_until([buffers] { return in_buffers.load() >= buffers; }, 60));
        io_close();
        return timeline;
    }
};

TEST_F(Simulator_timeline, a_starved_timeline_records_what_an_unstarved_one_does) {
    const Timeline calm = run(false);
    const Timeline starved = run(true);

    ASSERT_GE(calm.first_played, 0);
    ASSERT_EQ(starved.first_played, calm.first_played) << "the plant started elsewhere";
    EXPECT_EQ(calm.gaps, 0);
    EXPECT_EQ(starved.gaps, 0) << "recorded samples were dropped";
    EXPECT_EQ(calm.dry, 0);
    EXPECT_EQ(starved.dry, 0) << "the output ran dry";
    EXPECT_EQ(lost.load(), 0);
    int64_t differing = 0;
    int64_t first_difference = -1;
    for (int64_t i = 0; i < 2 * COMPARED_FRAMES; i++) {
        if (calm.recorded[static_cast<size_t>(i)] == starved.recorded[static_cast<size_t>(i)])
            continue;
        differing++;
        if (first_difference < 0) first_difference = i / 2;
    }
    EXPECT_EQ(differing, 0) << "first at frame " << first_difference << " after the output began";
}

} // namespace
