#include "control/encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "control/byte_lanes.h"
#include "control/edge_decoder.h"

namespace {

constexpr Enc_detector fresh_detector{0.0, 0.0, 0, 0.0, 1}; // armed from program start
constexpr Enc_detector reset_detector{1.0, 1.0, 0, 0.0, 1};  // what enc_init leaves

Enc_state state{.channels = 2,
                .ppr = 1, // until the first enc_init the decoder still gives finite speeds
                .threshold = 16,
                .last = {0, 0},
                .det = {fresh_detector, fresh_detector, fresh_detector, fresh_detector},
                .pulse_freq = 0.0,
                .speed = 0.0};

// The step rule beside the level rule: its own detectors, and what it measured of the tracks.
Edge_decoder edges = [] {
    Edge_decoder fresh;
    edge_reset(&fresh);
    return fresh;
}();
Enc_detector edge_det[4] = {fresh_detector, fresh_detector, fresh_detector, fresh_detector};
Enc_signal signal_report;

// What one buffer's scan finds. Samples are numbered as bytes of the buffer: 2 * frame + channel.
struct Scan {
    int threshold;
    int channels;
    bool votes; // the right track's side at left rising crossings, counted only when asked
    bool armed[4];
    int64_t count[4];
    int64_t last_at[4]; // sample of each detector's last crossing, -1 for none
    int64_t vote;
};

int centred(uint8_t sample) {
    return int(sample) - 128;
}

bool crosses(int a, int b, int threshold) {
    return a <= threshold && b >= threshold;
}

// Where between the two samples the crossing lies (a fired pair only, so the ints stay small).
double crossing_frac(int a, int b, int threshold) {
    return a != b ? double(threshold - a) / double(b - a) : 0.0;
}

void fire(Scan& scan, int detector, int64_t at, const uint8_t* frame) {
    scan.armed[detector] = false;
    ++scan.count[detector];
    scan.last_at[detector] = at;
    // A left rising edge votes forward when the right track is high at that frame.
    if (detector == 0 && scan.channels == 2 && scan.votes) scan.vote += frame[1] > 128 ? 1 : -1;
}

// Sample b of channel c after a: both firing tests, then the re-arming. A detector that fired
// waits for the opposite level, so a track that hovers at one level fires once, not on
// every wobble of its noise.
void scan_sample(Scan& scan, int c, int a, int b, int64_t at, const uint8_t* frame) {
    const int t = scan.threshold;
    if (scan.armed[2 * c] && crosses(a, b, t)) fire(scan, 2 * c, at, frame);
    if (scan.armed[2 * c + 1] && crosses(-a, -b, t)) fire(scan, 2 * c + 1, at, frame);
    if (-b >= t) scan.armed[2 * c] = true; // b <= -t, without negating t (any int)
    if (b >= t) scan.armed[2 * c + 1] = true;
}

// The per-sample rule for frames first .. first + frames - 1; prev[j] precedes cur[j] on the
// same channel.
void scan_pairs(const uint8_t* prev, const uint8_t* cur, int first, int frames, Scan& scan) {
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < scan.channels; ++c)
            scan_sample(scan, c, centred(prev[2 * i + c]), centred(cur[2 * i + c]),
                        2 * int64_t(first + i) + c, cur + 2 * i);
}

constexpr int chunk_frames = 32; // four vectors, one bit per sample in a 64-bit mask

#if VANTOR_BYTE_LANES
// Only samples at or beyond a level can fire or re-arm a detector. The chunk scan takes the
// levels of 32 frames as bit masks (bit 2 * frame + channel) and finds the firings with carries
// instead of a loop: a rising detector fires at the first sample at +T that follows a sample at
// -T (or its armed state) with only samples between the levels in between.
constexpr uint64_t left_lanes = 0x5555555555555555ULL;

Signed_bytes splat(int value) {
    return Signed_bytes{} + int8_t(value);
}

struct Chunk_levels {
    uint64_t high; // samples at or above +T
    uint64_t low;  // samples at or below -T
};

Bytes load_centred(const uint8_t* samples) {
    Bytes raw;
    std::memcpy(&raw, samples, sizeof raw);
    return raw ^ 0x80;
}

