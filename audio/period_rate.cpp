/*
 * Turns buffer arrival times into a pace in per cent. After period_rate_init,
 * period_rate_delivered counts buffers; a full window is judged alone, then pooled with recent
 * ones in a ring. period_rate_off combines both verdicts.
 */
#include "audio/period_rate.h"

#include <algorithm>

int32_t period_rate_percent(int64_t buffers, int64_t elapsed_us, int64_t period_us) {
    if (elapsed_us <= 0) return 100;
    // Adding half the divisor rounds to nearest: 10 buffers of 100 ms in 2 s give 50.
    return static_cast<int32_t>((200 * buffers * period_us + elapsed_us) / (2 * elapsed_us));
}

void period_rate_init(Period_rate* rate, int64_t period_us) {
    *rate = Period_rate{};
    rate->period_us = period_us;
    rate->percent = 100;
}

namespace {

bool outside_band(int32_t percent) {
    return percent < IO_RATE_LOW_PERCENT || percent > IO_RATE_HIGH_PERCENT;
}

// The share of periods over the last windows, this one included.
int32_t long_run_percent(Period_rate* rate, int64_t buffers, int64_t elapsed_us) {
    rate->long_buffers[rate->long_next] = buffers;
    rate->long_us[rate->long_next] = elapsed_us;
    rate->long_next = (rate->long_next + 1) % IO_RATE_LONG_WINDOWS;
    rate->long_windows = std::min<int32_t>(rate->long_windows + 1, IO_RATE_LONG_WINDOWS);
    int64_t all_buffers = 0, all_us = 0;
    for (int32_t i = 0; i < rate->long_windows; ++i) {
        all_buffers += rate->long_buffers[i];
        all_us += rate->long_us[i];
    }
    // Totals are divided once, so longer windows weigh more.
    return period_rate_percent(all_buffers, all_us, rate->period_us);
}

} // namespace

void period_rate_delivered(Period_rate* rate, int64_t at_us) {
    const int64_t count = ++rate->count;
    if (!rate->started) {
        rate->started = true;
        // The opening buffer is left out, so buffers counted match the periods elapsed since it.
        rate->start_count = count;
        rate->start_us = at_us;
        return;
    }
    // The longer limit wins: 50 ms periods give 2 s, 200 ms periods 4 s.
    const int64_t window_us =
        std::max<int64_t>(IO_RATE_WINDOW_PERIODS * rate->period_us, IO_RATE_WINDOW_MS * 1000LL);
    const int64_t elapsed_us = at_us - rate->start_us;
    if (elapsed_us < window_us) return;
    const int64_t buffers = count - rate->start_count;
    const bool off = outside_band(period_rate_percent(buffers, elapsed_us, rate->period_us));
    rate->off_windows = off ? rate->off_windows + 1 : 0;
    // Runs for good windows too, since it also stores them.
    rate->percent = long_run_percent(rate, buffers, elapsed_us);
    rate->start_count = count;
    rate->start_us = at_us;
}

bool period_rate_off(const Period_rate* rate) {
    return rate->off_windows >= 2 && outside_band(rate->percent);
}
