// The real audio path without hardware: the engine on the PortAudio backend through a JACK
// server (CI starts one with the dummy backend: jackd -d dummy -r 48000 -p 1024). Skips when
// no server answers.
#include "audio/vantor_inout.h"
#include "audio/wave_device.h"
#include "tests/audio/jack_support.h"
#include "tests/audio/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

Side_log in_log;
Side_log out_log;
std::atomic<int32_t> in_sound_bytes; // recorded bytes that were not 128
using Clock = std::chrono::steady_clock;
Clock::time_point first_filled, last_filled; // input notification thread; read after io_close

int on_input(int32_t code, uint8_t* data, int32_t frames, int32_t rate) {
    for (int32_t i = 0; data && i < 2 * frames; i++)
        if (data[i] != 128) in_sound_bytes.fetch_add(1);
    if (data) {
        last_filled = Clock::now();
        if (in_log.data_calls.load() == 0) first_filled = last_filled;
    }
    side_log_add(&in_log, code, data, frames, rate, 0);
    return 0;
}

int on_output(int32_t code, uint8_t* data, int32_t frames, int32_t rate) {
    side_log_add(&out_log, code, data, frames, rate, 0);
    return 0;
}

int entries(const char* dir) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        n++;
    }
    return n;
}

// The count once it has held for 200 ms (at most 2 s): a client thread of the server library
// may still be on its way out after the close returned; a leaked one stays.
int settled_entries(const char* dir) {
    int count = entries(dir);
    const auto give_up = Clock::now() + std::chrono::seconds(2);
    auto held_since = Clock::now();
    while (Clock::now() - held_since < std::chrono::milliseconds(200) && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = entries(dir);
        if (now != count) {
            count = now;
            held_since = Clock::now();
        }
    }
    return count;
}

class Engine_on_jack : public ::testing::Test {
  protected:
    int jack_in = -1;
    int jack_out = -1;

    void SetUp() override {
        if (!jack_server_answers(1)) GTEST_SKIP() << NO_JACK_SERVER;
        jack_in = jack_device(0);
        jack_out = jack_device(1);
        ASSERT_GE(jack_in, 0) << "a JACK server answers, but PortAudio lists no JACK input";
        ASSERT_GE(jack_out, 0) << "a JACK server answers, but PortAudio lists no JACK output";
        side_log_clear(&in_log);
        side_log_clear(&out_log);
        in_sound_bytes = 0;
    }

    void TearDown() override { io_close(); }
};

TEST_F(Engine_on_jack, streams_at_the_wall_clock_rate_three_times_without_leaks) {
    const int period_ms = 50;
    int threads_after_first = 0;
    int files_after_first = 0;
    std::string too_busy;
    for (int round = 0; round < 3; round++) {
        Lateness_probe machine;
        side_log_clear(&in_log);
        side_log_clear(&out_log);
        ASSERT_EQ(io_open(jack_in, jack_out, 48000, period_ms, 0, on_input, on_output), 0);
        ASSERT_TRUE(wait_until([] { return in_log.data_calls.load() >= 42; }, 10));
        // Two output buffers a period. On a busy machine the servicing thread may trail the
        // input by some buffers (70 refills against 42 inputs seen under two busy processes
        // a core) and catch up.
        const bool refilled = wait_until([] { return out_log.data_calls.load() >= 2 * 42 - 4; }, 2);
        const std::string refills = std::to_string(out_log.data_calls.load()) +
                                    " output buffers refilled after 42 input buffers";
        io_close();
        int filled = in_log.data_calls.load();

        // From the first filled buffer to the last one, one buffer per period of the server's
        // clock. A busy machine delays the dummy backend's cycles, and it does not catch up:
        // fewer buffers (73 of 80 seen at a load of 12 per core), never more; a pace that is
        // off by a factor (two buffers a period, or one every other) still fails.
        double seconds = std::chrono::duration<double>(last_filled - first_filled).count();
        double expected = seconds * 1000.0 / period_ms;
        EXPECT_GE(seconds, 2.0);
        const std::string pace =
            std::to_string(filled) + " input buffers in " + std::to_string(seconds) + " s";
        // behind on a machine too busy for the server: a figure of the skip, not a failure
        if ((!refilled || filled - 1 < 0.75 * expected) && machine.too_busy()) {
            if (too_busy.empty())
                too_busy = "too busy to judge: " + refills + ", " + pace + "; " + machine.figures();
        } else {
            EXPECT_TRUE(refilled) << refills << "; " << machine.figures();
            EXPECT_GE(filled - 1, 0.75 * expected) << pace << "; " << machine.figures();
        }
        EXPECT_LE(filled - 1, 1.05 * expected + 1)
            << filled << " input buffers in " << seconds << " s";
        EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
        EXPECT_EQ(in_log.frames[1], 2400);
        EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
        EXPECT_EQ(out_log.code[0], IO_OUT_OPEN);
        EXPECT_EQ(out_log.frames[1], 1200);
        EXPECT_EQ(out_log.last_code, IO_OUT_CLOSE);
        EXPECT_EQ(in_sound_bytes.load(), 0); // the dummy backend records silence

        const int threads = settled_entries("/proc/self/task");
        const int files = entries("/proc/self/fd");
        if (round == 0) {
            threads_after_first = threads;
            files_after_first = files;
        } else {
            EXPECT_EQ(threads, threads_after_first) << "round " << round;
            EXPECT_EQ(files, files_after_first) << "round " << round;
        }
    }
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

TEST_F(Engine_on_jack, a_rate_the_server_refuses_fails_with_the_side_code) {
    int sim_in = 0;
    io_get_num_devs(&sim_in, nullptr);
    sim_in--;
    EXPECT_EQ(io_open(jack_in, jack_out, 44100, 50, 0, on_input, on_output), 3);
    EXPECT_EQ(io_open(sim_in, jack_out, 44100, 50, 0, on_input, on_output), 4);
    EXPECT_EQ(in_log.data_calls.load(), 0);
    EXPECT_EQ(out_log.calls.load(), 0);
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE); // the simulator's input was closed again
}

} // namespace