// Levels relative to 128 as signed bytes: exact for 0 < T <= 127.
Chunk_levels chunk_levels(const uint8_t* samples, int threshold) {
    const Signed_bytes below_high = splat(threshold - 1), above_low = splat(1 - threshold);
    Chunk_levels levels{0, 0};
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const Signed_bytes v = (Signed_bytes)load_centred(samples + 16 * q);
        levels.high |= uint64_t(lane_bits((Signed_bytes)(v > below_high))) << (16 * q);
        levels.low |= uint64_t(lane_bits((Signed_bytes)(v < above_low))) << (16 * q);
    }
    return levels;
}

// Samples above 128 (the vote reads the right track's).
uint64_t chunk_above_mid(const uint8_t* samples) {
    uint64_t above = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const Signed_bytes v = (Signed_bytes)load_centred(samples + 16 * q);
        above |= uint64_t(lane_bits((Signed_bytes)(v > 0))) << (16 * q);
    }
    return above;
}

// Positions of `lanes` where a chain started by a `seed` (a sample at the re-arming level, or
// the armed state before the chunk) first meets a sample at a level; the carry of the addition
// runs through every position that is not such a sample.
uint64_t chain_ends(uint64_t at_level, uint64_t seed) {
    return (~at_level + seed) & at_level;
}

int top_bit(uint64_t bits) {
    return 63 - std::countl_zero(bits);
}

// Bits set in a mask of one channel's lanes. Branch-free and without the popcnt instruction,
// which baseline x86-64 lacks (std::popcount would call a library routine here).
int64_t lane_count(uint64_t one_channel) {
    uint64_t x = (one_channel | (one_channel >> 1)) & left_lanes;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int64_t((x * 0x0101010101010101ULL) >> 56);
}

// Where `fired` has bits, its new value; elsewhere the old one. Branch-free: firings come at
// irregular chunks, so a branch would mispredict often.
uint64_t select_if(uint64_t fired, uint64_t when_fired, uint64_t otherwise) {
    const uint64_t take = 0 - uint64_t(fired != 0);
    return (when_fired & take) | (otherwise & ~take);
}

constexpr uint64_t NO_FIRING = ~uint64_t(0);

// One channel's detectors across the chunks, kept in registers: the armed states as the
// channel's first lane bit (the seed of a chain that starts before the chunk), and the sample
// of each detector's last firing.
struct Lane_detectors {
    uint64_t lanes, start;
    uint64_t rise_seed, fall_seed;
    int64_t rises = 0, falls = 0;
    uint64_t last_rise = NO_FIRING, last_fall = NO_FIRING;

    Lane_detectors(const Scan& scan, int c)
        : lanes(left_lanes << c), start(uint64_t(1) << c), rise_seed(scan.armed[2 * c] ? start : 0),
          fall_seed(scan.armed[2 * c + 1] ? start : 0) {}

    // A chunk that changed_by: it holds a sample at a level. Returns the rising firings (for
    // the vote).
    [[gnu::always_inline]] uint64_t take(const Chunk_levels& levels, uint64_t base) {
        const uint64_t high = levels.high & lanes, low = levels.low & lanes;
        const uint64_t at_level = high | low;
        const uint64_t rise = chain_ends(at_level, (low << 2) | rise_seed) & high;
        const uint64_t fall = chain_ends(at_level, (high << 2) | fall_seed) & low;
        count_alternating(rise, fall);
        last_rise = select_if(rise, base + top_bit(rise | 1), last_rise);
        last_fall = select_if(fall, base + top_bit(fall | 1), last_fall);
        // After the last sample at a level, the detector of the other level waits armed.
        const uint64_t ends_low = (low >> top_bit(at_level)) & 1;
        rise_seed = ends_low * start;
        fall_seed = (ends_low ^ 1) * start;
        return rise;
    }

    // A detector that fired waits for the other one to fire, so the two take turns: of n
    // firings the rising detector has the odd-numbered ones when it fired first.
    void count_alternating(uint64_t rise, uint64_t fall) {
        const uint64_t fired = rise | fall;
        const int64_t n = lane_count(fired);
        const int64_t rise_first = (rise & (fired & (0 - fired))) != 0;
        const int64_t rising = (n + rise_first) >> 1;
        rises += rising;
        falls += n - rising;
    }

