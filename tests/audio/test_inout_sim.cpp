// The streaming engine on the motor simulator in virtual time: buffer arithmetic, the first
// output buffer and its delay, the notification sequence, refused arguments, reopening,
// closing, a device that stalls, one that is lost and a driver that hangs.
#include "audio/period_rate.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "tests/audio/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

Side_log in_log;
Side_log out_log;
uint8_t refill_mark = 200; // what the output callback writes into every refill

// The loss and the news come from the output-servicing thread: counted apart from the input
// side's log.
std::atomic<int32_t> lost_calls;
std::atomic<int32_t> news_calls;
std::atomic<int32_t> in_data_when_lost;
std::atomic<int32_t> out_data_when_lost;

int on_input(int32_t code, uint8_t* data, int32_t frames, int32_t rate) {
    if (code == IO_DEVICE_LOST) {
        in_data_when_lost = in_log.data_calls.load();
        out_data_when_lost = out_log.data_calls.load();
        lost_calls++;
        return 0;
    }
    if (code == IO_DEVICE_NEWS) {
        news_calls++;
        return 0;
    }
    side_log_add(&in_log, code, data, frames, rate, sim_device_position());
    return 0;
}

int on_output(int32_t code, uint8_t* data, int32_t frames, int32_t rate) {
    side_log_add(&out_log, code, data, frames, rate, sim_device_position());
    if (data) std::memset(data, refill_mark, 2 * static_cast<size_t>(frames));
    return 0;
}

// First played frame that is not silence (timeline thread; read after io_close).
int64_t first_sound;

void find_first_sound(int64_t position, const uint8_t* played, const uint8_t*, int32_t frames,
                      void*) {
    if (first_sound >= 0 || !played) return;
    for (int32_t i = 0; i < 2 * frames; i++)
        if (played[i] != 128) {
            first_sound = position + i / 2;
            return;
        }
}

bool left_calls_returned() {
    int32_t still = 0;
    io_get_abandoned(nullptr, &still);
    return still == 0;
}

class Engine_on_simulator : public ::testing::Test {
  protected:
    int sim_in = -1;
    int sim_out = -1;

    void SetUp() override {
        io_get_num_devs(&sim_in, &sim_out);
        sim_in--;
        sim_out--;
        sim_device_set_virtual_time(1);
        sim_device_set_stalled(0);
        sim_device_set_skipping(0);
        sim_device_set_hung(0);
        sim_device_set_tap(nullptr, nullptr);
        side_log_clear(&in_log);
        side_log_clear(&out_log);
        lost_calls = 0;
        news_calls = 0;
    }

    void TearDown() override {
        sim_device_set_hung(0);
        io_close();
        sim_device_set_stalled(0);
        sim_device_set_skipping(0);
        sim_device_set_tap(nullptr, nullptr);
        wait_until(left_calls_returned); // calls left behind end before the next test opens
    }

    int open(int rate, int period, int delay = 0) {
        return io_open(sim_in, sim_out, rate, period, delay, on_input, on_output);
    }

    static bool input_buffers(int n) {
        return wait_until([n] { return in_log.data_calls.load() >= n; });
    }
};

TEST_F(Engine_on_simulator, simulator_is_the_last_device_of_both_lists) {
    char name[32];
    ASSERT_EQ(io_get_dev_name(0, sim_in, name), 0);
    EXPECT_STREQ(name, "Vantor motor simulator");
    ASSERT_EQ(io_get_dev_name(1, sim_out, name), 0);
    EXPECT_STREQ(name, "Vantor motor simulator");
    for (int kind = 0; kind < 2; kind++)
        for (int i = 0; i <= (kind ? sim_out : sim_in); i++) {
            std::memset(name, 'x', sizeof name);
            ASSERT_EQ(io_get_dev_name(kind, i, name), 0);
            EXPECT_LE(std::strlen(name), 31u);
        }
}

TEST_F(Engine_on_simulator, device_queries_refuse_bad_arguments) {
    char name[32] = "unchanged";
    EXPECT_EQ(io_get_dev_name(0, sim_in, nullptr), 1);
    EXPECT_EQ(io_get_dev_name(0, sim_in + 1, name), 2);
    EXPECT_EQ(io_get_dev_name(1, -1, name), 2);
    EXPECT_EQ(io_get_dev_name(2, 0, name), 2);
    EXPECT_STREQ(name, "unchanged");
    int outputs = -7;
    io_get_num_devs(nullptr, &outputs); // a missing place is skipped
    EXPECT_EQ(outputs, sim_out + 1);
    EXPECT_EQ(io_get_buffer_size(nullptr), 1);
}

