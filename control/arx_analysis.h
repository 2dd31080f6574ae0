// Analysis of a third-order ARX model (coefficients ordered b1, b2, b3, a1, a2, a3 of
//   y(k) = b1 u(k-1) + b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3)):
// polynomial roots, the model's poles and zeros, its static gain, its responses and its
// transfer-function text. The critical gain lives in control/critical_gain.h.
//
// Threads: plain functions of their arguments, callable from any thread; no module state.
#pragma once

struct Complex {
    double re;
    double im;
};

// Size of the text buffer that arx_tf_text fills (its callers' buffer).
constexpr int ARX_TF_TEXT_SIZE = 1024;

// Roots of a x^3 + b x^2 + c x + d (coefficients a, b, c, d), closed form; count 3, 2, 1 or 0
// by the highest non-zero coefficient. Does nothing when a pointer is null.
void arx_poly_roots(const double coefficients[4], Complex roots[3], int* count);
// Poles (roots of z^3 + a1 z^2 + a2 z + a3) and zeros (of b1 z^2 + b2 z + b3), each pair
// written only when both of its pointers are non-null.
void arx_model_roots(const double model[6], Complex poles[3], int* pole_count, Complex zeros[3],
                     int* zero_count);
// Static gain of the coefficients; 0.0 when there is none (denominator exactly 0 or a gain
// that is not finite).
double arx_dc_gain_of(const double model[6]);
// Response from rest to the input sequence (kind 0), to a step of height input[0] (kind 1) or
// an impulse of height input[0] (kind 2). An unstable model's response saturates at
// +-DBL_MAX instead of overflowing. Returns 1 without writing for a null pointer, kind > 2
// or count < 0, else 0.
int arx_simulate(const double model[6], const double* input, double* out, int count, unsigned kind);
// The coefficients as MATLAB tf text into text[ARX_TF_TEXT_SIZE]: form 1 one tf() line, any
// other form "z = tf('z',Ts)" and a rational expression in z^-1. Numbers always use '.',
// whatever the C locale. Returns 0; 1 when text or model is null; 2 when the text did not fit
// and was cut (still zero-terminated within the buffer).
int arx_tf_text_of(const double model[6], double Ts, char* text, int form);