    // Whether the chunk holds a sample that changes these detectors. A channel whose last level
    // was high (rising detector waiting, falling armed) changes only at a low sample, one whose
    // last level was low only at a high one, a fresh one at either; mid samples never do.
    bool changed_by(const Chunk_levels& levels) const {
        const uint64_t watched_high = rise_seed == 0 && fall_seed != 0 ? 0 : lanes;
        const uint64_t watched_low = rise_seed != 0 && fall_seed == 0 ? 0 : lanes;
        return ((levels.high & watched_high) | (levels.low & watched_low)) != 0;
    }

    void give(Scan& scan, int c) const {
        const int d = 2 * c;
        scan.armed[d] = rise_seed != 0;
        scan.armed[d + 1] = fall_seed != 0;
        scan.count[d] += rises;
        scan.count[d + 1] += falls;
        if (last_rise != NO_FIRING) scan.last_at[d] = int64_t(last_rise);
        if (last_fall != NO_FIRING) scan.last_at[d + 1] = int64_t(last_fall);
    }
};

// The chain rule holds when an armed detector's previous sample lies short of its firing
// level, which fails only just after enc_init with a track held at a level.
bool chunk_scan_valid(const Scan& scan, const uint8_t* previous_frame) {
    for (int c = 0; c < scan.channels; ++c) {
        const int a = centred(previous_frame[c]);
        if (scan.armed[2 * c] && a >= scan.threshold) return false;
        if (scan.armed[2 * c + 1] && a <= -scan.threshold) return false;
    }
    return true;
}

// Frames first .. first + 32 * chunks - 1 by the chain rule. Most chunks of a slow or parked
// signal change nothing and cost only their level masks; at an edge of one track the other
// track's detectors are skipped too.
void scan_chunk_run(const uint8_t* data, int first, int chunks, Scan& scan) {
    Lane_detectors left(scan, 0), right(scan, 1);
    const bool quadrature = scan.channels == 2;
    const bool votes = quadrature && scan.votes;
    int64_t vote = 0;
    for (int k = 0; k < chunks; ++k) {
        const uint64_t base = 2 * (uint64_t(first) + uint64_t(chunk_frames) * uint64_t(k));
        const Chunk_levels levels = chunk_levels(data + base, scan.threshold);
        if (left.changed_by(levels)) {
            const uint64_t rise = left.take(levels, base);
            if (votes && rise != 0) {
                // Right high at a left rising edge votes forward: +1 for those, -1 for the others.
                const uint64_t right_above = chunk_above_mid(data + base) >> 1;
                vote += 2 * lane_count(rise & right_above) - lane_count(rise);
            }
        }
        if (quadrature && right.changed_by(levels)) right.take(levels, base);
    }
    left.give(scan, 0);
    if (quadrature) right.give(scan, 1);
    scan.vote += vote;
}

// Frames 1 .. 32 * chunks; returns the number of chunks scanned.
int scan_chunks(const uint8_t* data, int frames, Scan& scan) {
    if (scan.threshold <= 0 || scan.threshold > 127 || frames < 1) return 0;
    const int chunks = (frames - 1) / chunk_frames;
    int k = 0;
    // Just after enc_init a held track may need the per-sample rule for a while.
    for (; k < chunks && !chunk_scan_valid(scan, data + 2 * chunk_frames * k); ++k)
        scan_pairs(data + 2 * chunk_frames * k, data + 2 * (1 + chunk_frames * k),
                   1 + chunk_frames * k, chunk_frames, scan);
    scan_chunk_run(data, 1 + chunk_frames * k, chunks - k, scan);
    return chunks;
}
#else
int scan_chunks(const uint8_t*, int, Scan&) {
    return 0;
}
#endif

// Every frame: frame 0 against `last`, the chunks, then the remaining frames one by one, from
// the detectors' armed states before the buffer.
Scan scan_buffer(const uint8_t* data, int frames, const uint8_t previous_last[2],
                 const bool armed[4], bool votes) {
    Scan scan{state.threshold, state.channels, votes, {}, {0, 0, 0, 0}, {-1, -1, -1, -1}, 0};
    std::copy_n(armed, 4, scan.armed);
    scan_pairs(previous_last, data, 0, 1, scan);
    const int tail = 1 + chunk_frames * scan_chunks(data, frames, scan);
    scan_pairs(data + 2 * (tail - 1), data + 2 * tail, tail, frames - tail, scan);
    return scan;
}

