#include "control/edge_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/byte_lanes.h"

namespace {

constexpr int chunk_frames = 32; // one bit per sample of a chunk in a 64-bit mask
constexpr uint32_t noise_every = 32; // one chunk in so many is measured for noise
// mean |x[n] - x[n-1]| of Gaussian noise is 2 sigma / sqrt(pi)
constexpr double sigma_per_mean_difference = 0.886226925;

struct Scan_context {
    Edge_decoder& dec;
    const uint8_t* data;
    int frames;
    int channels;
    Edge_scan& out;

    // Sample of channel c at frame f; frames before the buffer come from its history.
    int sample(int64_t f, int c) const {
        return f >= 0 ? data[2 * f + c] : dec.history[EDGE_LAG + f][c];
    }

    // The lag (1 or 2 frames) over which the sample at frame f changed most: an edge spread over
    // two samples shows whole over two frames, a pulse of one frame only over one.
    int lag_of(int64_t f, int c) const {
        const int x = sample(f, c);
        return std::abs(x - sample(f - 1, c)) > std::abs(x - sample(f - 2, c)) ? 1 : 2;
    }

    int change(int64_t f, int c) const {
        return std::abs(sample(f, c) - sample(f - lag_of(f, c), c));
    }
};

// Where the edge crossed the middle between the sample before it and the one that made it an
// edge: the frame of the sample at or beyond the middle plus the interpolated share, as the level
// rule places its crossings.
double crossing_position(const Scan_context& ctx, int64_t f, int c, int lag, bool up) {
    const double middle = 0.5 * (ctx.sample(f, c) + ctx.sample(f - lag, c));
    const double sign = up ? 1.0 : -1.0;
    for (int64_t j = f - lag + 1; j <= f; ++j) {
        const double a = ctx.sample(j - 1, c);
        const double b = ctx.sample(j, c);
        if (sign * (b - middle) >= 0.0 && sign * (a - middle) < 0.0)
            return double(j) + (middle - a) / (b - a);
    }
    return double(f);
}

// Whether the other track steps within two frames of frame f (in-phase tracks, or hum).
bool steps_together(const Scan_context& ctx, int64_t f, int other) {
    const int64_t last = std::min<int64_t>(f + 2, ctx.frames - 1);
    for (int64_t j = std::max<int64_t>(f - 2, 0); j <= last; ++j)
        if (ctx.change(j, other) >= ctx.dec.track[other].threshold) return true;
    return false;
}

// Forward is the right track leading: at a left edge the right track already has the level the
// left one takes, at a right edge the left track still has the level the right one leaves.
int vote_of(const Scan_context& ctx, int64_t f, int c, bool up) {
    if (ctx.channels != 2) return 0;
    const Edge_track& other = ctx.dec.track[1 - c];
    if (other.level == EDGE_UNKNOWN || steps_together(ctx, f, 1 - c)) return 0;
    const bool other_high = other.level == EDGE_HIGH;
    const bool forward = c == 0 ? up == other_high : up != other_high;
    return forward ? 1 : -1;
}

// A sample whose change over EDGE_LAG frames reached the track's threshold: a new edge when it
// leads away from the track's level, else more of the edge the track is in.
void take_change(const Scan_context& ctx, int64_t f, int c) {
    Edge_track& track = ctx.dec.track[c];
    const int lag = ctx.lag_of(f, c);
    const int x = ctx.sample(f, c);
    const int before = ctx.sample(f - lag, c);
    const bool up = x > before;
    const int change = std::abs(x - before);
    if (track.level == (up ? EDGE_HIGH : EDGE_LOW)) {
        track.peak = std::max(track.peak, change);
        return;
    }
    if (track.peak > 0) {
        ctx.out.height_sum[c] += track.peak;
        ++ctx.out.heights[c];
    }
    track.peak = change;
    track.level = up ? EDGE_HIGH : EDGE_LOW;
    const int d = 2 * c + (up ? 0 : 1);
    ++ctx.out.count[d];
    ctx.out.t_last[d] = crossing_position(ctx, f, c, lag, up);
    ctx.out.vote += vote_of(ctx, f, c, up);
}

void scan_frame(const Scan_context& ctx, int64_t f) {
    for (int c = 0; c < ctx.channels; ++c)
        if (ctx.change(f, c) >= ctx.dec.track[c].threshold) take_change(ctx, f, c);
}

// Differences of neighbouring samples away from the edges (where a change reaches the
// threshold): the noise, with hum and droop, which change far less from one sample to the next.
// A buffer of nothing but edges measures nothing.
void measure_noise(const Scan_context& ctx, int64_t first, int frames) {
    const int64_t end = std::min<int64_t>(first + frames, ctx.frames);
    for (int c = 0; c < ctx.channels; ++c) {
        const Edge_track& track = ctx.dec.track[c];
        const int cap = track.noise < 0.0 ? 256 : std::max(8, int(6.0 * track.noise));
        double sum = 0.0;
        int64_t n = 0;
        for (int64_t f = std::max<int64_t>(first, 1); f + 1 < end; ++f) {
            const int d = std::abs(ctx.sample(f, c) - ctx.sample(f - 1, c));
            if (d >= cap || ctx.change(f, c) >= track.threshold ||
                ctx.change(f + 1, c) >= track.threshold)
                continue;
            sum += d;
            ++n;
        }
        ctx.out.noise_sum[c] += sum;
        ctx.out.noise_n[c] += n;
    }
}

// Bit 2 x frame + channel of the chunk for every sample whose change over EDGE_LAG frames
// reaches its track's threshold.
#if VANTOR_BYTE_LANES
uint64_t change_mask(const uint8_t* samples, const Bytes& thresholds) {
    uint64_t mask = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        Bytes now, one, two;
        std::memcpy(&now, samples + 16 * q, sizeof now);
        std::memcpy(&one, samples + 16 * q - 2, sizeof one);
        std::memcpy(&two, samples + 16 * q - 4, sizeof two);
        const Bytes by_one = now > one ? now - one : one - now;
        const Bytes by_two = now > two ? now - two : two - now;
        const Bytes change = by_one > by_two ? by_one : by_two;
        mask |= uint64_t(lane_bits((Signed_bytes)(change >= thresholds))) << (16 * q);
    }
    return mask;
}

