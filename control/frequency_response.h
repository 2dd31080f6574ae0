// Frequency_response: the Bode view of the model G and of the loop L = C G it closes with the
// regulator's law in force (C its linear part, control/tuning.h), with the loop's stability
// margins and the peak of the sensitivity |S| = 1 / |1 + L| (the figure the optimal tuning
// bounds). The drawn frequencies run from a thousandth of the Nyquist frequency up to it, evenly
// on a log scale; phases are unwrapped from the lowest frequency up, in degrees. The margins
// look further down (Freq_margins).
//
// Threads: plain functions of their arguments, callable from any thread.
#pragma once

#include "control/regulator.h"

struct Freq_point {
    double omega;          // rad/s
    double model_db;       // 20 log10 |G|
    double model_deg;      // arg G
    double loop_db;        // 20 log10 |L|
    double loop_deg;       // arg L
    double sensitivity_db; // 20 log10 |S|
};

// The point at `omega` rad/s, phases in (-180, 180].
Freq_point freq_point_at(const double model[6], const Pid_law& law, double omega);

// Points to draw with; more only smooth the curves.
constexpr int FREQ_POINTS = 400;

// Fills out[0..n-1] (n >= 2) for the model and the law (its period T > 0 sets the Nyquist
// frequency pi / T). Returns 0; 1 for a null pointer, n < 2 or a period that is not positive.
int freq_response(const double model[6], const Pid_law& law, int n, Freq_point* out);

// Crossovers a loop of the model (third order) and the law (second order) can have: its
// |L|^2 - 1 and Im L are trigonometric polynomials of degree 5 in w T.
constexpr int FREQ_MAX_CROSSOVERS = 8;

struct Freq_crossing {
    double omega;  // rad/s
    double margin; // deg at a gain crossover, dB at a phase crossover
};

// Margins by the textbook: every crossover from near 0 (1e-9 of the Nyquist frequency) up to
// and including Nyquist, and of each kind the one closest to instability.
struct Freq_margins {
    bool stable;            // the closed loop's poles all inside the unit circle
    double gain_crossover;  // rad/s: where |L| = 1 with the smallest |phase_margin|; 0 when none
    double phase_margin;    // deg: 180 + arg L there, within (-180, 180]
    double phase_crossover; // rad/s: where L is real and negative (arg L = -180 deg, a turn
                            // aside) with the smallest |gain_margin|; 0 when none. At Nyquist
                            // L is real: negative there is a phase crossover
    double gain_margin;     // dB: -20 log10 |L| there
    double ms;              // largest |S| (tuning_max_sensitivity); infinite when unstable
    double ms_omega;        // rad/s where the drawn |S| peaks
    int gain_crossings;     // every gain crossover, lowest first, with its phase margin
    Freq_crossing gain_crossing[FREQ_MAX_CROSSOVERS];
    int phase_crossings;    // every phase crossover, lowest first, with its gain margin
    Freq_crossing phase_crossing[FREQ_MAX_CROSSOVERS];
};

// The margins of the loop, its crossovers found as the roots of |L|^2 - 1 and Im L (isolated
// between the critical points of those polynomials, so none is missed however close two lie)
// and refined to 1e-12 of a period's radian. Returns 0; 1 for a null pointer or a period that is
// not positive.
int freq_margins(const double model[6], const Pid_law& law, Freq_margins* out);
