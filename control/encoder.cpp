#include "control/encoder.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__) && !defined(VANTOR_PORTABLE_DECODER)
#include <emmintrin.h>
#define VANTOR_DECODER_SSE2 1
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

constexpr int block_frames = 16;           // one block: 16 frames = 32 samples = 32 mask bits
constexpr uint32_t left_bits = 0x55555555; // bit 2i + c belongs to channel c of frame i

// Which pair tests fire in a block of frames, bit 2i + c for channel c of frame i.
struct Block_bits {
    uint32_t rise;       // prev <= T and cur >= T
    uint32_t fall;       // -prev <= T and -cur >= T
    uint32_t right_high; // cur > 0 (only the right channel's bits are used)
};

int centred(uint8_t sample) {
    return int(sample) - 128;
}

bool crosses(int a, int b, int threshold) {
    return a <= threshold && b >= threshold;
}

// Sub-sample position of the crossing between the two samples (a fired pair only, so
// `threshold - a` stays small).
double crossing_frac(int a, int b, int threshold) {
    return a != b ? double(threshold - a) / double(b - a) : 0.0;
}

// prev[j] is the sample before cur[j] on the same channel; frames <= block_frames.
Block_bits bits_plain(const uint8_t* prev, const uint8_t* cur, int frames, int threshold) {
    Block_bits bits{0, 0, 0};
    for (int j = 0; j < 2 * frames; ++j) {
        const int a = centred(prev[j]);
        const int b = centred(cur[j]);
        bits.rise |= uint32_t(crosses(a, b, threshold)) << j;
        bits.fall |= uint32_t(crosses(-a, -b, threshold)) << j;
        bits.right_high |= uint32_t(b > 0) << j;
    }
    return bits;
}

#if VANTOR_DECODER_SSE2
// The pair tests on 16 frames at once, in signed bytes (sample ^ 0x80 = sample - 128).
// A level outside the byte range can never be reached: its test is switched off whole.
struct Simd_levels {
    __m128i rise_level, rise_off; // T, or all-ones when no sample can cross it
    __m128i fall_level, fall_off; // -T, likewise
};

__m128i level_byte(int64_t level) {
    return _mm_set1_epi8(int8_t(std::clamp<int64_t>(level, -128, 127)));
}

__m128i level_off(int64_t level) {
    return _mm_set1_epi8(level < -128 || level > 127 ? int8_t(-1) : int8_t(0));
}

Simd_levels simd_levels(int threshold) {
    return {level_byte(threshold), level_off(threshold), level_byte(-int64_t(threshold)),
            level_off(-int64_t(threshold))};
}

uint32_t movemask(__m128i lo, __m128i hi) {
    return uint32_t(_mm_movemask_epi8(lo)) | uint32_t(_mm_movemask_epi8(hi)) << 16;
}

Block_bits bits_sse2(const uint8_t* prev, const uint8_t* cur, const Simd_levels& lv) {
    const __m128i bias = _mm_set1_epi8(int8_t(0x80));
    const __m128i zero = _mm_setzero_si128();
    __m128i rise_miss[2], fall_miss[2], high[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i a =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + 16 * h)), bias);
        const __m128i b =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + 16 * h)), bias);
        // rise: not (a > T or T > b); fall: not (-T > a or b > -T)
        rise_miss[h] = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi8(a, lv.rise_level), _mm_cmpgt_epi8(lv.rise_level, b)),
            lv.rise_off);
        fall_miss[h] = _mm_or_si128(
            _mm_or_si128(_mm_cmpgt_epi8(lv.fall_level, a), _mm_cmpgt_epi8(b, lv.fall_level)),
            lv.fall_off);
        high[h] = _mm_cmpgt_epi8(b, zero);
    }
    return {~movemask(rise_miss[0], rise_miss[1]), ~movemask(fall_miss[0], fall_miss[1]),
            movemask(high[0], high[1])};
}
#endif

struct Pass {
    int threshold;
    int channels;
    int vote;
};

// Counts the detector's firings in a block and moves its last crossing to the block's last one.
void take_detector(Enc_detector& det, uint32_t fired, int sign, const uint8_t* prev,
                   const uint8_t* cur, int first_frame, int threshold) {
    if (fired == 0) return;
    det.count += std::popcount(fired);
    const int j = std::bit_width(fired) - 1;
    const int a = sign * centred(prev[j]);
    const int b = sign * centred(cur[j]);
    det.t_last = double(first_frame + j / 2) + crossing_frac(a, b, threshold);
}

void take_block(const Block_bits& bits, const uint8_t* prev, const uint8_t* cur, int first_frame,
                Pass& pass) {
    for (int c = 0; c < pass.channels; ++c) {
        const uint32_t channel_bits = left_bits << c;
        take_detector(state.det[2 * c], bits.rise & channel_bits, 1, prev, cur, first_frame,
                      pass.threshold);
        take_detector(state.det[2 * c + 1], bits.fall & channel_bits, -1, prev, cur, first_frame,
                      pass.threshold);
    }
    if (pass.channels == 2) {
        // A left rising edge votes forward when the right track is high at that frame.
        const uint32_t left_rise = bits.rise & left_bits;
        const uint32_t right_high = (bits.right_high >> 1) & left_bits;
        pass.vote += std::popcount(left_rise & right_high) - std::popcount(left_rise & ~right_high);
    }
}

void scan_frames(const uint8_t* prev, const uint8_t* cur, int first_frame, int frames, Pass& pass) {
    take_block(bits_plain(prev, cur, frames, pass.threshold), prev, cur, first_frame, pass);
}

// Frames 1 .. frames-1, whose previous frame lies in the same buffer.
void scan_buffer(const uint8_t* data, int frames, Pass& pass) {
    const uint32_t used = pass.channels == 2 ? ~0u : left_bits;
    int f = 1;
#if VANTOR_DECODER_SSE2
    const Simd_levels lv = simd_levels(pass.threshold);
    for (; f + block_frames <= frames; f += block_frames) {
        const uint8_t* cur = data + 2 * f;
        const Block_bits bits = bits_sse2(cur - 2, cur, lv);
        if (((bits.rise | bits.fall) & used) != 0) take_block(bits, cur - 2, cur, f, pass);
    }
#else
    (void)used;
#endif
    for (; f < frames; f += block_frames) {
        const uint8_t* cur = data + 2 * f;
        scan_frames(cur - 2, cur, f, std::min(block_frames, frames - f), pass);
    }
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
    Pass pass{state.threshold, state.channels, 0};
    if (frames > 0) {
        scan_frames(state.last, data, 0, 1, pass);
        scan_buffer(data, frames, pass);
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
    if (pass.vote < 0) mean = -mean;
    state.pulse_freq.store(mean, std::memory_order_relaxed);
    state.speed.store(mean / state.ppr.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return 0;
}

int enc_get_state(const Enc_state** out) {
    if (out == nullptr) return 1;
    *out = &state;
    return 0;
}
