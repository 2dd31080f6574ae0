// Sys_model: the online-learnt third-order Neuro-ARX model of the motor
//   y(k) = b1 u(k-1) + b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3),
// trained by steepest descent with exact line search over a ring of recent patterns, and
// what is derived from its filtered ("shown") coefficients: the one-step prediction, the
// critical gain and period with Ziegler-Nichols style tuning, poles and zeros, step and
// impulse responses, and transfer-function text.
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

#include <cstdint>

struct Complex {
    double re;
    double im;
};

// Size of the text buffer that arx_tf_text fills (its callers' buffer).
constexpr int ARX_TF_TEXT_SIZE = 1024;

// Clears the store pointers (releasing a store left from before), the ring, the learning
// limits, the filter periods, the adaptive flag, the shown model and the learning figures;
// enables the model. The tuning coefficients, Ts and the analysis results keep their values.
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
// Non-finite coefficients are ignored (the previous value stays).
void arx_set_zn(double zn_k, double zn_Ti, double zn_Td);
// k = zn_k Kkrit, Ti = zn_Ti Tkrit, Td = zn_Td Tkrit, each to its non-null destination.
void arx_zn_tune(double* k, double* Ti, double* Td);
// Whether tuning from the model may act now, and why not. READY needs a full store (12
// patterns at least) since the last setup or reset, and a critical point.
enum Arx_tune_state {
    ARX_TUNE_READY,
    ARX_TUNE_UNTRAINED,       // the model has not learnt yet
    ARX_TUNE_UNSTABLE,        // the model has a pole outside the unit circle
    ARX_TUNE_NO_CROSSING,     // no positive gain brings the loop to the unit circle
    ARX_TUNE_WRONG_DIRECTION, // negative static gain: the loop diverges through z = +1
};
int arx_tune_state();
// The k, Ti, Td and Tt that minimise the IAE of a 10 rev/s set-point step from rest simulated
// on the shown model through the regulator's law (its current period, N, beta and output
// range), with overshoot <= 10 % and max sensitivity <= 1.6 (see control/tuning.h). Returns 0
// and writes all four; 1 for a null pointer; 2 when the model has no critical point or no
// constants meet the constraints (nothing written). Main thread; takes a few milliseconds.
int arx_optimal_tune(double* k, double* Ti, double* Td, double* Tt);
// Returns the previous adaptive flag; stores flag when flag >= 0 (-1 only reads).
int arx_adaptive(int flag);
int arx_is_adaptive();

// Roots of a x^3 + b x^2 + c x + d (coefficients a, b, c, d), closed form; count 3, 2, 1 or 0
// by the highest non-zero coefficient. Does nothing when a pointer is null.
void arx_poly_roots(const double coefficients[4], Complex roots[3], int* count);
// Poles (roots of z^3 + a1 z^2 + a2 z + a3) and zeros (of b1 z^2 + b2 z + b3), each pair
// written only when both of its pointers are non-null.
void arx_model_roots(const double model[6], Complex poles[3], int* pole_count, Complex zeros[3],
                     int* zero_count);
void arx_get_pz(Complex poles[3], int* pole_count, Complex zeros[3], int* zero_count);
// Static gain of the shown model; 0.0 when it has none (denominator exactly 0 or a gain that
// is not finite).
double arx_dc_gain();
// arx_dc_gain for given coefficients.
double arx_dc_gain_of(const double model[6]);
// Response from rest to the input sequence (kind 0), to a step of height input[0] (kind 1) or
// an impulse of height input[0] (kind 2). An unstable model's response saturates at
// +-DBL_MAX instead of overflowing. Returns 1 without writing for a null pointer, kind > 2
// or count < 0, else 0.
int arx_simulate(const double model[6], const double* input, double* out, int count, unsigned kind);
// The shown model as MATLAB tf text into text[ARX_TF_TEXT_SIZE]: form 1 one tf() line, any
// other form "z = tf('z',Ts)" and a rational expression in z^-1. Numbers always use '.',
// whatever the C locale. Returns 0; 1 when text is null; 2 when the text did not fit and was
// cut (still zero-terminated within the buffer).
int arx_tf_text(char* text, int form);
// arx_tf_text for given coefficients and sample period.
int arx_tf_text_of(const double model[6], double Ts, char* text, int form);