struct Size_case {
    int rate, period, in_bytes, out_bytes;
};

class Buffer_sizes : public Engine_on_simulator, public ::testing::WithParamInterface<Size_case> {};

TEST_P(Buffer_sizes, input_and_output_buffers_follow_the_rate_and_period) {
    Size_case c = GetParam();
    ASSERT_EQ(open(c.rate, c.period), 0);
    int32_t size = -1;
    ASSERT_EQ(io_get_buffer_size(&size), 0);
    EXPECT_EQ(size, c.in_bytes);
    ASSERT_TRUE(input_buffers(2));
    ASSERT_TRUE(wait_until([] { return out_log.data_calls.load() >= 2; }));
    io_close();
    EXPECT_EQ(in_log.code[1], IO_IN_DATA);
    EXPECT_EQ(in_log.frames[1], c.in_bytes / 2);
    EXPECT_EQ(in_log.rate[1], c.rate);
    EXPECT_EQ(out_log.code[1], IO_OUT_DONE);
    EXPECT_EQ(out_log.frames[1], c.out_bytes / 2);
    EXPECT_EQ(out_log.rate[1], c.rate);
}

INSTANTIATE_TEST_SUITE_P(Table, Buffer_sizes,
                         ::testing::Values(Size_case{8000, 50, 800, 400},
                                           Size_case{44100, 70, 6172, 3086},
                                           Size_case{48000, 70, 6720, 3360},
                                           Size_case{192000, 50, 19200, 9600}));

TEST_F(Engine_on_simulator, notifications_come_in_order_one_per_buffer) {
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(12));
    EXPECT_EQ(sim_device_dry_count(), 0u); // every refill came in time
    io_close();

    // input: 958, then a 960 at the end of every input period, 959 at the close
    ASSERT_GE(in_log.calls.load(), 14);
    EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
    EXPECT_FALSE(in_log.has_data[0]);
    EXPECT_EQ(in_log.frames[0], 0);
    int data_calls = in_log.data_calls.load();
    for (int i = 1; i <= data_calls && i < LOG_SIZE; i++) {
        ASSERT_EQ(in_log.code[i], IO_IN_DATA) << i;
        EXPECT_EQ(in_log.position[i], 400 * i) << i;
    }
    EXPECT_EQ(in_log.calls.load(), data_calls + 2);
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);

    // output: 955, a 957 at the end of every played buffer, 956 at the close
    EXPECT_EQ(out_log.code[0], IO_OUT_OPEN);
    int played = out_log.data_calls.load();
    ASSERT_GE(played, 20);
    for (int i = 1; i <= played && i < LOG_SIZE; i++) {
        ASSERT_EQ(out_log.code[i], IO_OUT_DONE) << i;
        EXPECT_EQ(out_log.position[i], 200 * i) << i;
    }
    EXPECT_EQ(out_log.calls.load(), played + 2);
    EXPECT_EQ(out_log.last_code, IO_OUT_CLOSE);

    // on a shared boundary the output's refill comes before the control step
    for (int i = 1; 2 * i <= played && i <= data_calls && 2 * i < LOG_SIZE; i++) {
        ASSERT_EQ(out_log.position[2 * i], in_log.position[i]);
        EXPECT_LT(out_log.order[2 * i], in_log.order[i]) << i;
    }
}

TEST_F(Engine_on_simulator, runs_without_callbacks) {
    ASSERT_EQ(io_open(sim_in, sim_out, 8000, 50, 0, nullptr, nullptr), 0);
    ASSERT_TRUE(wait_until([] { return sim_device_position() >= 4000; }));
    EXPECT_EQ(sim_device_dry_count(), 0u); // the engine refills without a callback
    io_close();
    EXPECT_EQ(in_log.calls.load(), 0);
}

struct Delay_case {
    int delay_ms;
    int first_frames; // 2 * ((2 * 8000 * D) / 2000) / 2 + 200
};

class First_output_buffer : public Engine_on_simulator,
                            public ::testing::WithParamInterface<Delay_case> {};

