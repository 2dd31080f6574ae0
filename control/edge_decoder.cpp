#include "control/edge_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/byte_lanes.h"

namespace {

constexpr int chunk_frames = 32; // one bit per sample of a chunk in a 64-bit mask
constexpr uint32_t noise_every = 32; // one chunk in so many is measured for noise
constexpr int64_t first_noise_frames = 4096; // measured before the first edge is judged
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
        // (frames before the buffer reach back EDGE_LAG at most; the clamp tells the compiler)
        return f >= 0 ? data[2 * f + c] : dec.history[std::max<int64_t>(EDGE_LAG + f, 0)][c];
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

// Forward is the right track leading: at a left edge the right track already has the level the
// left one takes, at a right edge the left track still has the level the right one leaves.
int quadrature_vote(const Scan_context& ctx, int c, bool up) {
    if (ctx.channels != 2) return 0;
    const Edge_track& other = ctx.dec.track[1 - c];
    if (other.level == EDGE_UNKNOWN) return 0;
    const bool other_high = other.level == EDGE_HIGH;
    const bool forward = c == 0 ? up == other_high : up != other_high;
    return forward ? 1 : -1;
}

constexpr int together_frames = 2; // edges of both tracks this close are in phase

void commit_vote(const Scan_context& ctx) {
    ctx.out.vote += ctx.dec.pending_vote;
    ctx.dec.pending_vote = 0;
}

// An edge's vote waits for the next edge: when that is the other track's, within
// together_frames, both edges vote nothing.
void vote(const Scan_context& ctx, int64_t f, int c, bool up) {
    Edge_decoder& dec = ctx.dec;
    const int64_t now = dec.frames_seen + f;
    const bool together = now - dec.last_edge[1 - c] <= together_frames;
    if (together && dec.pending_track == 1 - c) dec.pending_vote = 0;
    commit_vote(ctx);
    dec.last_edge[c] = now;
    dec.pending_vote = together ? 0 : quadrature_vote(ctx, c, up);
    dec.pending_track = c;
}

// A change of `step` steps over `lag` frames at frame f of track c that reached the threshold:
// a new edge when it leads away from the track's level, else more of the edge the track is in.
void take_step(const Scan_context& ctx, int64_t f, int c, int lag, int step) {
    Edge_track& track = ctx.dec.track[c];
    const bool up = step > 0;
    const int change = std::abs(step);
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
    ctx.out.last_frame[d] = f;
    ctx.out.last_lag[d] = lag;
    vote(ctx, f, c, up);
}

void take_change(const Scan_context& ctx, int64_t f, int c) {
    const int lag = ctx.lag_of(f, c);
    const int x = ctx.sample(f, c);
    const int before = ctx.sample(f - lag, c);
    take_step(ctx, f, c, lag, x - before);
}

// take_change for a frame at or past EDGE_LAG, read straight from the buffer.
void take_marked(const Scan_context& ctx, int64_t f, int c) {
    const uint8_t* at = ctx.data + 2 * f + c;
    const int by_one = at[0] - at[-2];
    const int by_two = at[0] - at[-4];
    if (std::abs(by_one) > std::abs(by_two))
        take_step(ctx, f, c, 1, by_one);
    else
        take_step(ctx, f, c, 2, by_two);
}

void scan_frame(const Scan_context& ctx, int64_t f) {
    for (int c = 0; c < ctx.channels; ++c)
        if (ctx.change(f, c) >= ctx.dec.track[c].threshold) take_change(ctx, f, c);
}

// Differences of neighbouring samples away from the edges (where a change reaches the
// threshold): the noise, with hum and droop, which change far less from one sample to the next.
// `near_edge(f, c)` says whether frame f of track c is part of an edge. A stretch of nothing but
// edges measures nothing.
template <typename Near_edge>
void measure_noise(const Scan_context& ctx, int64_t first, int64_t end, Near_edge near_edge) {
    for (int c = 0; c < ctx.channels; ++c) {
        const Edge_track& track = ctx.dec.track[c];
        const int cap = track.noise < 0.0 ? 256 : std::max(8, int(6.0 * track.noise));
        double sum = 0.0;
        int64_t n = 0;
        for (int64_t f = std::max<int64_t>(first, 1); f < end; ++f) {
            const int d = std::abs(ctx.sample(f, c) - ctx.sample(f - 1, c));
            if (d >= cap || near_edge(f, c)) continue;
            sum += d;
            ++n;
        }
        ctx.out.noise_sum[c] += sum;
        ctx.out.noise_n[c] += n;
    }
}

// A chunk whose changes at the threshold are already marked (bit 2 x frame + channel).
void measure_chunk_noise(const Scan_context& ctx, int64_t base, uint64_t marked) {
    measure_noise(ctx, base, base + chunk_frames, [&](int64_t f, int c) {
        const int bit = int(2 * (f - base) + c);
        return ((marked >> bit) & 1) != 0 || (bit + 2 < 64 && ((marked >> (bit + 2)) & 1) != 0);
    });
}

// Bit 2 x frame + channel of the chunk for every sample whose change over EDGE_LAG frames
// reaches its track's threshold.
#if VANTOR_BYTE_LANES
// |a - b| and max(a, b) lane by lane, unsigned: SSE2 has both as single instructions, which
// the vector types' comparisons (signed on SSE2) would not give.
Bytes distance(Bytes a, Bytes b) {
#if defined(__SSE2__)
    return (Bytes)_mm_or_si128(_mm_subs_epu8((__m128i)a, (__m128i)b),
                               _mm_subs_epu8((__m128i)b, (__m128i)a));
#else
    return a > b ? a - b : b - a;
#endif
}

Bytes bytes_max(Bytes a, Bytes b) {
#if defined(__SSE2__)
    return (Bytes)_mm_max_epu8((__m128i)a, (__m128i)b);
#else
    return a > b ? a : b;
#endif
}

uint64_t change_mask(const uint8_t* samples, const Bytes& thresholds) {
    uint64_t mask = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        Bytes now, one, two;
        std::memcpy(&now, samples + 16 * q, sizeof now);
        std::memcpy(&one, samples + 16 * q - 2, sizeof one);
        std::memcpy(&two, samples + 16 * q - 4, sizeof two);
        const Bytes change = bytes_max(distance(now, one), distance(now, two));
        mask |= uint64_t(lane_bits((Signed_bytes)(bytes_max(change, thresholds) == change)))
                << (16 * q);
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
        const uint64_t marked = change_mask(ctx.data + 2 * base, thresholds);
        if (ctx.dec.chunk_clock++ % noise_every == 0) measure_chunk_noise(ctx, base, marked);
        for (uint64_t mask = marked; mask != 0; mask &= mask - 1) {
            const int bit = __builtin_ctzll(mask);
            const int c = bit & 1;
            if (c < ctx.channels) take_marked(ctx, base + bit / 2, c);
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
    dec->last_edge[0] = dec->last_edge[1] = -1 - together_frames;
    std::memset(dec->history, 128, sizeof dec->history);
}

// A track whose noise was never measured is measured before its first edge is judged, so noise
// is not taken for edges while the threshold is still at its floor.
void measure_noise_first(const Scan_context& ctx) {
    const Edge_track* tracks = ctx.dec.track;
    if (tracks[0].noise >= 0.0 && (ctx.channels == 1 || tracks[1].noise >= 0.0)) return;
    const int64_t end = std::min<int64_t>(ctx.frames, first_noise_frames);
    measure_noise(ctx, 0, end - 1, [&](int64_t f, int c) {
        return std::max(ctx.change(f, c), ctx.change(f + 1, c)) >= ctx.dec.track[c].threshold;
    });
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
    for (int d = 0; d < 2 * channels; ++d)
        if (out->count[d] > 0)
            out->t_last[d] = crossing_position(ctx, out->last_frame[d], d / 2, out->last_lag[d],
                                               d % 2 == 0);
    dec->frames_seen += frames;
    if (dec->frames_seen - dec->last_edge[dec->pending_track] > together_frames) commit_vote(ctx);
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