Bytes lane_thresholds(const Edge_decoder& dec, int channels) {
    Bytes t;
    for (int j = 0; j < 16; j += 2) {
        t[j] = uint8_t(dec.track[0].threshold);
        // an unused track never reaches a threshold above any change
        t[j + 1] = channels == 2 ? uint8_t(dec.track[1].threshold) : uint8_t(255);
    }
    return t;
}
#else
struct Bytes {
    int t[2];
};

uint64_t change_mask(const uint8_t* samples, const Bytes& thresholds) {
    uint64_t mask = 0;
    for (int i = 0; i < 2 * chunk_frames; ++i) {
        const int change =
            std::max(std::abs(samples[i] - samples[i - 2]), std::abs(samples[i] - samples[i - 4]));
        if (change >= thresholds.t[i & 1]) mask |= uint64_t(1) << i;
    }
    return mask;
}

Bytes lane_thresholds(const Edge_decoder& dec, int channels) {
    return Bytes{{dec.track[0].threshold, channels == 2 ? dec.track[1].threshold : 256}};
}
#endif

// Frames first .. first + 32 x chunks - 1 (first >= EDGE_LAG): only the samples the mask marks
// can change a track.
void scan_chunks(const Scan_context& ctx, int64_t first, int64_t chunks) {
    const Bytes thresholds = lane_thresholds(ctx.dec, ctx.channels);
    for (int64_t k = 0; k < chunks; ++k) {
        const int64_t base = first + chunk_frames * k;
        if (ctx.dec.chunk_clock++ % noise_every == 0) measure_noise(ctx, base, chunk_frames);
        for (uint64_t mask = change_mask(ctx.data + 2 * base, thresholds); mask != 0;
             mask &= mask - 1) {
            const int bit = __builtin_ctzll(mask);
            const int c = bit & 1;
            if (c < ctx.channels) take_change(ctx, base + bit / 2, c);
        }
    }
}

