#include "control/pwm.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t period_units = 8192; // phase units in one PWM period
constexpr int32_t mid_level = 128;

// Both levels start at the mid level: until the first duty the output is silence. Levels of 0
// would put a DC step on the AC-coupled line that switches the driver on at Start.
Pwm_state state{{0}, 0, {period_units / 2}, 0, {mid_level}, {mid_level}, {0}, {0}};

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
    const int32_t step = phase_step(state.freq.load(std::memory_order_relaxed), sample_rate);
    const int32_t duty = state.balanced.load(std::memory_order_relaxed) != 0
                             ? std::min(period_units / 2 + step, period_units - 1)
                             : state.duty.load(std::memory_order_relaxed);
    return {duty, step, output_byte(state.low.load(std::memory_order_relaxed), invert),
            output_byte(state.high.load(std::memory_order_relaxed), invert)};
}

// Where the wave stands between samples: the phase before the next sample's advance and the
// forced-sample state.
struct Cursor {
    int32_t phase;
    int32_t wrap;
};

void advance(Cursor& at, int32_t by) {
    at.phase += by;
    if (at.phase >= period_units) {
        at.phase -= period_units;
        at.wrap = 1;
    }
}

void put(uint8_t* frame, uint8_t level) {
    frame[0] = frame[1] = level;
}

// One sample of the rule as it reads; the faster paths below leave the odd samples to it.
void one_sample(uint8_t* frame, Cursor& at, const Wave& wave) {
    uint8_t level = at.phase < wave.duty ? wave.high : wave.low;
    // A period opens with one sample forced low, then one forced high.
    if (at.wrap == 1) {
        level = wave.low;
        at.wrap = 2;
    } else if (at.wrap == 2) {
        level = wave.high;
        at.wrap = 0;
    }
    put(frame, level);
    advance(at, wave.step);
}

// Samples from the cursor on that share one level and end at the latest with the one after
// which the period wraps (step > 0).
int32_t run_length(const Cursor& at, const Wave& wave) {
    const int32_t boundary = at.phase < wave.duty ? wave.duty : period_units;
    return (boundary - at.phase + wave.step - 1) / wave.step;
}

// Short runs are cheaper as plain stores than as a memset call.
void fill(uint8_t* out, uint8_t level, int32_t frames) {
    if (frames > 8) {
        std::memset(out, level, 2 * size_t(frames));
        return;
    }
    for (int32_t j = 0; j < 2 * frames; ++j)
        out[j] = level;
}

// Long periods: whole runs of one level at a time.
void generate_runs(uint8_t* out, int32_t frames, Cursor& at, const Wave& wave) {
    while (frames > 0) {
        if (at.wrap != 0) {
            one_sample(out, at, wave);
            out += 2;
            --frames;
            continue;
        }
        const int32_t run = wave.step == 0 ? frames : std::min(frames, run_length(at, wave));
        fill(out, at.phase < wave.duty ? wave.high : wave.low, run);
        out += 2 * run;
        frames -= run;
        advance(at, run * wave.step);
    }
}

#if defined(__GNUC__)
// Short periods: eight frames at a time in 16-bit lanes (SSE2 on x86-64, NEON on ARM64), one
// lane = one frame's two bytes. With a fixed step, sample i (i >= 1 in the buffer) opens a
// period exactly when its phase is below the step, so the forced samples follow from the
// phases: a period start is low, the sample after it high, any other sample high while its
// phase is below the duty.
typedef uint16_t Words __attribute__((vector_size(16)));
typedef int16_t Shorts __attribute__((vector_size(16)));
constexpr int32_t lane_frames = 8;
constexpr int32_t phase_mask = period_units - 1;

bool period_start(int32_t phase, const Wave& wave) {
    return phase < wave.step;
}

void generate_lanes(uint8_t* out, int32_t frames, Cursor& at, const Wave& wave) {
    // The first two samples depend on the carried forced-sample state.
    for (int i = 0; i < 2 && frames > 0; ++i, --frames, out += 2)
        one_sample(out, at, wave);
    const int32_t blocks = frames / lane_frames;
    const Words lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const Words step = Words{} + uint16_t(wave.step);
    const Words high = Words{} + uint16_t(wave.high * 0x0101);
    const Words low = Words{} + uint16_t(wave.low * 0x0101);
    Words phase = (uint16_t(at.phase) + lane * step) & phase_mask;
    for (int32_t b = 0; b < blocks; ++b, out += 2 * lane_frames) {
        const Shorts starts = (Shorts)phase < (Shorts)step;
        const Shorts after_start = (Shorts)((phase - step) & phase_mask) < (Shorts)step;
        const Shorts is_high = (after_start | ((Shorts)phase < int16_t(wave.duty))) & ~starts;
        const Words level = ((Words)is_high & high) | (~(Words)is_high & low);
        std::memcpy(out, &level, sizeof level);
        phase = (phase + uint16_t(lane_frames * wave.step)) & phase_mask;
    }
    if (blocks > 0) {
        at.phase = phase[0];
        const bool last_started = period_start((at.phase - wave.step) & phase_mask, wave);
        at.wrap = period_start(at.phase, wave) ? 1 : last_started ? 2 : 0;
    }
    for (frames -= blocks * lane_frames; frames > 0; --frames, out += 2)
        one_sample(out, at, wave);
}

// Measured: from about 64 frames per period on, runs are faster.
bool short_period(const Wave& wave) {
    return wave.step >= period_units / 64;
}
#else
void generate_lanes(uint8_t*, int32_t, Cursor&, const Wave&) {}
bool short_period(const Wave&) {
    return false;
}
#endif

} // namespace

void pwm_init() {
    state.phase = 0;
    state.duty.store(period_units / 2, std::memory_order_relaxed);
    state.wrap = 0;
    state.low.store(mid_level, std::memory_order_relaxed);
    state.high.store(mid_level, std::memory_order_relaxed);
    state.invert.store(0, std::memory_order_relaxed);
    state.balanced.store(0, std::memory_order_relaxed);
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
    state.balanced.store(0, std::memory_order_relaxed);
}

void pwm_set_balanced() {
    pwm_set_duty(0.5);
    state.balanced.store(1, std::memory_order_relaxed);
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
    Cursor at{state.phase, state.wrap};
    if (short_period(wave))
        generate_lanes(data, frames, at, wave);
    else
        generate_runs(data, frames, at, wave);
    state.phase = at.phase;
    state.wrap = at.wrap;
    return 0;
}
