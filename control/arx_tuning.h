// Tuning of the regulator from the learnt model: the Ziegler-Nichols style coefficients, whether
// the model may tune now, the model-optimal constants and the adaptive-tuning flag.
//
// Threads: arx_zn_tune, arx_tune_state and arx_is_adaptive may run on the input-notification
// thread (adaptive tuning) as well as on the main thread; every other operation runs on the
// main thread. The coefficients and the flag are atomics; each reader sees each value whole.
#pragma once

#include "control/regulator.h"

// Non-finite coefficients are ignored (the previous value stays).
void arx_set_zn(double zn_k, double zn_Ti, double zn_Td);
// k = zn_k Kkrit, Ti = zn_Ti Tkrit, Td = zn_Td Tkrit from the model's last critical point, each
// to its non-null destination.
void arx_zn_tune(double* k, double* Ti, double* Td);

// Whether tuning from the model may act now, and why not. READY needs a full store (12
// patterns at least) since the last setup or reset, and a critical point.
enum Arx_tune_state {
    ARX_TUNE_READY,
    ARX_TUNE_UNTRAINED,       // the model has not learnt yet
    ARX_TUNE_UNSTABLE,        // the model has a pole outside the unit circle
    ARX_TUNE_NO_CROSSING,     // no positive gain brings the loop to the unit circle
    ARX_TUNE_WRONG_DIRECTION, // negative static gain: the loop diverges through z = +1
    ARX_TUNE_NO_SIGNAL,       // no encoder signal: the model learns nothing (signal_watch.h)
};
int arx_tune_state();
struct Arx_snapshot;
// The same for a snapshot already taken (control/sys_model.h).
int arx_tune_state_of(const Arx_snapshot& model);

// The k, Ti, Td and Tt that minimise the IAE of a set-point step from rest simulated on the
// shown model through `law` (its period, N, beta and output range are kept), within the
// overshoot and sensitivity bounds of control/tuning.h. Returns 0 and writes all four; 1 for
// a null pointer; 2 when the model has no critical point or no constants meet the bounds
// (nothing written). Takes about 16 ms: not on the input thread of a running regulator, except
// for an experiment's one-off tuning, whose period may come late once.
int arx_optimal_tune(const Pid_law& law, double* k, double* Ti, double* Td, double* Tt);

// Adaptive tuning: off, the chosen rule on every period, or the model-optimal constants.
enum Arx_adaptive_mode { ARX_ADAPTIVE_OFF = 0, ARX_ADAPTIVE_RULE = 1, ARX_ADAPTIVE_OPTIMAL = 2 };
// Returns the previous flag; stores flag when flag >= 0 (-1 only reads).
int arx_adaptive(int flag);
int arx_is_adaptive();
