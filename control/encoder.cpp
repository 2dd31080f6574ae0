#include "control/encoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// GCC and Clang vector types compile to SSE2 on x86-64 and NEON on ARM64, both baseline.
#if defined(__GNUC__) && !defined(VANTOR_PORTABLE_DECODER)
#define VANTOR_DECODER_VECTOR 1
#endif

namespace {

// Until the first enc_init the decoder still gives finite speeds (speed = mean / ppr).
Enc_state state{.channels = 2,
                .ppr = 1,
                .threshold = 16,
                .last = {0, 0},
                .det = {},
                .pulse_freq = 0.0,
                .speed = 0.0};

// What one buffer's scan finds. Samples are numbered as bytes of the buffer: 2 * frame + channel.
struct Scan {
    int threshold;
    int channels;
    int64_t count[4];
    int64_t last_at[4]; // sample of each detector's last crossing, -1 for none
    int64_t vote;
};

constexpr int block_frames = 8; // 16 samples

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

// The plain per-pair rule for frames first .. first + frames - 1; prev[j] precedes cur[j] on the
// same channel.
void scan_pairs(const uint8_t* prev, const uint8_t* cur, int first, int frames, Scan& scan) {
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < scan.channels; ++c) {
            const int a = centred(prev[2 * i + c]);
            const int b = centred(cur[2 * i + c]);
            for (int kind = 0; kind < 2; ++kind) {
                const int sign = kind == 0 ? 1 : -1;
                if (!crosses(sign * a, sign * b, scan.threshold)) continue;
                const int d = 2 * c + kind;
                ++scan.count[d];
                scan.last_at[d] = 2 * int64_t(first + i) + c;
                // A left rising edge votes forward when the right track is high at that frame.
                if (d == 0 && scan.channels == 2) scan.vote += cur[2 * i + 1] > 128 ? 1 : -1;
            }
        }
    }
}

#if VANTOR_DECODER_VECTOR
// One block in a vector; even lanes are the left channel.
typedef uint8_t Bytes __attribute__((vector_size(16)));
constexpr int window_blocks = 255; // byte counters are summed before they can wrap

Bytes load(const uint8_t* p) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Bytes splat(int value) {
    return Bytes{} + uint8_t(value);
}

// a - b, or 0 where b > a: zero exactly where a <= b.
Bytes minus_or_zero(Bytes a, Bytes b) {
#if defined(__SSE2__)
    return (Bytes)_mm_subs_epu8((__m128i)a, (__m128i)b);
#else
    return a - (a < b ? a : b);
#endif
}

Bytes is_zero(Bytes v) {
    return (Bytes)(v == 0);
}

// The levels as raw samples: the rising test is prev <= 128 + T <= cur, the falling one
// prev >= 128 - T >= cur (exact for |T| <= 127).
struct Levels {
    Bytes rise, fall, mid;
};

// All-ones lanes where the pair (previous frame, this frame) fires.
struct Fires {
    Bytes rise, fall;
};

Fires block_fires(const uint8_t* cur, const Levels& lv) {
    const Bytes a = load(cur - 2);
    const Bytes b = load(cur);
    return {is_zero(minus_or_zero(a, lv.rise) | minus_or_zero(lv.rise, b)),
            is_zero(minus_or_zero(lv.fall, a) | minus_or_zero(b, lv.fall))};
}

const uint8_t* block_start(const uint8_t* data, int block) {
    return data + 2 * (1 + block_frames * block);
}

void add_lanes(Bytes counters, int64_t& even, int64_t& odd) {
    uint8_t lanes[16];
    std::memcpy(lanes, &counters, sizeof lanes);
    for (int j = 0; j < 16; j += 2) {
        even += lanes[j];
        odd += lanes[j + 1];
    }
}

// Sample of the detector's last crossing in the blocks, searched from the end.
int64_t last_crossing(const uint8_t* data, int blocks, int detector, const Levels& lv) {
    const int channel = detector / 2;
    for (int block = blocks - 1; block >= 0; --block) {
        const uint8_t* cur = block_start(data, block);
        const Fires fires = block_fires(cur, lv);
        uint8_t lanes[16];
        std::memcpy(lanes, detector % 2 == 0 ? &fires.rise : &fires.fall, sizeof lanes);
        for (int j = 14 + channel; j >= 0; j -= 2)
            if (lanes[j] != 0) return (cur - data) + j;
    }
    return -1;
}

