// Sys_model: the online-learnt third-order Neuro-ARX model of the motor
//   y(k) = b1 u(k-1) + b2 u(k-2) + b3 u(k-3) - a1 y(k-1) - a2 y(k-2) - a3 y(k-3),
// trained by steepest descent with exact line search over a ring of recent patterns, and
// what is derived from its filtered ("shown") coefficients: the one-step prediction, the
// critical gain and period with Ziegler-Nichols style tuning, poles and zeros, step and
// impulse responses, and transfer-function text.
// Coefficient vectors are always ordered b1, b2, b3, a1, a2, a3.
//
// Threads: arx_update (and arx_is_adaptive / arx_zn_tune in adaptive tuning) runs on the
// input-notification thread; every other operation runs on the main thread. The pattern
// store is guarded so that arx_setup / arx_reset / arx_free never overlap arx_update, and
// the getters return values that belong to one and the same update.
#pragma once

#include <cstdint>

struct Complex {
    double re;
    double im;
};

// Size of the text buffer that arx_tf_text fills (its callers' buffer).
constexpr int ARX_TF_TEXT_SIZE = 1024;

void arx_init();
void arx_free();
int arx_setup(int patterns, double Ts);
void arx_reset(int copy);
void arx_set_learning(int max_cycles, double max_error);
void arx_get_learning(int* max_cycles, double* max_error);
void arx_set_filter(int periods);
void arx_enable(int on);
int arx_get_model(double* y_pred, double model[6], double critical[2], double* learn_error,
                  int* learn_cycles);
int arx_update(double u, double y, double* y_pred_out, double model_out[6],
               double critical_out[2]);

int arx_find_critical(const double model[6], double critical_out[2], Complex poles_out[3]);
void arx_get_crit_poles(Complex out[3]);
void arx_set_zn(double zn_k, double zn_Ti, double zn_Td);
void arx_zn_tune(double* k, double* Ti, double* Td);
int arx_adaptive(int flag);
int arx_is_adaptive();

void arx_poly_roots(const double coefficients[4], Complex roots[3], int* count);
void arx_model_roots(const double model[6], Complex poles[3], int* pole_count, Complex zeros[3],
                     int* zero_count);
void arx_get_pz(Complex poles[3], int* pole_count, Complex zeros[3], int* zero_count);
double arx_dc_gain();
int arx_simulate(const double model[6], const double* input, double* out, int count,
                 unsigned kind);
int arx_tf_text(char* text, int form);
