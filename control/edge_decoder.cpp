#include "control/edge_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/byte_lanes.h"

namespace {

constexpr int chunk_frames = 32; // one bit per sample of a chunk in a 64-bit mask
constexpr uint32_t noise_every = 32; // one chunk in so many is measured for noise
constexpr int64_t heights_per_buffer = 64; // per track: a long buffer's mean needs no more
constexpr int64_t first_noise_frames = 4096; // measured before the first edge is judged
// mean |x[n] - x[n-1]| of Gaussian noise is 2 sigma / sqrt(pi)
constexpr double sigma_per_mean_difference = 0.886226925;

constexpr uint64_t left_lanes = 0x5555555555555555ULL;
constexpr double max_threshold = EDGE_MAX_THRESHOLD;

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

    // The change up to frame f over `lag` frames: over two, an edge spread over two samples
    // shows whole; over one, a track toggling every frame.
    int change(int64_t f, int c, int lag) const {
        return sample(f, c) - sample(f - lag, c);
    }

    int largest_change(int64_t f, int c) const {
        return std::max(std::abs(change(f, c, 1)), std::abs(change(f, c, EDGE_LAG)));
    }
};

// Samples whose change over one or two frames reaches their track's threshold, by direction
// (bit 2 x frame + channel of a chunk); a sample that does both ways (a spike) counts as rising.
struct Marks {
    uint64_t rise;
    uint64_t fall;
};

// Marks of `n` <= chunk_frames frames from frame `first`, sample by sample.
Marks sample_marks(const Scan_context& ctx, int64_t first, int n) {
    Marks marks{0, 0};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < ctx.channels; ++c) {
            const int by_one = ctx.change(first + i, c, 1);
            const int by_two = ctx.change(first + i, c, EDGE_LAG);
            const int threshold = ctx.dec.track[c].threshold;
            const uint64_t bit = uint64_t(1) << (2 * i + c);
            if (by_one >= threshold || by_two >= threshold)
                marks.rise |= bit;
            else if (-by_one >= threshold || -by_two >= threshold)
                marks.fall |= bit;
        }
    return marks;
}

