/*
 * Turns the edge counts, swing and noise of two encoder tracks into one kind of news, and decides
 * separately whether the signal is readable. Each step refreshes the fading edge activity and the
 * driven time, derives the present condition from them and publishes it once it has held long
 * enough. The watch state is plain data without a lock, so reset and step must not run at the same
 * time; the reading functions touch only the atomics.
 */
#include "control/signal_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/encoder.h"

namespace {

// A track moves while it has had a few edges lately (a stray edge of noise is no motion): its
// edges count with a weight that fades over the hold time.
constexpr double moving_edges = 3.0;

struct Watch {
    int64_t edges_seen[2] = {0, 0};
    double activity[2] = {0.0, 0.0}; // recent edges, fading
    double driven_s = 0.0;           // time driven while neither track moved
    Signal_kind pending = SIGNAL_OK;
    double pending_s = 0.0; // how long the pending condition has held
};

Watch watch;
std::atomic<int32_t> told_kind{SIGNAL_OK};
std::atomic<double> told_swing{0.0};
std::atomic<double> told_noise{0.0};
std::atomic<int32_t> unreadable{0};

// What the tracks look like now, the most serious condition first.
Signal_kind condition(const Enc_signal& s) {
    if (watch.driven_s >= SIGNAL_HOLD_S) return SIGNAL_NONE;
    const bool left_moves = watch.activity[0] >= moving_edges;
    const bool right_moves = watch.activity[1] >= moving_edges;
    if (left_moves && !right_moves) return SIGNAL_NO_RIGHT;
    for (int c = 0; c < 2; ++c) {
        if (watch.activity[c] < moving_edges) continue; // only tracks that move are judged
        const double swing = s.swing[c].load(std::memory_order_relaxed);
        if (swing < SIGNAL_WEAK_SWING) return SIGNAL_WEAK;
        // The swing is at least 6 here; with a swing of 12, noise above 2 counts as noisy.
        if (s.noise[c].load(std::memory_order_relaxed) > SIGNAL_NOISY_SHARE * swing)
            return SIGNAL_NOISY;
    }
    return SIGNAL_OK;
}

void follow_tracks(const Enc_signal& s, double drive, double period_s) {
    // For periods short against the 2 s hold time, a steady rate settles at about twice its edges
    // per second, so reaching 3 takes roughly 1.5 edges per second.
    const double fade = std::exp(-period_s / SIGNAL_HOLD_S);
    bool moving = false;
    for (int c = 0; c < 2; ++c) {
        const int64_t edges = s.edges[c].load(std::memory_order_relaxed);
        watch.activity[c] = fade * watch.activity[c] + double(edges - watch.edges_seen[c]);
        watch.edges_seen[c] = edges;
        moving = moving || watch.activity[c] >= moving_edges;
    }
    // Only motion clears the driven time: a weaker drive merely pauses it, and a stray edge that
    // leaves the activity below the threshold does not clear it.
    if (moving)
        watch.driven_s = 0.0;
    else if (drive >= SIGNAL_DRIVEN_DUTY)
        watch.driven_s += period_s;
}

void tell(Signal_kind kind, const Enc_signal& s) {
    // the figures of the weaker track
    const int c = s.swing[1].load() < s.swing[0].load() && kind != SIGNAL_NO_RIGHT ? 1 : 0;
    told_swing.store(s.swing[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
    told_noise.store(s.noise[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
    told_kind.store(kind, std::memory_order_release);
}

} // namespace

void signal_watch_reset() {
    watch = Watch{};
    const Enc_signal* s = nullptr;
    // Takes the present counts as the baseline; otherwise the first step would count all earlier
    // edges as recent motion.
    if (enc_get_signal(&s) == 0)
        for (int c = 0; c < 2; ++c)
            watch.edges_seen[c] = s->edges[c].load();
    told_kind.store(SIGNAL_OK);
    unreadable.store(0);
}

void signal_watch_step(double drive, double period_s) {
    const Enc_signal* s = nullptr;
    if (enc_get_signal(&s) != 0) return;
    follow_tracks(*s, std::fabs(drive), period_s);
    unreadable.store(watch.driven_s >= SIGNAL_UNREADABLE_S ? 1 : 0, std::memory_order_relaxed);
    const Signal_kind now = condition(*s);
    // A changed condition starts again at one period. For a missing signal two holds add up: 2 s
    // driven without motion, then 2 s pending, so about 4 s.
    watch.pending_s = now == watch.pending ? watch.pending_s + period_s : period_s;
    watch.pending = now;
    const auto told = Signal_kind(told_kind.load(std::memory_order_relaxed));
    // The figures are stored only when the told kind changes, so they stay those of that moment.
    if (now != told && watch.pending_s >= SIGNAL_HOLD_S) tell(now, *s);
}

Signal_news signal_watch_news() {
    Signal_news news{};
    news.kind = told_kind.load(std::memory_order_acquire);
    news.swing = told_swing.load(std::memory_order_relaxed);
    news.noise = told_noise.load(std::memory_order_relaxed);
    return news;
}

bool signal_watch_readable() {
    return unreadable.load(std::memory_order_relaxed) == 0;
}

std::string signal_news_text(const Signal_news& news) {
    char text[160];
    switch (news.kind) {
    case SIGNAL_NONE:
        return " No encoder signal";
    case SIGNAL_NO_RIGHT:
        return " No encoder signal on the right channel: direction unknown";
    case SIGNAL_WEAK:
        // Rounded down because 5.7 would otherwise print as 6, the limit it fell below.
        std::snprintf(text, sizeof text, " Encoder signal weak: swing %.0f steps",
                      std::floor(news.swing));
        return text;
    case SIGNAL_NOISY:
        std::snprintf(text, sizeof text, " Encoder signal noisy: noise %.1f steps on a swing of %.0f",
                      news.noise, std::floor(news.swing));
        return text;
    default:
        return "";
    }
}
