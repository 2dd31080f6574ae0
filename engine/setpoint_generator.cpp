#include "engine/setpoint_generator.h"

namespace {

constexpr int RANDOM_MAX = 32767;

// Linear congruential generator; the upper bits give 0..32767 with equal weight.
uint32_t random_state = 1;

// Stepper: a triangle of 8 ticks, offsets 0, h/2, h, 3h/2, 2h, 3h/2, h, h/2.
int stepper_offset(int step, int half) {
    return step <= 4 ? (2 * half * step) / 4 : (2 * half * (8 - step)) / 4;
}

int unclamped_tick(Setpoint_generator& gen, int base, int half) {
    switch (gen.mode) {
    case GEN_PULSER:
        return gen.phase == 1 ? base + half : base - half;
    case GEN_RANDOM:
        return base - half + (gen_random() * 2 * half) / RANDOM_MAX;
    default: {
        const int x = base - half + stepper_offset(gen.step, half);
        gen.step = gen.step + 1 == 8 ? 0 : gen.step + 1;
        return x;
    }
    }
}

} // namespace

int gen_interval_ms(int mode, int period_ms) {
    return mode == GEN_PULSER ? period_ms / 2 : period_ms;
}

int gen_tick(Setpoint_generator& gen, int base, int pkpk, int range) {
    const int x = unclamped_tick(gen, base, pkpk / 2);
    gen.phase = 1 - gen.phase;
    return x > range ? range : x < 0 ? 0 : x;
}

int gen_random() {
    random_state = random_state * 1103515245u + 12345u;
    return int((random_state >> 16) & RANDOM_MAX);
}

void gen_random_restart() {
    random_state = 1;
}