// Where the edge crossed the middle between the sample before it (one or two frames back,
// whichever changed more) and the one that made it an edge: the frame of the sample at or beyond
// the middle plus the interpolated share, as the level rule places its crossings.
double crossing_position(const Scan_context& ctx, int64_t f, int c, bool up) {
    const int lag = std::abs(ctx.change(f, c, 1)) > std::abs(ctx.change(f, c, EDGE_LAG)) ? 1 : 2;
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

constexpr int together_frames = 2; // edges of both tracks this close are in phase

// What the edges change while a buffer is walked, apart from the decoder's record so that it
// can stay in registers (the samples are bytes, which may alias any record).
struct Edge_walk {
    int32_t level[2];
    int64_t last_edge[2];
    int32_t pending_vote; // the last edge's vote, waiting for the next edge
    int32_t pending_track;
    int64_t vote;
    int64_t count[4];
    int64_t last_frame[4];
};

Edge_walk start_walk(const Edge_decoder& dec) {
    return Edge_walk{{dec.track[0].level, dec.track[1].level},
                     {dec.last_edge[0], dec.last_edge[1]},
                     dec.pending_vote,
                     dec.pending_track,
                     0,
                     {0, 0, 0, 0},
                     {0, 0, 0, 0}};
}

// An edge of track c at frame f (`now` since the decoder's reset). Its vote waits for the next
// edge: when that is the other track's, within together_frames, both edges vote nothing.
// Forward is the right track leading: at a left edge the right track already has the level the
// left one takes, at a right edge the left track still has the level the right one leaves.
// (With one track the other stays unknown and votes nothing.)
[[gnu::always_inline]] inline void take_edge(Edge_walk& w, int64_t now, int64_t f, int c,
                                             bool up) {
    const int other = 1 - c;
    const bool together = now - w.last_edge[other] <= together_frames;
    w.vote += together && w.pending_track == other ? 0 : w.pending_vote;
    const int32_t other_level = w.level[other];
    const bool forward = (up == (other_level == EDGE_HIGH)) != (c == 1);
    const int32_t vote = other_level == EDGE_UNKNOWN ? 0 : (forward ? 1 : -1);
    w.pending_vote = together ? 0 : vote;
    w.pending_track = c;
    w.last_edge[c] = now;
    w.level[c] = up ? EDGE_HIGH : EDGE_LOW;
    const int d = 2 * c + (up ? 0 : 1);
    ++w.count[d];
    w.last_frame[d] = f;
}

// The edge's height: the largest change over one or two frames while it lasts (an edge softened
// by the card's filters spreads over a frame or two more).
void measure_height(const Scan_context& ctx, int64_t f, int c) {
    const int64_t end = std::min<int64_t>(f + EDGE_LAG + 1, ctx.frames);
    int peak = 0;
    for (int64_t j = f; j < end; ++j)
        peak = std::max(peak, ctx.largest_change(j, c));
    ctx.out.height_sum[c] += peak;
    ++ctx.out.heights[c];
}

// Positions of `marked` where a chain started by a `seed` first meets a marked sample: the
// carry of the addition runs through every position that is not marked.
uint64_t chain_ends(uint64_t marked, uint64_t seed) {
    return (~marked + seed) & marked;
}

// A mark that leads away from its track's level is an edge: a rise whose track's previous mark
// was a fall (or that finds the track not high), a fall likewise. The rest are more of the edge
// the track is in.
[[gnu::always_inline]] inline Marks track_edges(const Marks& marks, int32_t level, int c) {
    const uint64_t lanes = left_lanes << c;
    const uint64_t rise = marks.rise & lanes, fall = marks.fall & lanes;
    const uint64_t start = uint64_t(1) << c;
    const uint64_t rise_seed = level != EDGE_HIGH ? start : 0;
    const uint64_t fall_seed = level != EDGE_LOW ? start : 0;
    return Marks{chain_ends(rise | fall, (fall << 2) | rise_seed) & rise,
                 chain_ends(rise | fall, (rise << 2) | fall_seed) & fall};
}

// The edges of a chunk from frame `base`, in time order (each vote reads the other track's
// level at its edge). An unused track has no marks, so no edges either.
[[gnu::always_inline]] inline void take_marks(const Scan_context& ctx, Edge_walk& w, int64_t base,
                                              const Marks& marks) {
    if ((marks.rise | marks.fall) == 0) return;
    const Marks left = track_edges(marks, w.level[0], 0);
    const Marks right = track_edges(marks, w.level[1], 1);
    const uint64_t rises = left.rise | right.rise;
    const int64_t now = ctx.dec.frames_seen + base;
    for (uint64_t all = rises | left.fall | right.fall; all != 0; all &= all - 1) {
        const int bit = __builtin_ctzll(all);
        const int c = bit & 1;
        const int64_t f = bit >> 1;
        take_edge(w, now + f, base + f, c, ((rises >> bit) & 1) != 0);
        if (ctx.out.heights[c] < heights_per_buffer) [[unlikely]]
            measure_height(ctx, base + f, c);
    }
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

// A sample is part of an edge when it or the next one of its track is marked.
uint64_t near_edges(uint64_t marked) {
    return marked | (marked >> 2);
}

#if VANTOR_BYTE_LANES && defined(__SSE2__)
// Bytes of a 16-lane vector all ones where bit j of `bits` is set.
__m128i bytes_of_bits(uint32_t bits) {
    const __m128i select = _mm_set1_epi64x(0x8040201008040201LL);
    const __m128i spread = _mm_set_epi64x(int64_t(((bits >> 8) & 0xFF) * 0x0101010101010101ULL),
                                          int64_t((bits & 0xFF) * 0x0101010101010101ULL));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
}

// measure_noise for a whole chunk from frame base >= 1, lane by lane: the same sums.
void measure_chunk_noise(const Scan_context& ctx, int64_t base, uint64_t marked) {
    const uint64_t near = near_edges(marked);
    uint8_t below_cap[2];
    for (int c = 0; c < 2; ++c) {
        const double noise = ctx.dec.track[c].noise;
        const int cap = noise < 0.0 ? 256 : std::max(8, int(6.0 * noise));
        below_cap[c] = uint8_t(std::min(cap, 256) - 1);
    }
    const __m128i caps = _mm_set1_epi16(int16_t(below_cap[0] | (below_cap[1] << 8)));
    const __m128i left = _mm_set1_epi16(0x00FF);
    __m128i left_sum = _mm_setzero_si128(), right_sum = _mm_setzero_si128();
    uint64_t kept = 0;
    for (int q = 0; q < 4; ++q) {
        const uint8_t* at = ctx.data + 2 * base + 16 * q;
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(now, before), _mm_subs_epu8(before, now));
        const __m128i under_cap = _mm_cmpeq_epi8(_mm_min_epu8(d, caps), d);
        const __m128i keep =
            _mm_andnot_si128(bytes_of_bits(uint32_t(near >> (16 * q)) & 0xFFFF), under_cap);
        const __m128i taken = _mm_and_si128(d, keep);
        left_sum = _mm_add_epi64(left_sum, _mm_sad_epu8(_mm_and_si128(taken, left), __m128i{}));
        right_sum =
            _mm_add_epi64(right_sum, _mm_sad_epu8(_mm_andnot_si128(left, taken), __m128i{}));
        kept |= uint64_t(uint32_t(_mm_movemask_epi8(keep))) << (16 * q);
    }
    const __m128i sums[2] = {left_sum, right_sum};
    for (int c = 0; c < ctx.channels; ++c) {
        const int64_t sum = _mm_cvtsi128_si64(sums[c]) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums[c], sums[c]));
        ctx.out.noise_sum[c] += double(sum);
        ctx.out.noise_n[c] += __builtin_popcountll(kept & (left_lanes << c));
    }
}
#else
// A chunk whose marks are known.
void measure_chunk_noise(const Scan_context& ctx, int64_t base, uint64_t marked) {
    const uint64_t near = near_edges(marked);
    measure_noise(ctx, base, base + chunk_frames, [&](int64_t f, int c) {
        return ((near >> (2 * (f - base) + c)) & 1) != 0;
    });
}
#endif

