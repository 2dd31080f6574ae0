// Critical point of the loop "model under proportional control": the smallest gain K > 0 at
// which the closed-loop polynomial
//   z^3 + (a1 + K b1) z^2 + (a2 + K b2) z + (a3 + K b3)
// of a stable model first has a root on the unit circle, with the period of that oscillation
// and the three closed-loop poles there. Plain function of its arguments: any thread.
#pragma once

#include "control/arx_analysis.h"

enum Crit_kind {
    CRIT_PAIR,              // a complex pair e^(+-j theta) reaches the circle
    CRIT_MINUS_ONE,         // a root reaches z = -1 (oscillation at half the sampling rate)
    CRIT_UNSTABLE_MODEL,    // the model itself has a pole outside the circle
    CRIT_NO_CROSSING,       // no positive gain puts a root on the circle
    CRIT_POSITIVE_FEEDBACK, // the loop first diverges through z = +1: the static gain is negative
};

struct Crit_point {
    Crit_kind kind;
    double K;         // 0 without a critical point
    double period;    // seconds; 0 without a critical point
    Complex poles[3]; // pair first, then the real pole; the model's own poles without one
};

// Returns 0 and fills out; 1 when a pointer is null. Ts is the sample period in seconds.
int critical_point(const double model[6], double Ts, Crit_point* out);
