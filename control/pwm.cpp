#include "control/pwm.h"

#include <algorithm>
#include <cstring>

namespace {

Pwm_state state;

constexpr int32_t period_units = 8192; // phase units in one PWM period
constexpr int32_t mid_level = 128;

// What one refill uses, read once so the buffer is written with one consistent set.
struct Wave {
    int32_t duty;
    int32_t step; // phase advance per sample, 0..8191
    uint8_t low;  // output byte of the low part (inverted if asked)
    uint8_t high; // output byte of the high part
};

int32_t duty_units(double duty) {
    const double units = duty * period_units;
    if (units >= period_units - 1) return period_units - 1;
    if (units >= 1.0) return int32_t(units); // truncation toward zero
    return 1;                                // also NaN: the least drive
}

uint8_t output_byte(int32_t level, bool invert) {
    return uint8_t(invert ? 255 - level : level);
}

// A step of 8192 or more (freq at or above the sample rate) wraps the phase more than once per
// sample; reducing it modulo 8192 keeps the phase in 0..8191 and gives the same phase sequence,
// so the wave is what the sampled PWM really looks like: its alias below the rate.
int32_t phase_step(int32_t freq, int sample_rate) {
    const int64_t step = int64_t(freq) * period_units / sample_rate;
    return int32_t((step % period_units + period_units) % period_units);
}

Wave load_wave(int sample_rate) {
    const bool invert = state.invert.load(std::memory_order_relaxed) != 0;
    return {state.duty.load(std::memory_order_relaxed),
            phase_step(state.freq.load(std::memory_order_relaxed), sample_rate),
            output_byte(state.low.load(std::memory_order_relaxed), invert),
            output_byte(state.high.load(std::memory_order_relaxed), invert)};
}

void advance(int32_t& phase, int32_t& wrap, int64_t by) {
    phase = int32_t(phase + by);
    if (phase >= period_units) {
        phase -= period_units;
        wrap = 1;
    }
}

// Samples from `phase` on that share one level and end at the latest with the one after which
// the period wraps (step > 0).
int64_t run_length(int32_t phase, const Wave& wave) {
    const int32_t boundary = phase < wave.duty ? wave.duty : period_units;
    return (boundary - phase + wave.step - 1) / wave.step;
}

} // namespace

void pwm_init() {
    state.phase = 0;
    state.duty.store(period_units / 2, std::memory_order_relaxed);
    state.wrap = 0;
    state.invert.store(0, std::memory_order_relaxed);
}

void pwm_set_duty(double duty) {
    const int32_t d = duty_units(duty);
    int32_t low = 0;
    int32_t high = 255;
    // Mean d/8192 * high + (1 - d/8192) * low held at the mid level.
    if (d >= period_units / 2)
        high = mid_level + ((period_units - d) * mid_level) / d;
    else
        low = mid_level - (d * mid_level) / (period_units - d);
    state.duty.store(d, std::memory_order_relaxed);
    state.low.store(std::clamp(low, 0, mid_level - 16), std::memory_order_relaxed);
    state.high.store(std::clamp(high, mid_level + 16, 255), std::memory_order_relaxed);
}

void pwm_get_duty(double* out) {
    if (out != nullptr) *out = double(state.duty.load(std::memory_order_relaxed)) / period_units;
}

void pwm_set_freq(int freq) {
    state.freq.store(freq, std::memory_order_relaxed);
}

void pwm_set_invert(int invert) {
    state.invert.store(invert, std::memory_order_relaxed);
}

int pwm_generate(uint8_t* data, int frames, int sample_rate) {
    if (data == nullptr || frames < 0 || sample_rate <= 0) return 1;
    const Wave wave = load_wave(sample_rate);
    int32_t phase = state.phase;
    int32_t wrap = state.wrap;
    uint8_t* out = data;
    int64_t left = frames;
    while (left > 0) {
        if (wrap != 0) {
            // A period opens with one sample forced low, then one forced high.
            out[0] = out[1] = wrap == 1 ? wave.low : wave.high;
            out += 2;
            wrap = wrap == 1 ? 2 : 0;
            advance(phase, wrap, wave.step);
            --left;
            continue;
        }
        const int64_t run = wave.step == 0 ? left : std::min(left, run_length(phase, wave));
        std::memset(out, phase < wave.duty ? wave.high : wave.low, size_t(2 * run));
        out += 2 * run;
        left -= run;
        advance(phase, wrap, run * wave.step);
    }
    state.phase = phase;
    state.wrap = wrap;
    return 0;
}
