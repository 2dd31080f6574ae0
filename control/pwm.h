// Pwm: synthesises the PWM wave on the line output. The levels are chosen from the duty so
// that the wave's mean stays at the mid level 128, each level at least 16 steps away from it;
// both channels carry the same wave.
//
// Threads: pwm_set_duty runs on the input-notification thread, pwm_generate on the
// output-servicing thread, pwm_init / pwm_set_freq / pwm_set_invert on the main thread.
// Every field that crosses threads is an atomic 32-bit word; `phase` and `wrap` belong to
// pwm_generate alone (pwm_init resets them only while the streams are closed). One refill
// reads the settings once, so a buffer is written with one duty and one pair of levels.
//
// pwm_set_duty takes a NaN as the least duty. pwm_generate returns 1 and writes nothing for no
// data, a negative frame count or a sample rate <= 0. A frequency at or above the sample rate gives
// the wave's alias below the rate (the phase advance is taken modulo one period); the phase never
// leaves 0..8191.
#pragma once

#include <atomic>
#include <cstdint>

struct Pwm_state {
    std::atomic<int32_t> freq;   // Hz
    int32_t phase;               // 0..8191, one period is 8192 units
    std::atomic<int32_t> duty;   // 1..8191 units of 1/8192 period
    int32_t wrap;                // 0 normal, 1 next sample forced low, 2 forced high
    std::atomic<int32_t> low;    // 0..112
    std::atomic<int32_t> high;   // 144..255
    std::atomic<int32_t> invert; // non-zero: every sample becomes 255 - sample
    std::atomic<int32_t> balanced; // non-zero: the wave's mean duty is exactly one half
};

// Phase 0, half duty, no inversion and both levels at the mid level: silence until the next
// duty. The frequency stays.
void pwm_init();
void pwm_set_duty(double duty);
// Duty one half whose wave really has a mean of one half: every period opens with a forced low
// sample, which takes one sample a period from the high part; the balanced wave gives it back
// (duty 4096 plus one sample's phase step). A bipolar bridge then sees zero mean voltage. The
// next pwm_set_duty ends it. Input-notification thread.
void pwm_set_balanced();
void pwm_get_duty(double* out);
void pwm_set_freq(int freq);
void pwm_set_invert(int invert);
int pwm_generate(uint8_t* data, int frames, int sample_rate);