// Buffer 0 plays once with the first length, then buffer 1; the first refill sounds after
// both, P + D into the stream.
TEST_P(First_output_buffer, is_lengthened_by_the_delay_and_plays_silence) {
    Delay_case c = GetParam();
    first_sound = -1;
    sim_device_set_tap(find_first_sound, nullptr);
    ASSERT_EQ(open(8000, 50, c.delay_ms), 0);
    ASSERT_TRUE(wait_until([] { return out_log.data_calls.load() >= 4; }));
    io_close();
    EXPECT_EQ(out_log.position[1], c.first_frames);
    EXPECT_EQ(out_log.position[2], c.first_frames + 200);
    EXPECT_EQ(out_log.position[3], c.first_frames + 400);
    EXPECT_EQ(out_log.frames[1], 200); // refilled at the regular length
    EXPECT_EQ(first_sound, c.first_frames + 200);
}

INSTANTIATE_TEST_SUITE_P(Table, First_output_buffer,
                         ::testing::Values(Delay_case{0, 200}, Delay_case{20, 360},
                                           Delay_case{100, 1000}, Delay_case{333, 2864}));

struct Bad_open {
    int rate, period, delay;
};

class Refused_arguments : public Engine_on_simulator,
                          public ::testing::WithParamInterface<Bad_open> {};

TEST_P(Refused_arguments, change_nothing_while_closed_or_running) {
    Bad_open c = GetParam();
    EXPECT_EQ(io_open(sim_in, sim_out, c.rate, c.period, c.delay, on_input, on_output), 1);
    EXPECT_EQ(in_log.calls.load(), 0);
    EXPECT_EQ(out_log.calls.load(), 0);

    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(1));
    EXPECT_EQ(io_open(sim_in, sim_out, c.rate, c.period, c.delay, on_input, on_output), 1);
    int32_t size = 0;
    io_get_buffer_size(&size);
    EXPECT_EQ(size, 800);
    int before = in_log.data_calls.load();
    ASSERT_TRUE(input_buffers(before + 3)); // the running streams went on
    io_close();
    EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
    EXPECT_EQ(in_log.frames[1], 400);
}

INSTANTIATE_TEST_SUITE_P(Table, Refused_arguments,
                         ::testing::Values(Bad_open{7999, 50, 0}, Bad_open{192001, 50, 0},
                                           Bad_open{8000, 49, 0}, Bad_open{8000, 20, 0},
                                           Bad_open{8000, 10001, 0}, Bad_open{8000, 50, -1},
                                           Bad_open{8000, 50, 10001}));

TEST_F(Engine_on_simulator, opens_again_with_other_settings) {
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
    io_close();
    side_log_clear(&in_log);
    side_log_clear(&out_log);

    ASSERT_EQ(open(44100, 70, 20), 0);
    int32_t size = 0;
    io_get_buffer_size(&size);
    EXPECT_EQ(size, 6172);
    ASSERT_TRUE(input_buffers(2));
    io_close();
    EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
    EXPECT_EQ(in_log.frames[1], 3086);
    EXPECT_EQ(in_log.rate[1], 44100);
    EXPECT_EQ(in_log.position[2], 2 * 3086);
    EXPECT_EQ(out_log.position[1], 2 * ((2 * 44100 * 20) / 2000) / 2 + 1543);
}

TEST_F(Engine_on_simulator, opening_an_open_engine_closes_it_first) {
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
    ASSERT_EQ(open(44100, 70), 0);
    int first_run = in_log.data_calls.load();
    ASSERT_TRUE(input_buffers(first_run + 2));
    io_close();
    // In virtual time the first run may fill the whole log before the reopen.
    ASSERT_EQ(in_log.marks, 4);
    EXPECT_EQ(in_log.mark_code[0], IO_IN_OPEN);
    EXPECT_EQ(in_log.mark_code[1], IO_IN_CLOSE);
    EXPECT_EQ(in_log.frames_before_mark[1], 400);
    EXPECT_EQ(in_log.mark_code[2], IO_IN_OPEN);
    EXPECT_EQ(in_log.mark_code[3], IO_IN_CLOSE);
    EXPECT_EQ(in_log.frames_before_mark[3], 3086);
}

TEST_F(Engine_on_simulator, close_with_nothing_open_does_nothing) {
    io_close();
    io_close();
    EXPECT_EQ(in_log.calls.load(), 0);
    EXPECT_EQ(out_log.calls.load(), 0);
    ASSERT_EQ(open(8000, 50), 0); // and the engine still opens
    ASSERT_TRUE(input_buffers(1));
}

