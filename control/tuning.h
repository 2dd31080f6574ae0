// Tuning of the PID regulator from the learnt model: the table of Ziegler-Nichols style rules,
// the closed loop of the model through the regulator's own law (the predicted response), its
// quality figures and robustness, and the search for the model-optimal constants.
//
// Threads: plain functions of their arguments, callable from any thread; they touch no module
// state.
#pragma once

#include "control/regulator.h"

#include <complex>

// A rule: k = k_factor Kkrit, Ti = Ti_factor Tkrit, Td = Td_factor Tkrit.
struct Tuning_rule {
    const char* name;
    double k_factor, Ti_factor, Td_factor;
};
constexpr int TUNING_RULE_COUNT = 6;
extern const Tuning_rule TUNING_RULES[TUNING_RULE_COUNT];

// The set-point step of the prediction and of the optimiser's objective, rev/s from rest.
constexpr double TUNING_STEP = 10.0;

// Closed loop of the model (b1 b2 b3 a1 a2 a3) under the law for a set-point step `step` from
// rest: y[i] is the speed measured at period i, u[i] (when u is not null) the output computed
// from it. A diverging loop is held at +-1e6. Returns 0; 1 for a null pointer or n < 0.
int tuning_predict(const double model[6], const Pid_law& law, double step, int n, double* y,
                   double* u);

// The same for a set-point that steps from `from` to `to` at period 0, the loop settled at
// `from` before: the model in its steady state at the drive that holds `from`, or at the output
// limit when `from` is beyond the model's reach (the law then wound up against the limit for n
// periods, as the regulator winds up). Returns 0; 1 as tuning_predict; 2 for `from` other than
// 0 on a model without a positive static gain.
int tuning_predict_step(const double model[6], const Pid_law& law, double from, double to, int n,
                        double* y, double* u);

// Periods the optimiser looks at: 10 Tkrit, at least 5 s, within 20..800 periods of T.
int tuning_horizon(double Tkrit, double T);

struct Step_quality {
    double iae;       // sum of |step - y| T, rev
    double overshoot; // largest y above the step, as a fraction of it (0 when none)
    double settling;  // s until y stays within 5 % of the step; -1 when it does not settle
    int saturated;    // periods with the output at a limit
    bool diverged;
};
Step_quality tuning_quality(const double model[6], const Pid_law& law, double step, int n);
// The same figures of any step response y[0..n-1] of size `step` from rest, sampled every T
// (a measured one, say): saturated is left 0; diverged when a sample is not finite or reaches
// +-1e6.
Step_quality tuning_step_figures(const double* y, int n, double step, double T);

// Largest |1 / (1 + C G)| over frequency, with C the law's linear part in feedback (output
// limits left out) and G the model. Infinity when the loop is unstable.
double tuning_max_sensitivity(const double model[6], const Pid_law& law);

// The frequency responses the sensitivity is made of, at w T radians a period: the model's
// G(e^jwT) and the law's linear part C(e^jwT) in feedback (output limits left out); the loop
// is C G, and |S| = 1 / |1 + C G|.
std::complex<double> tuning_model_at(const double model[6], double omega_T);
std::complex<double> tuning_law_at(const Pid_law& law, double omega_T);
// Whether that loop is stable (every closed-loop pole inside the unit circle).
bool tuning_loop_stable(const double model[6], const Pid_law& law);
// That loop as a ratio of polynomials in z^-1, L = (n0 + n1 z^-1 + ... + n5 z^-5) / (d0 + ...
// + d5 z^-5), for a view that needs all of its crossovers rather than its value at a point.
void tuning_loop_polynomials(const double model[6], const Pid_law& law, double numerator[6],
                             double denominator[6]);

constexpr double TUNING_MAX_OVERSHOOT = 0.10;
constexpr double TUNING_MAX_SENSITIVITY = 1.6;

struct Tuning_result {
    double k, Ti, Td, Tt;
    Step_quality quality;
    double max_sensitivity;
};

// The k, Ti, Td and Tt that minimise the IAE of a TUNING_STEP from rest simulated through the
// law (period, N, beta, bidirect, output clamp and anti-windup from `base`), with max sensitivity
// <= 1.6 and overshoot <= 10 % on the model and on two neighbours of it (gain 1.25 times, one
// period more delay), searched from the critical point (Kkrit, Tkrit > 0) with Td <= Tkrit and
// Ti <= 10 Tkrit. Tt last: of those that keep that step within 2 % of its IAE, the one that
// comes off the limit best (a set-point 1.4 times the model's top speed held, then 0.85 times
// it: least IAE, the speed dipping at most 10 % of the set-point's fall). Returns 0 and fills
// out; 1 for a null pointer; 2 when there is no critical point or no constants meet the
// constraints.
int tuning_optimise(const double model[6], double Kkrit, double Tkrit, const Pid_law& base,
                    Tuning_result* out);

// The same search started from constants found before (`near`, those in force), for a model
// that has barely moved since: one short simplex around k, Ti and Td (steps of
// TUNING_NEAR_STEP in their logarithms, TUNING_NEAR_BUDGET evaluations), Tt kept in proportion
// to k as the full search chose it. Returns as tuning_optimise; 2 also when `near` has a
// constant that is not positive or breaks a bound on this model, or nothing met the bounds on
// the way (a full search is due).
constexpr double TUNING_NEAR_STEP = 0.1;
constexpr int TUNING_NEAR_BUDGET = 30;
int tuning_optimise_near(const double model[6], double Kkrit, double Tkrit, const Pid_law& near,
                         Tuning_result* out);
