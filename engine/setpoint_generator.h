// The set-point generator: the pulser (a square wave), the stepper (a triangle of eight
// steps) and the random generator, each around a base set-point with a peak-to-peak swing, in
// whole rev/s with integer arithmetic truncating toward zero. The window ticks it from its
// timer, an experiment's program from simulated time.
//
// Threads: a generator belongs to whoever ticks it; the random source is one process-wide
// sequence, ticked by one generator at a time.
#pragma once

#include <cstdint>

enum Gen_mode : int { GEN_PULSER = 0, GEN_STEPPER = 1, GEN_RANDOM = 2 };

struct Setpoint_generator {
    int mode = GEN_PULSER;
    int phase = 0; // pulser phase: 0 low, 1 high; toggled on every tick
    int step = 0;  // stepper position 0..7
};

// Milliseconds between ticks for a generator period: the pulser ticks twice a period (low
// half, high half), the others once.
int gen_interval_ms(int mode, int period_ms);
// The next set-point, kept within 0..range.
int gen_tick(Setpoint_generator& gen, int base, int pkpk, int range);

// The random source: uniform over 0..32767, the same sequence every run.
int gen_random();
void gen_random_restart(); // back to the fixed start state
