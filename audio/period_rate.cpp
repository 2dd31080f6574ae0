#include "audio/period_rate.h"

#include <algorithm>

int32_t period_rate_percent(int64_t buffers, int64_t elapsed_us, int64_t period_us) {
    if (elapsed_us <= 0) return 100;
    return static_cast<int32_t>((200 * buffers * period_us + elapsed_us) / (2 * elapsed_us));
}

void period_rate_init(Period_rate* rate, int64_t period_us) {
    *rate = Period_rate{period_us, 0, false, 0, 0, 0, 100};
}

void period_rate_delivered(Period_rate* rate, int64_t at_us) {
    const int64_t count = ++rate->count;
    if (!rate->started) {
        rate->started = true;
        rate->start_count = count;
        rate->start_us = at_us;
        return;
    }
    const int64_t window_us =
        std::max<int64_t>(IO_RATE_WINDOW_PERIODS * rate->period_us, IO_RATE_WINDOW_MS * 1000LL);
    const int64_t elapsed_us = at_us - rate->start_us;
    if (elapsed_us < window_us) return;
    rate->percent = period_rate_percent(count - rate->start_count, elapsed_us, rate->period_us);
    const bool off = rate->percent < IO_RATE_LOW_PERCENT || rate->percent > IO_RATE_HIGH_PERCENT;
    rate->off_windows = off ? rate->off_windows + 1 : 0;
    rate->start_count = count;
    rate->start_us = at_us;
}

bool period_rate_off(const Period_rate* rate) {
    return rate->off_windows >= 2;
}
