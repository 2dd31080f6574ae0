// Sys_model: the online-learnt third-order Neuro-ARX model of the motor
//   y(k) = b1 u(k-1) + b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3),
// trained by steepest descent with exact line search over a ring of recent patterns, and the
// results of each step: the filtered ("shown") coefficients, the one-step prediction, the
// poles and zeros and the critical point. u is the regulator's output (-1..1 with Bidirect,
// the duty 0..1 otherwise), y the speed in rev/s. What is computed from a model lives in
// control/arx_analysis.h and control/critical_gain.h, tuning in control/arx_tuning.h.
// Coefficient vectors are always ordered b1, b2, b3, a1, a2, a3.
//
// Threads: arx_update (and arx_is_adaptive / arx_zn_tune in adaptive tuning) runs on the
// input-notification thread; every other operation runs on the main thread. Two short
// mutexes make that safe:
//  - the store lock is held by arx_update for its whole step and by arx_setup, arx_reset and
//    arx_free only to swap or reset the store (new arrays are allocated and old ones freed
//    outside it), so the store is never released while it is learnt from and arx_update
//    never waits for more than a swap;
//  - the results lock is held only to copy: arx_update publishes everything one step
//    computed (model, prediction, learning figures, poles, zeros, critical values) in one
//    copy, the getters read in one copy. The getters therefore never wait for the learning
//    and never see half of one step and half of another.
//
// Results stay finite whatever the learning does: a steepest-descent step that would make a
// coefficient non-finite is refused (the iterations stop there), and a shown model,
// prediction, root set or critical result that comes out non-finite is not published: the
// last finite one stays. arx_update ignores a non-finite u or y (returns 1).
#pragma once

#include "control/arx_analysis.h"
#include "control/critical_gain.h"

// Clears the store pointers (releasing a store left from before), the ring, the learning
// limits, the filter periods, the shown model and the learning figures; enables the model.
// Ts and the analysis results keep their values; tuning (control/arx_tuning.h) is not touched.
void arx_init();
// Releases the pattern store; the model is inactive until the next arx_setup.
void arx_free();
// A new capacity (patterns >= 1, rows) allocates a zero-filled store and resets the model with
// copy; an unchanged capacity keeps store and model. Ts is taken when finite and > 1e-9.
// Returns 0; 1 for patterns < 1 (nothing changes) or when memory runs out (no store is left).
int arx_setup(int patterns, double Ts);
// Learnt coefficients back to b2 = 1, all else 0 (and the shown ones too when copy != 0); the
// store counts as empty, its arrays keep their content.
void arx_reset(int copy);
// Iteration limit and error threshold of one learning run; a non-finite max_error is ignored.
void arx_set_learning(int max_cycles, double max_error);
void arx_get_learning(int* max_cycles, double* max_error);
// Filter periods F of the shown model; F < 1 filters as F = 1 (shown model = learnt one).
void arx_set_filter(int periods);
void arx_enable(int on);
// Writes the prediction, shown model, (Kkrit, Tkrit), learning error and iterations of the
// last step to the non-null destinations; returns the enabled flag.
int arx_get_model(double* y_pred, double model[6], double critical[2], double* learn_error,
                  int* learn_cycles);
// One step: store (u, y), learn, filter, predict, recompute roots and critical values; copies
// prediction, shown model and (Kkrit, Tkrit) to the non-null outputs. Returns 1 without doing
// anything when there is no store, the model is disabled or u or y is not finite, else 0.
int arx_update(double u, double y, double* y_pred_out, double model_out[6], double critical_out[2]);

// Critical gain and period of the model under proportional control, with the record's Ts:
// the smallest K > 0 at which the loop of a stable model first reaches the unit circle (a
// complex pair or z = -1); (0, 0) and the model's own poles when there is none (an unstable
// model, no crossing, or divergence through z = +1 first). Writes (Kkrit, Tkrit) and the three
// closed-loop poles to the non-null destinations.
// Returns 0; 1 when model is null; 2 when the result is not finite (nothing written).
int arx_find_critical(const double model[6], double critical_out[2], Complex poles_out[3]);
void arx_get_crit_poles(Complex out[3]);
// The shown model and its critical point as one step published them, whether the store has
// filled (12 patterns at least) since the last setup or reset, how far it has (`learnt` of
// `needed` patterns; needed is 0 without a store), and whether the model has settled: Kkrit
// and Tkrit within 2 % over the last window of filter periods (at least 12).
struct Arx_snapshot {
    double model[6];
    double Kkrit, Tkrit;
    Crit_kind kind;
    bool trained;
    int learnt, needed;
    bool settled;
    double Ts;
};
void arx_get_snapshot(Arx_snapshot* out);

void arx_get_pz(Complex poles[3], int* pole_count, Complex zeros[3], int* zero_count);
// Static gain of the shown model (arx_dc_gain_of).
double arx_dc_gain();
// The shown model and Ts as tf text (arx_tf_text_of).
int arx_tf_text(char* text, int form);