#if VANTOR_BYTE_LANES
// x - y lane by lane, saturated to the signed byte range (one instruction on SSE2 and NEON).
Signed_bytes saturated_difference(Signed_bytes x, Signed_bytes y) {
#if defined(__SSE2__)
    return (Signed_bytes)_mm_subs_epi8((__m128i)x, (__m128i)y);
#else
    const Signed_bytes wrapped = x - y;
    const Signed_bytes overflow = ((x ^ y) & (x ^ wrapped)) < 0;
    return overflow ? (x >> 7) ^ 127 : wrapped;
#endif
}

Signed_bytes load_centred(const uint8_t* samples) {
    Bytes raw;
    std::memcpy(&raw, samples, sizeof raw);
    return (Signed_bytes)(raw ^ 0x80);
}

// The thresholds lane by lane as comparison bounds: a change rises when above `below_rise`,
// falls when below `above_fall`. Thresholds stay within 1..EDGE_MAX_THRESHOLD, which keeps the
// saturated differences exact; an unused track's lanes never compare true.
struct Lane_bounds {
    Signed_bytes below_rise;
    Signed_bytes above_fall;
};

Lane_bounds lane_bounds(const Edge_decoder& dec, int channels) {
    Lane_bounds b;
    for (int j = 0; j < 16; ++j) {
        const int c = j & 1;
        const bool used = c < channels;
        b.below_rise[j] = int8_t(used ? dec.track[c].threshold - 1 : 127);
        b.above_fall[j] = int8_t(used ? 1 - dec.track[c].threshold : -128);
    }
    return b;
}

