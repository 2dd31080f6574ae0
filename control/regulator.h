// Regulator: discrete PID law with set-point weighting, filtered derivative, back-calculation
// anti-windup and a clamped integral, plus a manual mode that keeps the law ready for a
// bumpless switch back to automatic operation.
//
// The law (period, constants, output range) is one record published whole: every setter
// replaces it as one step, and a reader gets one whole version, never constants of two sets.
//
// Threads: reg_step and reg_retune run on the input-notification thread (reg_retune right
// before reg_step), as does reg_set_pid when adaptive tuning acts by rule. reg_init on the main
// thread while no step runs. Every other setter and getter on any thread at any time: the
// window, an experiment's program, the tuning actions and the lab. Reading the law never waits
// and takes no lock (reg_step reads it once per step); a setter waits only for another
// setter's few stores. The set-point and the mode are atomics of their own. Only reg_step
// writes `u`: the manual duty travels in `hold`, so a step that is running while the main
// thread switches to manual cannot overwrite it.
#pragma once

#include "control/pid_law.h"

#include <atomic>
#include <cstdint>

struct Reg_state {
    std::atomic<int32_t> manual;
    std::atomic<int32_t> limit;
    std::atomic<double> w;    // set-point, revolutions per second
    std::atomic<double> I;    // integral state
    std::atomic<double> D;    // derivative filter state
    std::atomic<double> u;    // last output (in manual mode the held duty)
    std::atomic<double> hold; // the manual duty, written by reg_set_manual
};

// Period `period_ms`, every constant 1, one direction, automatic at w = 0, memory cleared.
void reg_init(int period_ms);
void reg_set_w(double w);
void reg_get_w(double* out);
void reg_set_manual(int on, double duty);
int reg_is_manual();
int reg_get_limit();
void reg_get_period(double* out);
// Each replaces the constants it names, the others kept, in one publication of the law.
void reg_set_pid(double k, double Ti, double Td);
void reg_set_gains(double k, double Ti, double Td, double Tt);
void reg_set_params(double k, double Ti, double Td, double N, double beta, double Tt);
void reg_set_bidirect(int flag);
int reg_is_bidirect();
void reg_step(double y, double* u_out);
// New k, Ti, Td and Tt between two steps without a bump: the integral takes up the change of
// the proportional term at the measurement y, I += (k_old - k_new) (beta w - y), and the
// derivative filter's memory scales with k Td. Ignored when a value is not finite.
// Input-notification thread, right before reg_step.
void reg_retune(double y, double k, double Ti, double Td, double Tt);
// The law as it stands: period, the six constants and the output range, one whole version.
Pid_law reg_get_law();
// Read-only view of the step's state, for tests and diagnostics.
const Reg_state* reg_get_state();
