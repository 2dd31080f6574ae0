// Plain per-sample decoder and synthesiser, written straight from the rules and kept slow on
// purpose: the real units (block scans, run fills) must match them exactly.
#pragma once

#include "control/encoder.h"

#include <cstdint>

// Turns interleaved two-channel 8-bit samples into a signed speed by timing threshold crossings,
// and synthesises a pulse-width signal in the same format. Detectors in rising and falling pairs
// keep their last crossing and armed flag between buffers, so buffers must be fed in order. The
// synthesiser carries its phase over too, and needs ref_pwm_set_duty first, because both levels
// start at 0.
struct Ref_decoder {
    int channels = 2;
    int ppr = 1;
    int threshold = 16;
    uint8_t last[2] = {0, 0};
    Enc_detector det[4] = {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
    double pulse_freq = 0.0;
    double speed = 0.0;
};

inline void ref_enc_init(Ref_decoder& r, int channels, int ppr, int threshold) {
    r.channels = channels;
    r.ppr = ppr;
    r.threshold = threshold;
    for (Enc_detector& det : r.det)
        det = Enc_detector{1.0, 1.0, 0, 0.0, 1};
    r.pulse_freq = 0.0;
    r.speed = 0.0;
}

inline void ref_enc_process(Ref_decoder& r, const uint8_t* data, int n, int fs) {
    const int T = r.threshold;
    int previous[4];
    for (int d = 0; d < 4; ++d) {
        previous[d] = r.det[d].count;
        r.det[d].count = 0;
    }
    int vote = 0;
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < r.channels; ++c) {
            const int a = (f == 0 ? r.last[c] : data[2 * (f - 1) + c]) - 128;
            const int b = data[2 * f + c] - 128;
            for (int kind = 0; kind < 2; ++kind) {
                const int sa = kind == 0 ? a : -a;
                const int sb = kind == 0 ? b : -b;
                Enc_detector& det = r.det[2 * c + kind];
                if (det.armed == 0 || !(sa <= T && sb >= T)) continue;
                // Linear interpolation places the crossing: from 0 to 32 with T = 16 the fraction
                // is 0.5. Both samples can be equal here only at T itself, where the division
                // would be by zero.
                const double frac = sa != sb ? double(T - sa) / double(sb - sa) : 0.0;
                det.t_last = double(f) + frac;
                ++det.count;
                det.armed = 0;
                // At a rising left edge the right channel gives the direction: high votes forward,
                // low backward. A tie leaves the speed positive.
                if (r.channels == 2 && c == 0 && kind == 0) vote += data[2 * f + 1] > 128 ? 1 : -1;
            }
            // A fired detector waits for the opposite level.
            if (-b >= T) r.det[2 * c].armed = 1; // b <= -T for any int T
            if (b >= T) r.det[2 * c + 1].armed = 1;
        }
    }
    if (n > 0) {
        r.last[0] = data[2 * (n - 1)];
        r.last[1] = data[2 * (n - 1) + 1];
    }
    double sum = 0.0;
    int used = 0;
    for (int d = 0; d < 2 * r.channels; ++d) {
        Enc_detector& det = r.det[d];
        const double span = det.t_last - det.t_ref;
        // A frequency needs crossings in two consecutive buffers, as t_ref is the previous
        // buffer's last crossing moved onto this one's time scale. With n = 2400, 2300 becomes
        // -100; ten crossings ending at 2300 span 2400 samples, 200 Hz at 48000.
        det.pulse_freq = previous[d] != 0 && det.count != 0 && span > 0.0
                             ? double(fs) * double(det.count) / span
                             : 0.0;
        det.t_ref = det.t_last - n;
        if (det.pulse_freq != 0.0) {
            sum += det.pulse_freq;
            ++used;
        }
    }
    double mean = used > 0 ? sum / used : 0.0;
    if (vote < 0) mean = -mean;
    r.pulse_freq = mean;
    r.speed = mean / r.ppr;
}

struct Ref_pwm {
    int32_t freq = 0;
    int32_t phase = 0;
    int32_t duty = 4096;
    int32_t wrap = 0;
    int32_t low = 0;
    int32_t high = 0;
    int32_t invert = 0;
};

inline void ref_pwm_set_duty(Ref_pwm& r, double x) {
    const double units = x * 8192;
    // The clamp to 1..8191 keeps both divisors below above zero; a NaN fails both tests and gives
    // 1.
    r.duty = units >= 8191 ? 8191 : units >= 1 ? int32_t(units) : 1;
    // The levels balance around 128: duty 6144 gives high 170 and low 0, so 42 steps for three
    // quarters of the period offset 128 for one quarter.
    if (r.duty >= 4096) {
        r.low = 0;
        r.high = 128 + ((8192 - r.duty) * 128) / r.duty;
    } else {
        r.low = 128 - (r.duty * 128) / (8192 - r.duty);
        r.high = 255;
    }
    r.low = r.low < 0 ? 0 : r.low > 112 ? 112 : r.low;
    r.high = r.high < 144 ? 144 : r.high > 255 ? 255 : r.high;
}

// The step is taken modulo 8192 (a frequency at or above the rate gives its alias).
inline void ref_pwm_generate(Ref_pwm& r, uint8_t* data, int frames, int fs) {
    int32_t step = int32_t(int64_t(r.freq) * 8192 / fs % 8192);
    if (step < 0) step += 8192;
    for (int f = 0; f < frames; ++f) {
        int32_t level = r.phase < r.duty ? r.high : r.low;
        // The two samples after a phase wrap are forced low, then high, so even an extreme duty
        // leaves an edge in a period of two samples or more.
        if (r.wrap == 1) {
            level = r.low;
            r.wrap = 2;
        } else if (r.wrap == 2) {
            level = r.high;
            r.wrap = 0;
        }
        r.phase += step;
        if (r.phase >= 8192) {
            r.phase -= 8192;
            r.wrap = 1;
        }
        if (r.invert != 0) level = 255 - level;
        data[2 * f] = data[2 * f + 1] = uint8_t(level);
    }
}