Marks chunk_marks(const uint8_t* samples, const Lane_bounds& bounds) {
    Marks marks{0, 0};
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const Signed_bytes now = load_centred(samples + 16 * q);
        const Signed_bytes by_one = saturated_difference(now, load_centred(samples + 16 * q - 2));
        const Signed_bytes by_two = saturated_difference(now, load_centred(samples + 16 * q - 4));
        const Signed_bytes rise = (by_one > bounds.below_rise) | (by_two > bounds.below_rise);
        const Signed_bytes fall = (by_one < bounds.above_fall) | (by_two < bounds.above_fall);
        marks.rise |= uint64_t(lane_bits(rise)) << (16 * q);
        marks.fall |= uint64_t(lane_bits(fall)) << (16 * q);
    }
    marks.fall &= ~marks.rise;
    return marks;
}

// Frames first .. first + 32 x chunks - 1 (first >= EDGE_LAG).
void scan_chunks(const Scan_context& ctx, Edge_walk& walk, int64_t first, int64_t chunks) {
    const Lane_bounds bounds = lane_bounds(ctx.dec, ctx.channels);
    Edge_walk w = walk;
    for (int64_t k = 0; k < chunks; ++k) {
        const int64_t base = first + chunk_frames * k;
        const Marks marks = chunk_marks(ctx.data + 2 * base, bounds);
        if ((ctx.dec.chunk_clock + uint32_t(k)) % noise_every == 0)
            measure_chunk_noise(ctx, base, marks.rise | marks.fall);
        take_marks(ctx, w, base, marks);
    }
    ctx.dec.chunk_clock += uint32_t(chunks);
    walk = w;
}
#else
void scan_chunks(const Scan_context& ctx, Edge_walk& walk, int64_t first, int64_t chunks) {
    for (int64_t k = 0; k < chunks; ++k) {
        const int64_t base = first + chunk_frames * k;
        const Marks marks = sample_marks(ctx, base, chunk_frames);
        if ((ctx.dec.chunk_clock + uint32_t(k)) % noise_every == 0)
            measure_chunk_noise(ctx, base, marks.rise | marks.fall);
        take_marks(ctx, walk, base, marks);
    }
    ctx.dec.chunk_clock += uint32_t(chunks);
}
#endif

void keep_history(Edge_decoder& dec, const uint8_t* data, int frames) {
    uint8_t joined[2 * EDGE_LAG][2];
    std::memcpy(joined, dec.history, sizeof dec.history);
    const int from_buffer = std::min(frames, EDGE_LAG);
    for (int j = 0; j < from_buffer; ++j)
        std::memcpy(joined[EDGE_LAG + j], data + 2 * (frames - from_buffer + j), 2);
    std::memcpy(dec.history, joined[from_buffer], sizeof dec.history);
}

// A first guess of a track's noise that its edges cannot raise and the noise's own tails cannot
// lower: the median difference of neighbouring samples (0.954 deviations for Gaussian noise).
double median_noise(const Scan_context& ctx, int c, int64_t end) {
    int64_t counts[256] = {};
    for (int64_t f = 1; f < end; ++f)
        ++counts[std::abs(ctx.change(f, c, 1))];
    int64_t below = 0;
    int median = 0;
    while (median < 255 && 2 * (below + counts[median]) < end - 1)
        below += counts[median++];
    return double(median) / 0.954;
}

