// The judge of a device's pace: the share of periods over hand-worked counts and times, and
// the verdicts over timelines of buffers that come in step, at half or twice the pace, with a
// slow first buffer and with a single hiccup.
#include "audio/period_rate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Share_case {
    int64_t buffers;
    int64_t elapsed_us;
    int64_t period_us;
    int32_t percent;
};

TEST(Period_rate, share_of_periods_is_rounded_to_the_nearest_per_cent) {
    const Share_case cases[] = {
        {40, 2000000, 50000, 100}, // in step
        {20, 2000000, 50000, 50},  // every other period
        {80, 2000000, 50000, 200}, // twice the pace
        {29, 2000000, 70000, 102}, // 101.5 rounds up
        {57, 4000000, 70000, 100}, // 99.75
        {3, 1000000, 70000, 21},   // 21.0
        {5, 0, 50000, 100},        // no time: nothing to judge
    };
    for (const Share_case& c : cases)
        EXPECT_EQ(period_rate_percent(c.buffers, c.elapsed_us, c.period_us), c.percent)
            << c.buffers << " buffers in " << c.elapsed_us << " us";
}

// Buffers of 50 ms delivered at the given gaps (us) after a first one at 0; what the judge
// says after each: -1 on pace, else the per cent it tells.
std::vector<int32_t> verdicts(const std::vector<int64_t>& gaps) {
    Period_rate rate;
    period_rate_init(&rate, 50000);
    std::vector<int32_t> said;
    int64_t at = 0;
    period_rate_delivered(&rate, at);
    for (int64_t gap : gaps) {
        at += gap;
        period_rate_delivered(&rate, at);
        said.push_back(period_rate_off(&rate) ? rate.percent : -1);
    }
    return said;
}

std::vector<int64_t> repeated(int64_t gap, int times) {
    return std::vector<int64_t>(static_cast<size_t>(times), gap);
}

std::vector<int64_t> joined(std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The window is 2 s here (40 periods of 50 ms is more than IO_RATE_WINDOW_PERIODS).
TEST(Period_rate, two_windows_off_the_pace_are_told_one_back_in_step_clears) {
    // in step: never told
    for (int32_t v : verdicts(repeated(50000, 200)))
        EXPECT_EQ(v, -1);

    // every other period: windows close at the 20th and 40th gap; told from the 40th
    std::vector<int32_t> half = verdicts(repeated(100000, 60));
    EXPECT_EQ(half[38], -1);
    EXPECT_EQ(half[39], 50);
    EXPECT_EQ(half[59], 50);

    // twice the pace: 80 buffers a window; told from the 160th
    std::vector<int32_t> twice = verdicts(repeated(25000, 170));
    EXPECT_EQ(twice[158], -1);
    EXPECT_EQ(twice[159], 200);

    // two windows at half pace, then in step: cleared at the next window's end (40 gaps on)
    std::vector<int32_t> back = verdicts(joined(repeated(100000, 40), repeated(50000, 40)));
    EXPECT_EQ(back[39], 50);
    EXPECT_EQ(back[78], 50);
    EXPECT_EQ(back[79], -1);
}

TEST(Period_rate, a_slow_first_buffer_and_one_hiccup_are_not_told) {
    // A desktop server's first buffer comes 1.5 s late; the window starts at it.
    Period_rate rate;
    period_rate_init(&rate, 50000);
    period_rate_delivered(&rate, 1500000);
    for (int i = 1; i <= 200; i++) {
        period_rate_delivered(&rate, 1500000 + 50000 * i);
        EXPECT_FALSE(period_rate_off(&rate)) << i;
    }

    // One second without buffers inside a window (then the server catches up in step): that
    // window is off, the next ones are not, so nothing is told.
    std::vector<int64_t> gaps = joined(repeated(50000, 10), {1000000});
    gaps = joined(gaps, repeated(50000, 200));
    for (int32_t v : verdicts(gaps))
        EXPECT_EQ(v, -1);
}

// A busy computer holds buffers back, then delivers them in a burst: two windows in a row may
// fall short while nearly every period arrives. The long run decides; a device really off its
// pace after a long good run is told once the last windows together are off.
TEST(Period_rate, a_busy_computers_bursts_are_not_told_a_real_change_is) {
    // 1.3 s without a buffer, then the held 26 in a burst, every 4 s: 98 % in the long run
    std::vector<int64_t> busy = repeated(50000, 60);
    for (int round = 0; round < 30; ++round) {
        busy = joined(busy, {1300000});
        busy = joined(busy, repeated(0, 25));
        busy = joined(busy, repeated(50000, 54));
    }
    for (int32_t v : verdicts(busy))
        EXPECT_EQ(v, -1);

    // a minute in step, then every other period (2 s windows of 20 gaps): told with the long
    // run's figure once the last ten windows together fall below 80 %
    const std::vector<int32_t> change =
        verdicts(joined(repeated(50000, 1200), repeated(100000, 200)));
    EXPECT_EQ(change[1200 + 39], -1);  // two windows at 50 %, eight at 100 %: 90 %
    EXPECT_EQ(change[1200 + 79], -1);  // four at 50 %: 80 %, still inside
    EXPECT_EQ(change[1200 + 98], -1);
    EXPECT_EQ(change[1200 + 99], 75);  // five: told
    EXPECT_EQ(change[1200 + 199], 50); // all ten at half pace
}

} // namespace