// t_last of a detector that fired: its last crossing's frame plus the interpolated fraction.
double crossing_time(const uint8_t* data, const uint8_t previous_last[2], int64_t sample,
                     int detector, int threshold) {
    const int64_t frame = sample / 2;
    const int channel = int(sample % 2);
    const int sign = detector % 2 == 0 ? 1 : -1;
    const int a = sign * centred(frame == 0 ? previous_last[channel] : data[sample - 2]);
    const int b = sign * centred(data[sample]);
    return double(frame) + crossing_frac(a, b, threshold);
}

double detector_freq(const Enc_detector& det, int32_t previous_count, int sample_rate) {
    const double span = det.t_last - det.t_ref;
    if (previous_count == 0 || det.count == 0 || !(span > 0.0)) return 0.0;
    // In doubles: fs x count overflows 32 bits on long buffers with many pulses.
    return double(sample_rate) * double(det.count) / span;
}

// Each used detector's frequency for this buffer, its reference moved onto the next buffer's
// axis; the mean of those that have one.
double detectors_mean(Enc_detector* set, const int32_t previous_count[4], int used, int frames,
                      int sample_rate) {
    double sum = 0.0;
    int estimates = 0;
    for (int d = 0; d < used; ++d) {
        Enc_detector& det = set[d];
        det.pulse_freq = detector_freq(det, previous_count[d], sample_rate);
        det.t_ref = det.t_last - frames;
        if (det.pulse_freq != 0.0) {
            sum += det.pulse_freq;
            ++estimates;
        }
    }
    return estimates > 0 ? sum / estimates : 0.0;
}

// Crossings of the level rule that the step rule did not see are a slow signal (a sine from
// an analogue encoder) only on a quiet input whose tracks cross a quarter period apart; on a
// noisy input they are noise, on tracks crossing together hum.
constexpr double quiet_noise = 3.0; // steps: +-16 then lie over five deviations from the middle

bool tracks_in_quadrature(int sample_rate) {
    if (state.channels == 1) return true;
    const Enc_detector& left = state.det[0];
    const Enc_detector& right = state.det[2];
    if (left.pulse_freq <= 0.0 || right.count == 0) return false;
    const double periods = (right.t_last - left.t_last) * left.pulse_freq / sample_rate;
    const double phase = periods - std::floor(periods);
    return (phase > 0.125 && phase < 0.375) || (phase > 0.625 && phase < 0.875);
}

bool level_crossings_genuine(int sample_rate) {
    for (int c = 0; c < state.channels; ++c)
        if (edges.track[c].noise > quiet_noise) return false;
    return tracks_in_quadrature(sample_rate);
}

enum Rule { LEVEL_RULE, STEP_RULE };

// The level rule's numbers wherever the step rule agrees with its counts (a clean signal keeps
// its exact figures); the step rule's where it saw steps that the levels missed or did not
// see; the level rule alone only for crossings that are genuine.
Rule choose_rule(const Edge_scan& scan, int sample_rate) {
    bool agree = true;
    bool steps = false;
    for (int d = 0; d < 2 * state.channels; ++d) {
        agree = agree && scan.count[d] == state.det[d].count;
        steps = steps || scan.count[d] > 0;
    }
    if (agree || steps) return agree ? LEVEL_RULE : STEP_RULE;
    return level_crossings_genuine(sample_rate) ? LEVEL_RULE : STEP_RULE;
}

void take_edge_scan(const Edge_scan& scan, int32_t previous_count[4]) {
    for (int d = 0; d < 4; ++d) {
        previous_count[d] = edge_det[d].count;
        edge_det[d].count = int32_t(scan.count[d]);
        if (scan.count[d] > 0) edge_det[d].t_last = scan.t_last[d];
    }
}

// The swing is the one last measured: the track's height fades between edges so that the
// threshold finds a smaller swing again, but a standing track has not shrunk.
void publish_signal(const Edge_scan& scan) {
    for (int c = 0; c < 2; ++c) {
        const Edge_track& t = edges.track[c];
        if (scan.heights[c] > 0)
            signal_report.swing[c].store(0.5 * t.height, std::memory_order_relaxed);
        signal_report.noise[c].store(std::max(t.noise, 0.0), std::memory_order_relaxed);
        const int64_t n = scan.count[2 * c] + scan.count[2 * c + 1];
        signal_report.edges[c].fetch_add(n, std::memory_order_relaxed);
    }
}

} // namespace