// A track whose noise was never measured is measured before its first edge is judged, so noise
// is not taken for edges while the threshold is still at its floor. Samples near a change that
// the median's noise would hardly make stay out, so edges do not count as noise.
void measure_noise_first(const Scan_context& ctx) {
    Edge_track* tracks = ctx.dec.track;
    if (tracks[0].noise >= 0.0 && (ctx.channels == 1 || tracks[1].noise >= 0.0)) return;
    const int64_t end = std::min<int64_t>(ctx.frames, first_noise_frames);
    int edge_change[2] = {tracks[0].threshold, tracks[1].threshold};
    bool first[2] = {false, false};
    for (int c = 0; c < ctx.channels; ++c) {
        first[c] = tracks[c].noise < 0.0 && end >= 16;
        if (!first[c]) continue;
        tracks[c].noise = median_noise(ctx, c, end); // the cap of measure_noise, meanwhile
        const int by_noise = int(std::ceil(EDGE_NOISE_SIGMAS * tracks[c].noise));
        edge_change[c] = std::max(edge_change[c], by_noise);
    }
    measure_noise(ctx, 0, end - 1, [&](int64_t f, int c) {
        return std::max(ctx.largest_change(f, c), ctx.largest_change(f + 1, c)) >= edge_change[c];
    });
    for (int c = 0; c < ctx.channels; ++c) {
        Edge_track& track = ctx.dec.track[c];
        if (!first[c]) continue;
        if (ctx.out.noise_n[c] < 16) {
            track.noise = -1.0;
            continue;
        }
        track.noise = sigma_per_mean_difference * ctx.out.noise_sum[c] / double(ctx.out.noise_n[c]);
        const double by_noise = std::ceil(EDGE_NOISE_SIGMAS * track.noise);
        track.threshold = std::max(track.threshold, int32_t(std::min(max_threshold, by_noise)));
    }
}

// The frames the chunks leave (the first EDGE_LAG, which reach into the history, and the tail),
// sample by sample.
void scan_frames(const Scan_context& ctx, Edge_walk& walk, int64_t first, int64_t end) {
    for (int64_t base = first; base < end; base += chunk_frames) {
        const int n = int(std::min<int64_t>(chunk_frames, end - base));
        take_marks(ctx, walk, base, sample_marks(ctx, base, n));
    }
}

// The walk's changes into the decoder's record and the buffer's scan.
void end_walk(const Edge_walk& w, Edge_decoder& dec, Edge_scan& out) {
    for (int c = 0; c < 2; ++c) {
        dec.track[c].level = w.level[c];
        dec.last_edge[c] = w.last_edge[c];
    }
    dec.pending_vote = w.pending_vote;
    dec.pending_track = w.pending_track;
    out.vote = w.vote;
    std::copy_n(w.count, 4, out.count);
    std::copy_n(w.last_frame, 4, out.last_frame);
}

} // namespace

void edge_reset(Edge_decoder* dec) {
    *dec = Edge_decoder{};
    for (Edge_track& t : dec->track)
        t = Edge_track{EDGE_UNKNOWN, EDGE_MIN_THRESHOLD, 0.0, -1.0};
    dec->last_edge[0] = dec->last_edge[1] = -1 - together_frames;
}


void edge_scan(Edge_decoder* dec, const uint8_t* data, int frames, int channels, Edge_scan* out) {
    *out = Edge_scan{};
    // Before the first buffer the tracks stood where they begin: a track that starts high (or
    // offset) has not risen.
    if (dec->frames_seen == 0 && frames > 0)
        for (auto& frame : dec->history)
            std::memcpy(frame, data, sizeof frame);
    const Scan_context ctx{*dec, data, frames, channels, *out};
    measure_noise_first(ctx);
    Edge_walk walk = start_walk(*dec);
    const int64_t head = std::min(frames, EDGE_LAG);
    scan_frames(ctx, walk, 0, head);
    const int64_t chunks = (frames - head) / chunk_frames;
    scan_chunks(ctx, walk, head, chunks);
    scan_frames(ctx, walk, head + chunk_frames * chunks, frames);
    end_walk(walk, *dec, *out);
    for (int d = 0; d < 2 * channels; ++d)
        if (out->count[d] > 0)
            out->t_last[d] = crossing_position(ctx, out->last_frame[d], d / 2, d % 2 == 0);
    dec->frames_seen += frames;
    if (dec->frames_seen - dec->last_edge[dec->pending_track] > together_frames) {
        out->vote += dec->pending_vote;
        dec->pending_vote = 0;
    }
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
        t.threshold = int32_t(std::min(max_threshold, std::ceil(wanted)));
    }
}