TEST_F(Engine_on_simulator, a_stalled_device_does_not_hang_the_close) {
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(3));
    sim_device_set_stalled(1);
    io_close(); // waits a few periods, then resets the devices
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
    EXPECT_EQ(out_log.last_code, IO_OUT_CLOSE);

    sim_device_set_stalled(0);
    side_log_clear(&in_log);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
}

using Clock = std::chrono::steady_clock;

double in_seconds(int ms) {
    return ms / 1000.0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Io_news news_now() {
    Io_news news{};
    io_get_news(&news);
    return news;
}

bool news_becomes(int32_t kind, int seconds) {
    return wait_until([kind] { return news_now().kind == kind; }, seconds);
}

// Stalled on the wall clock: late once a period is IO_LATE_AFTER_MS overdue, lost after
// max(3 periods, IO_LOSS_SILENCE_MS) without an input buffer.
TEST_F(Engine_on_simulator, a_device_that_stops_delivering_is_late_then_lost_once) {
    sim_device_set_virtual_time(0);
    char name[32] = "untouched";
    EXPECT_EQ(io_get_lost_device(nullptr), 1);
    ASSERT_EQ(open(8000, 50), 0);
    EXPECT_EQ(io_get_lost_device(name), 2);
    ASSERT_TRUE(input_buffers(3));
    Lateness_probe machine;
    sim_device_set_stalled(1);
    const Clock::time_point stalled = Clock::now();
    ASSERT_TRUE(news_becomes(IO_NEWS_LATE, 5));
    EXPECT_STREQ(news_now().name, "Vantor motor simulator");
    EXPECT_EQ(lost_calls.load(), 0);
    EXPECT_GT(news_calls.load(), 0);
    ASSERT_TRUE(wait_until([] { return lost_calls.load() > 0; }, 10));
    const double after = seconds_since(stalled);
    // the silence counts from the last buffer, which came up to a period before the stall
    EXPECT_GE(after, in_seconds(IO_LOSS_SILENCE_MS - 50));
    const std::string too_busy =
        late_beyond("lost", after, in_seconds(IO_LOSS_SILENCE_MS) + 1.5, machine);
    ASSERT_EQ(io_get_lost_device(name), 0);
    EXPECT_STREQ(name, "Vantor motor simulator");

    // The loop has stopped: the device coming back gets no buffer refilled, so the motor
    // hears silence rather than the last duty.
    sim_device_set_stalled(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(in_log.data_calls.load(), in_data_when_lost.load());
    EXPECT_EQ(out_log.data_calls.load(), out_data_when_lost.load());
    EXPECT_EQ(lost_calls.load(), 1);

    const Clock::time_point closing = Clock::now();
    io_close();
    EXPECT_LE(seconds_since(closing), 0.4 + 0.2 + 2.0); // the drains, then the device calls
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
    side_log_clear(&in_log);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
    EXPECT_EQ(io_get_lost_device(name), 2);
    EXPECT_EQ(lost_calls.load(), 1);
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

// A desktop server gives its first buffer a second or two after the start: the engine waits
// for it, says so, and runs on once it comes.
TEST_F(Engine_on_simulator, a_device_that_starts_late_is_waited_for_not_lost) {
    sim_device_set_virtual_time(0);
    sim_device_set_stalled(1);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(news_becomes(IO_NEWS_WAITING, 5));
    EXPECT_STREQ(news_now().name, "Vantor motor simulator");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(lost_calls.load(), 0);
    EXPECT_EQ(in_log.data_calls.load(), 0);
    EXPECT_EQ(news_now().kind, IO_NEWS_WAITING);
    EXPECT_GE(news_now().figure, 2000);

    sim_device_set_stalled(0);
    ASSERT_TRUE(input_buffers(5));
    EXPECT_TRUE(news_becomes(IO_NEWS_RUNNING, 5));
    EXPECT_EQ(lost_calls.load(), 0);
}

// One that never delivers is lost once the start allowance is over, not before.
TEST_F(Engine_on_simulator, a_device_that_never_starts_is_lost_after_the_allowance) {
    sim_device_set_virtual_time(0);
    sim_device_set_stalled(1);
    Lateness_probe machine;
    const Clock::time_point opened = Clock::now(); // the allowance starts within the open
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(wait_until([] { return lost_calls.load() > 0; }, 15));
    const double after = seconds_since(opened);
    EXPECT_GE(after, in_seconds(IO_START_ALLOWANCE_MS));
    EXPECT_EQ(in_log.data_calls.load(), 0);
    const std::string too_busy =
        late_beyond("lost", after, in_seconds(IO_START_ALLOWANCE_MS) + 1.5, machine);
    if (!too_busy.empty()) GTEST_SKIP() << too_busy;
}

// A device that delivers every other period is told with its long-run share once two windows of
// the device's own time (IO_RATE_WINDOW_MS each here) and the long run showed it, and is on pace again after one
// window back in step; in virtual time, so only the simulator's clock counts. Before, the
// same stretch in step tells nothing.
TEST_F(Engine_on_simulator, a_device_that_delivers_every_other_period_is_told) {
    const int rate = 8000;
    const auto frames_of = [rate](int ms) { return int64_t{rate} * ms / 1000; };
    const auto ran_for = [&](int ms) {
        const int64_t until = sim_device_position() + frames_of(ms);
        return wait_until([until] { return sim_device_position() >= until; });
    };
    ASSERT_EQ(open(rate, 50), 0);
    ASSERT_TRUE(ran_for(3 * IO_RATE_WINDOW_MS));
    EXPECT_EQ(news_now().kind, IO_NEWS_RUNNING);
    EXPECT_EQ(news_calls.load(), 0);

    sim_device_set_skipping(1);
    ASSERT_TRUE(news_becomes(IO_NEWS_RATE, 10));
    const Io_news news = news_now();
    EXPECT_STREQ(news.name, "Vantor motor simulator");
    // The long run's share: the windows in step before count too, so it lies between half and
    // the band's edge ...
    EXPECT_GE(news.figure, 50);
    EXPECT_LT(news.figure, IO_RATE_LOW_PERCENT);
    // and the simulator really gave half of them: counted against the frames it moved
    const int64_t from = sim_device_position();
    const int32_t buffers_before = in_log.data_calls.load();
    ASSERT_TRUE(ran_for(2 * IO_RATE_WINDOW_MS));
    const int64_t moved = sim_device_position() - from;
    EXPECT_NEAR(in_log.data_calls.load() - buffers_before, static_cast<double>(moved) / 800, 2);
    // ... and once every window of the long run is at half pace it is half (400-frame buffers
    // one in 800 frames, 20 in each window of 2 s of 40 periods), as closely as the news follows
    // a figure that moves
    ASSERT_TRUE(ran_for(IO_RATE_LONG_WINDOWS * IO_RATE_WINDOW_MS));
    EXPECT_GE(news_now().figure, 50);
    EXPECT_LE(news_now().figure, 55); // the news follows in steps of 5 %

    sim_device_set_skipping(0);
    EXPECT_TRUE(news_becomes(IO_NEWS_RUNNING, 10));
}

// In virtual time the simulator waits for the engine: time without buffers is no loss.
TEST_F(Engine_on_simulator, a_stall_in_virtual_time_is_no_loss) {
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(3));
    sim_device_set_stalled(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(lost_calls.load(), 0);
    char name[32];
    EXPECT_EQ(io_get_lost_device(name), 2);
}

TEST_F(Engine_on_simulator, a_hung_driver_is_left_behind_and_the_close_still_returns) {
    int32_t abandoned_before = 0;
    io_get_abandoned(&abandoned_before, nullptr);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(3));
    sim_device_set_stalled(1);
    sim_device_set_hung(1);
    const Clock::time_point closing = Clock::now();
    io_close();
    const double took = seconds_since(closing);
    // input drain 4 P + 100 ms, output drain 2 (P + D) + 100 ms, then the 2 s for the calls
    EXPECT_GE(took, 2.0);
    EXPECT_LE(took, 0.3 + 0.2 + 2.0 + 0.5);
    int32_t abandoned = 0;
    int32_t running = 0;
    io_get_abandoned(&abandoned, &running);
    EXPECT_EQ(abandoned, abandoned_before + 1);
    EXPECT_EQ(running, 1);
    const int32_t calls_when_left = in_log.calls.load();

    // The device is still held by its stuck calls; the lists cannot be read anew under them.
    EXPECT_EQ(io_refresh_devs(), 1);
    sim_device_set_stalled(0);
    EXPECT_EQ(io_open(sim_in, sim_out, 8000, 50, 0, nullptr, nullptr), 5);

    sim_device_set_hung(0);
    ASSERT_TRUE(wait_until(left_calls_returned, 10));
    io_get_abandoned(&abandoned, nullptr);
    EXPECT_EQ(abandoned, abandoned_before + 1);
    EXPECT_EQ(in_log.calls.load(), calls_when_left); // nothing of the left run came through
    EXPECT_EQ(io_refresh_devs(), 0);
    side_log_clear(&in_log);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
}

// A driver that does not answer its open: Start is refused within the bound, the device stays
// refused while the call is stuck, and once it returns what it opened is closed again.
TEST_F(Engine_on_simulator, an_open_that_does_not_return_is_refused_within_the_bound) {
    int32_t abandoned_before = 0;
    io_get_abandoned(&abandoned_before, nullptr);
    sim_device_set_hung(1);
    const Clock::time_point opening = Clock::now();
    EXPECT_EQ(open(8000, 50), 5);
    const double took = seconds_since(opening);
    EXPECT_GE(took, in_seconds(IO_DEVICE_CALL_MS));
    EXPECT_LE(took, in_seconds(IO_DEVICE_CALL_MS) + 0.5);
    int32_t abandoned = 0;
    int32_t running = 0;
    io_get_abandoned(&abandoned, &running);
    EXPECT_EQ(abandoned, abandoned_before + 1);
    EXPECT_EQ(running, 1);

    const Clock::time_point again = Clock::now();
    EXPECT_EQ(open(8000, 50), 5); // refused at once: its backend is held
    EXPECT_LE(seconds_since(again), 0.2);
    EXPECT_EQ(io_refresh_devs(), 1);

    sim_device_set_hung(0);
    ASSERT_TRUE(wait_until(left_calls_returned, 10));
    EXPECT_EQ(in_log.calls.load(), 0); // nothing of the left open came through
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(2));
}

TEST_F(Engine_on_simulator, refreshing_the_lists_is_refused_while_open) {
    ASSERT_EQ(open(8000, 50), 0);
    EXPECT_EQ(io_refresh_devs(), 1);
    io_close();
    EXPECT_EQ(io_refresh_devs(), 0);
    int num_in = 0;
    int num_out = 0;
    io_get_num_devs(&num_in, &num_out);
    char name[32];
    ASSERT_EQ(io_get_dev_name(0, num_in - 1, name), 0);
    EXPECT_STREQ(name, "Vantor motor simulator");
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(1));
}