// Frames 1 .. 8 * blocks in blocks of 8, all four detectors at once: per-lane byte counters
// for the crossings and for the backward votes; the last crossings are looked up afterwards.
// Returns the number of blocks scanned (the frame after each block must exist: it is loaded
// for the vote).
int scan_blocks(const uint8_t* data, int frames, Scan& scan) {
    if (scan.threshold < -127 || scan.threshold > 127 || frames < 2) return 0;
    const int blocks = (frames - 2) / block_frames;
    const Levels lv{splat(128 + scan.threshold), splat(128 - scan.threshold), splat(128)};
    int64_t found[4] = {0, 0, 0, 0};
    int64_t backward = 0, unused = 0;
    for (int done = 0; done < blocks;) {
        const int window = std::min(blocks - done, window_blocks);
        Bytes rise{}, fall{}, against{};
        for (int block = done; block < done + window; ++block) {
            const uint8_t* cur = block_start(data, block);
            const Fires fires = block_fires(cur, lv);
            rise -= fires.rise;
            fall -= fires.fall;
            // lane j + 1 is the right sample of the frame whose left sample is lane j
            against -= fires.rise & is_zero(minus_or_zero(load(cur + 1), lv.mid));
        }
        add_lanes(rise, found[0], found[2]);
        add_lanes(fall, found[1], found[3]);
        add_lanes(against, backward, unused); // odd lanes pair a right edge with the next frame
        done += window;
    }
    for (int d = 0; d < 2 * scan.channels; ++d) {
        if (found[d] == 0) continue;
        scan.count[d] += found[d];
        scan.last_at[d] = last_crossing(data, blocks, d, lv);
    }
    if (scan.channels == 2) scan.vote += found[0] - 2 * backward;
    return blocks;
}
#else
int scan_blocks(const uint8_t*, int, Scan&) {
    return 0;
}
#endif

// Every frame: frame 0 against `last`, the blocks, then the remaining frames one by one.
Scan scan_buffer(const uint8_t* data, int frames, const uint8_t previous_last[2]) {
    Scan scan{state.threshold, state.channels, {0, 0, 0, 0}, {-1, -1, -1, -1}, 0};
    scan_pairs(previous_last, data, 0, 1, scan);
    const int tail = 1 + block_frames * scan_blocks(data, frames, scan);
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

} // namespace

int enc_init(int channels, int ppr, int threshold) {
    if (channels != 1 && channels != 2) return 1;
    state.channels = channels;
    // Kept within 1..1024 like enc_set_ppr, so that speed = pulse_freq / ppr stays finite.
    state.ppr.store(std::clamp(ppr, 1, 1024), std::memory_order_relaxed);
    state.threshold = threshold;
    for (Enc_detector& det : state.det)
        det = Enc_detector{1.0, 1.0, 0, 0.0};
    state.pulse_freq.store(0.0, std::memory_order_relaxed);
    state.speed.store(0.0, std::memory_order_relaxed);
    return 0;
}

int enc_set_ppr(int ppr) {
    if (ppr < 1 || ppr > 1024) return 1;
    state.ppr.store(ppr, std::memory_order_relaxed);
    return 0;
}

int enc_process(const uint8_t* data, int frames, int sample_rate) {
    if (data == nullptr || frames < 0 || sample_rate <= 0) return 1;

    int32_t previous_count[4];
    for (int d = 0; d < 4; ++d) {
        previous_count[d] = state.det[d].count;
        state.det[d].count = 0;
    }
    int64_t vote = 0;
    if (frames > 0) {
        const uint8_t previous_last[2] = {state.last[0], state.last[1]};
        const Scan scan = scan_buffer(data, frames, previous_last);
        for (int d = 0; d < 2 * state.channels; ++d) {
            if (scan.count[d] == 0) continue;
            state.det[d].count = int32_t(scan.count[d]);
            state.det[d].t_last =
                crossing_time(data, previous_last, scan.last_at[d], d, state.threshold);
        }
        vote = scan.vote;
        state.last[0] = data[2 * (frames - 1)];
        state.last[1] = data[2 * (frames - 1) + 1];
    }

    double sum = 0.0;
    int estimates = 0;
    for (int d = 0; d < 2 * state.channels; ++d) {
        Enc_detector& det = state.det[d];
        det.pulse_freq = detector_freq(det, previous_count[d], sample_rate);
        det.t_ref = det.t_last - frames;
        if (det.pulse_freq != 0.0) {
            sum += det.pulse_freq;
            ++estimates;
        }
    }
    double mean = estimates > 0 ? sum / estimates : 0.0;
    if (vote < 0) mean = -mean;
    state.pulse_freq.store(mean, std::memory_order_relaxed);
    state.speed.store(mean / state.ppr.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return 0;
}

int enc_get_state(const Enc_state** out) {
    if (out == nullptr) return 1;
    *out = &state;
    return 0;
}