void keep_history(Edge_decoder& dec, const uint8_t* data, int frames) {
    uint8_t joined[2 * EDGE_LAG][2];
    std::memcpy(joined, dec.history, sizeof dec.history);
    const int from_buffer = std::min(frames, EDGE_LAG);
    for (int j = 0; j < from_buffer; ++j)
        std::memcpy(joined[EDGE_LAG + j], data + 2 * (frames - from_buffer + j), 2);
    std::memcpy(dec.history, joined[from_buffer], sizeof dec.history);
}

} // namespace

void edge_reset(Edge_decoder* dec) {
    *dec = Edge_decoder{};
    for (Edge_track& t : dec->track)
        t = Edge_track{EDGE_UNKNOWN, EDGE_MIN_THRESHOLD, 0.0, -1.0, 0};
    std::memset(dec->history, 128, sizeof dec->history);
}

// A track whose noise was never measured is measured before its first edge is judged, so noise
// is not taken for edges while the threshold is still at its floor.
void measure_noise_first(const Scan_context& ctx) {
    const Edge_track* tracks = ctx.dec.track;
    if (tracks[0].noise >= 0.0 && (ctx.channels == 1 || tracks[1].noise >= 0.0)) return;
    measure_noise(ctx, 0, ctx.frames);
    for (int c = 0; c < ctx.channels; ++c) {
        Edge_track& track = ctx.dec.track[c];
        if (track.noise >= 0.0 || ctx.out.noise_n[c] < 16) continue;
        track.noise = sigma_per_mean_difference * ctx.out.noise_sum[c] / double(ctx.out.noise_n[c]);
        const double by_noise = std::ceil(EDGE_NOISE_SIGMAS * track.noise);
        track.threshold = std::max(track.threshold, int32_t(std::min(255.0, by_noise)));
    }
}

void edge_scan(Edge_decoder* dec, const uint8_t* data, int frames, int channels, Edge_scan* out) {
    *out = Edge_scan{};
    const Scan_context ctx{*dec, data, frames, channels, *out};
    measure_noise_first(ctx);
    const int64_t head = std::min(frames, EDGE_LAG);
    for (int64_t f = 0; f < head; ++f)
        scan_frame(ctx, f);
    const int64_t chunks = (frames - head) / chunk_frames;
    scan_chunks(ctx, head, chunks);
    for (int64_t f = head + chunk_frames * chunks; f < frames; ++f)
        scan_frame(ctx, f);
    keep_history(*dec, data, frames);
}

void edge_learn(Edge_decoder* dec, const Edge_scan& scan, int channels) {
    for (int c = 0; c < channels; ++c) {
        Edge_track& t = dec->track[c];
        if (scan.heights[c] > 0) {
            const double mean = scan.height_sum[c] / double(scan.heights[c]);
            t.height = t.height > 0.0 ? 0.5 * (t.height + mean) : mean;
        } else {
            t.height *= 0.97; // a swing that shrank is found again
        }
        if (scan.noise_n[c] >= 16) {
            const double measured =
                sigma_per_mean_difference * scan.noise_sum[c] / double(scan.noise_n[c]);
            // up at once (false edges cost more than missed ones), down slowly
            t.noise = std::max(measured, 0.75 * t.noise + 0.25 * measured);
        }
        const double by_noise = EDGE_NOISE_SIGMAS * std::max(t.noise, 0.0);
        const double wanted = std::max({0.5 * t.height, by_noise, double(EDGE_MIN_THRESHOLD)});
        t.threshold = int32_t(std::min(255.0, std::ceil(wanted)));
    }
}