int enc_init(int channels, int ppr, int threshold) {
    if (channels != 1 && channels != 2) return 1;
    state.channels = channels;
    // Kept within 1..1024 like enc_set_ppr, so that speed = pulse_freq / ppr stays finite.
    state.ppr.store(std::clamp(ppr, 1, 1024), std::memory_order_relaxed);
    state.threshold = threshold;
    for (Enc_detector& det : state.det)
        det = reset_detector;
    for (Enc_detector& det : edge_det)
        det = reset_detector;
    edge_reset(&edges);
    for (int c = 0; c < 2; ++c) {
        signal_report.swing[c].store(0.0, std::memory_order_relaxed);
        signal_report.noise[c].store(0.0, std::memory_order_relaxed);
        signal_report.edges[c].store(0, std::memory_order_relaxed);
    }
    state.pulse_freq.store(0.0, std::memory_order_relaxed);
    state.speed.store(0.0, std::memory_order_relaxed);
    return 0;
}

int enc_set_ppr(int ppr) {
    if (ppr < 1 || ppr > 1024) return 1;
    state.ppr.store(ppr, std::memory_order_relaxed);
    return 0;
}

namespace {

// The level rule's pass over a buffer: counts and last crossings into the detectors.
void take_level_scan(const Scan& scan, const uint8_t* data, const uint8_t previous_last[2]) {
    for (int d = 0; d < 4; ++d)
        state.det[d].armed = scan.armed[d] ? 1 : 0;
    for (int d = 0; d < 2 * state.channels; ++d) {
        if (scan.count[d] == 0) continue;
        state.det[d].count = int32_t(scan.count[d]);
        state.det[d].t_last =
            crossing_time(data, previous_last, scan.last_at[d], d, state.threshold);
    }
}

// The level rule's direction, which decides only where the quadrature sequence did not vote
// (one track, or tracks in phase) and the level rule's numbers stand: a second pass then, so
// that the common case does without it.
bool level_vote_backward(const uint8_t* data, int frames, const uint8_t previous_last[2],
                         const bool armed[4]) {
    return scan_buffer(data, frames, previous_last, armed, true).vote < 0;
}

} // namespace

int enc_process(const uint8_t* data, int frames, int sample_rate) {
    if (data == nullptr || frames < 0 || sample_rate <= 0) return 1;

    int32_t previous_count[4];
    bool armed[4];
    for (int d = 0; d < 4; ++d) {
        previous_count[d] = state.det[d].count;
        state.det[d].count = 0;
        armed[d] = state.det[d].armed != 0;
    }
    const uint8_t previous_last[2] = {state.last[0], state.last[1]};
    Edge_scan steps{};
    if (frames > 0) {
        take_level_scan(scan_buffer(data, frames, previous_last, armed, false), data,
                        previous_last);
        state.last[0] = data[2 * (frames - 1)];
        state.last[1] = data[2 * (frames - 1) + 1];
        edge_scan(&edges, data, frames, state.channels, &steps);
    }
    int32_t edge_previous[4];
    take_edge_scan(steps, edge_previous);

    const int used = 2 * state.channels;
    const double level_mean = detectors_mean(state.det, previous_count, used, frames, sample_rate);
    const double step_mean = detectors_mean(edge_det, edge_previous, used, frames, sample_rate);
    const bool level_rule = choose_rule(steps, sample_rate) == LEVEL_RULE;
    double mean = level_rule ? level_mean : step_mean;
    edge_learn(&edges, steps, state.channels);
    publish_signal(steps);
    // The quadrature sequence decides where it voted; the right track's side at left rising
    // crossings where it did not (one track, or tracks in phase).
    const bool backward = steps.vote != 0
                              ? steps.vote < 0
                              : level_rule && mean != 0.0 &&
                                    level_vote_backward(data, frames, previous_last, armed);
    if (backward) mean = -mean;
    state.pulse_freq.store(mean, std::memory_order_relaxed);
    state.speed.store(mean / state.ppr.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return 0;
}

int enc_get_state(const Enc_state** out) {
    if (out == nullptr) return 1;
    *out = &state;
    return 0;
}

int enc_get_signal(const Enc_signal** out) {
    if (out == nullptr) return 1;
    *out = &signal_report;
    return 0;
}