struct Bad_device {
    int in_offset, out_offset; // from the simulator's index; -1000 stands for index -1
    int result;
};

class Bad_devices : public Engine_on_simulator, public ::testing::WithParamInterface<Bad_device> {};

TEST_P(Bad_devices, fail_with_the_side_that_cannot_open) {
    Bad_device c = GetParam();
    int in = c.in_offset == -1000 ? -1 : sim_in + c.in_offset;
    int out = c.out_offset == -1000 ? -1 : sim_out + c.out_offset;
    EXPECT_EQ(io_open(in, out, 8000, 50, 0, on_input, on_output), c.result);
    // an input opened before the output failed was closed again, without ever starting
    if (c.result == 4) {
        EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
        EXPECT_EQ(in_log.data_calls.load(), 0);
        EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
    } else {
        EXPECT_EQ(in_log.calls.load(), 0);
    }
    EXPECT_EQ(out_log.data_calls.load(), 0);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(1));
}

INSTANTIATE_TEST_SUITE_P(Table, Bad_devices,
                         ::testing::Values(Bad_device{-1000, 0, 3}, Bad_device{1, 0, 3},
                                           Bad_device{0, -1000, 4}, Bad_device{0, 1, 4}));

TEST_F(Engine_on_simulator, the_wall_clock_paces_the_program_mode) {
    sim_device_set_virtual_time(0);
    ASSERT_EQ(open(8000, 50), 0);
    ASSERT_TRUE(input_buffers(3));
    io_close();
    EXPECT_EQ(in_log.code[0], IO_IN_OPEN);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(in_log.code[i], IO_IN_DATA);
        EXPECT_EQ(in_log.frames[i], 400);
    }
    EXPECT_EQ(in_log.last_code, IO_IN_CLOSE);
    EXPECT_EQ(out_log.code[0], IO_OUT_OPEN);
    EXPECT_EQ(out_log.last_code, IO_OUT_CLOSE);
}

} // namespace
