// The PID law on its own, for the regulator and for the predictions of the loop (tuning): set-
// point weighting, filtered derivative, back-calculation anti-windup and a clamped integral.
// The step is inline because a search runs it hundreds of thousands of times a second, several
// loops side by side; the regulator and the predictions share this one arithmetic.
//
// A term divided by a time that is 0 (Ti, Tt, T in the derivative; Td = 0 drops the
// derivative) is left out, so the law stays finite when tuning hands over k = Ti = Td = 0.
//
// Threads: plain functions of their arguments; any thread.
#pragma once

#include <cmath>

struct Pid_law {
    double T; // control period, s
    double k, Ti, Td, N, beta, Tt;
    bool bidirect; // output -1..1 instead of 0..1
};
struct Pid_memory {
    double I; // integral state
    double D; // derivative filter state
};

// The terms' helpers, shared with the regulator's bumpless retune.
namespace pid_law_terms {

// x / time, leaving the term out when its time is 0 (tuning hands over Ti = Td = 0 before the
// model has a critical period); the law then stays finite.
inline double over_time(double x, double time) {
    return time != 0.0 ? x / time : 0.0;
}

inline double clamp_output(double v, bool bidirect) {
    if (v > 1.0) return 1.0;
    const double lowest = bidirect ? -1.0 : 0.0;
    return v < lowest ? lowest : v;
}

inline double clamp_integral(double i) {
    if (i > 10.0) return 10.0;
    return i < -10.0 ? -10.0 : i;
}

} // namespace pid_law_terms

// The memory of a law whose output is held at u (manual mode): P and I together give u, so a
// return to the law is bumpless.
// I = u - k * (beta * w - y), D = 0.
inline Pid_memory pid_law_held(const Pid_law& law, double w, double y, double u) {
    return Pid_memory{u - law.k * (law.beta * w - y), 0.0};
}

// The derivative filter's pole a = exp(-T N / Td), 0 without a derivative. A prediction that
// runs one law for hundreds of steps works it out once and steps with pid_law_step_with.
inline double pid_law_pole(const Pid_law& law) {
    return law.Td != 0.0 ? std::exp(-law.T * law.N / law.Td) : 0.0;
}

// One step at set-point w and measurement y, with the law's pole a; updates memory, returns the
// output, and tells through limited (when not null) whether the output was clamped. The output
// is 0 at w <= 0 in one direction and at w = 0 with Bidirect, the memory held as manual mode
// holds it.
inline double pid_law_step_with(const Pid_law& law, double a, double w, double y,
                                Pid_memory& memory, int* limited) {
    using namespace pid_law_terms;
    // The drive is off at w <= 0 in one direction and at w = 0 with Bidirect (zero mean
    // voltage). A forward-only drive cannot help a set-point below standstill, and at a stop the
    // integral left from running holds a drive too small for the decoder to see (under one pulse
    // a period): the motor would creep on while it reads 0. The memory is held as for a manual
    // output of 0, so the next set-point starts as from rest.
    if (law.bidirect ? w == 0.0 : w <= 0.0) {
        memory = pid_law_held(law, w, y, 0.0);
        if (limited != nullptr) *limited = 0;
        return 0.0;
    }
    const double e = w - y;
    const double ep = law.beta * w - y;
    // X = a * D + (1 - a) * k * Td * ep / T
    const double X = a * memory.D + (1.0 - a) * over_time(law.k * law.Td * ep, law.T);
    // v = k * ep + I + (X - D)
    const double v = law.k * ep + memory.I + (X - memory.D);
    const double u = clamp_output(v, law.bidirect);
    if (limited != nullptr) *limited = u != v ? 1 : 0;
    // I += k * T * e / Ti + k * T * (u - v) / Tt
    memory.I = clamp_integral(memory.I + (over_time(law.k * law.T * e, law.Ti) +
                                          over_time(law.k * law.T * (u - v), law.Tt)));
    memory.D = X;
    return u;
}

// The same step with the pole worked out here.
inline double pid_law_step(const Pid_law& law, double w, double y, Pid_memory& memory,
                           int* limited) {
    return pid_law_step_with(law, pid_law_pole(law), w, y, memory, limited);
}
