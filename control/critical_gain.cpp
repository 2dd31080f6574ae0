#include "control/critical_gain.h"

#include <cmath>

namespace {

constexpr double CIRCLE_TOLERANCE = 1e-6;
constexpr double TWO_PI = 6.283; // the period's constant, kept from the original tuning
constexpr double OMEGA_FLOOR = 1e-9;

struct Model {
    double b1, b2, b3, a1, a2, a3;
};

enum Candidate_kind { FROM_PAIR, FROM_MINUS_ONE, FROM_PLUS_ONE };

struct Candidate {
    Candidate_kind kind;
    double K;
};

double magnitude(const Complex& z) {
    return std::hypot(z.re, z.im);
}

// cos(theta) of the pair on the circle: the characteristic polynomial equals
// (z^2 - 2 cos(theta) z + 1)(z + c) with c = a3 + K b3, so 2 cos(theta) = c - (a1 + K b1).
double pair_cosine(const Model& m, double K) {
    return ((m.b3 - m.b1) * K + m.a3 - m.a1) * 0.5;
}

// Roots of the closed loop at gain K (K = 0: the model's own poles).
void loop_poles(const Model& m, double K, Complex poles[3]) {
    const double coefficients[4] = {1.0, m.a1 + K * m.b1, m.a2 + K * m.b2, m.a3 + K * m.b3};
    int count = 0;
    arx_poly_roots(coefficients, poles, &count);
}

bool none_outside(const Complex poles[3]) {
    for (int i = 0; i < 3; ++i)
        if (!(magnitude(poles[i]) <= 1 + CIRCLE_TOLERANCE)) return false; // NaN counts as outside
    return true;
}

bool one_on_circle(const Complex poles[3]) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(magnitude(poles[i]) - 1) <= CIRCLE_TOLERANCE) return true;
    return false;
}

// Gains that put a pair on the circle: C K^2 + B K + A = 0 (from the factorisation above with
// the constant of the quadratic factor equal to 1), solved without cancellation.
int pair_gains(const Model& m, double gains[2]) {
    const double A = (m.a3 - m.a1) * m.a3 + m.a2 - 1;
    const double B = (2 * m.a3 - m.a1) * m.b3 + m.b2 - m.a3 * m.b1;
    const double C = (m.b3 - m.b1) * m.b3;
    if (C == 0.0) {
        if (B == 0.0) return 0;
        gains[0] = -A / B;
        return 1;
    }
    const double D = B * B - 4 * A * C;
    if (D < 0) return 0;
    const double q = -(B + (B >= 0 ? 1.0 : -1.0) * std::sqrt(D)) * 0.5;
    gains[0] = q / C;
    if (q == 0.0) return 1;
    gains[1] = A / q;
    return 2;
}

// Candidates in the order that breaks exact ties: pair gains, z = -1, z = +1.
int candidates(const Model& m, Candidate out[4]) {
    double gains[2];
    const int pairs = pair_gains(m, gains);
    int n = 0;
    for (int i = 0; i < pairs; ++i)
        out[n++] = {FROM_PAIR, gains[i]};
    // z = -1 is a root when 1 - a1 + a2 - a3 + K (b1 - b2 + b3) = 0.
    const double at_minus_one = m.b1 - m.b2 + m.b3;
    if (at_minus_one != 0.0) out[n++] = {FROM_MINUS_ONE, (1 - m.a1 + m.a2 - m.a3) / at_minus_one};
    // z = +1 is a root when 1 + a1 + a2 + a3 + K (b1 + b2 + b3) = 0.
    const double at_plus_one = m.b1 + m.b2 + m.b3;
    if (at_plus_one != 0.0) out[n++] = {FROM_PLUS_ONE, -(1 + m.a1 + m.a2 + m.a3) / at_plus_one};
    return n;
}

// Whether the root at z = +1 moves out of the circle as K grows: dz/dK = -B(1) / P'(1) > 0,
// with B(z) = b1 z^2 + b2 z + b3 and P'(z) = 3 z^2 + 2 (a1 + K b1) z + (a2 + K b2). An
// integrating model with a positive gain has its pole at 1 (or a rounding away from it) and a
// candidate near 0 where that pole moves inwards: no divergence there. A double root at 1
// splits, one root leaving.
bool leaves_through_plus_one(const Model& m, double K) {
    const double b_at_one = m.b1 + m.b2 + m.b3;
    const double slope = 3 + 2 * (m.a1 + K * m.b1) + (m.a2 + K * m.b2);
    return b_at_one * slope <= 0;
}

// A pole at z = +1 (within the tolerance) that any positive gain pushes out: the loop diverges
// from the smallest gain on, whatever side of 1 rounding left the pole.
bool diverges_at_once(const Model& m, const Complex own[3]) {
    for (int i = 0; i < 3; ++i)
        if (std::hypot(own[i].re - 1, own[i].im) <= CIRCLE_TOLERANCE)
            return leaves_through_plus_one(m, 0.0);
    return false;
}

bool counts(const Model& m, const Candidate& c) {
    if (!(c.K > 0) || !std::isfinite(c.K)) return false;
    if (c.kind == FROM_PAIR && std::fabs(pair_cosine(m, c.K)) > 1 + CIRCLE_TOLERANCE) return false;
    if (c.kind == FROM_PLUS_ONE && !leaves_through_plus_one(m, c.K)) return false;
    Complex poles[3];
    loop_poles(m, c.K, poles);
    return none_outside(poles) && one_on_circle(poles);
}

void at_pair(const Model& m, double K, double Ts, Crit_point& out) {
    const double cos_theta = std::fmax(-1.0, std::fmin(1.0, pair_cosine(m, K)));
    double omega = std::acos(cos_theta) / Ts;
    if (omega == 0) omega = OMEGA_FLOOR;
    const double sin_theta = std::sqrt(1 - cos_theta * cos_theta);
    out = {CRIT_PAIR,
           K,
           TWO_PI / omega,
           {{cos_theta, sin_theta}, {cos_theta, -sin_theta}, {-(m.b3 * K + m.a3), 0.0}}};
}

// The quadratic left after dividing the characteristic polynomial at K by z + 1:
// z^2 + P z + Q.
void at_minus_one(const Model& m, double K, double Ts, Crit_point& out) {
    const double E = m.b3 - m.b2 + m.b1;
    const double P = ((m.b3 - m.b2) * m.a1 - m.b3 + m.b2 + (m.a2 - m.a3) * m.b1) / E;
    const double Q = (m.a2 * m.b3 - m.a1 * m.b3 + m.b3 - m.a3 * m.b2 + m.a3 * m.b1) / E;
    const double d = P * P - 4 * Q;
    out = {CRIT_MINUS_ONE, K, 2 * Ts, {}};
    if (d >= 0) {
        out.poles[0] = {(std::sqrt(d) - P) * 0.5, 0.0};
        out.poles[1] = {(-P - std::sqrt(d)) * 0.5, 0.0};
    } else {
        out.poles[0] = {-P * 0.5, std::sqrt(-d) * 0.5};
        out.poles[1] = {-P * 0.5, -std::sqrt(-d) * 0.5};
    }
    out.poles[2] = {-1.0, 0.0};
}

void without_critical_point(const Model& m, Crit_kind why, Crit_point& out) {
    out = {why, 0.0, 0.0, {}};
    loop_poles(m, 0.0, out.poles);
}

} // namespace

int critical_point(const double model[6], double Ts, Crit_point* out) {
    if (model == nullptr || out == nullptr) return 1;
    const Model m{model[0], model[1], model[2], model[3], model[4], model[5]};
    Complex own[3];
    loop_poles(m, 0.0, own);
    if (!none_outside(own)) {
        without_critical_point(m, CRIT_UNSTABLE_MODEL, *out);
        return 0;
    }
    if (diverges_at_once(m, own)) {
        without_critical_point(m, CRIT_POSITIVE_FEEDBACK, *out);
        return 0;
    }
    Candidate all[4];
    const int n = candidates(m, all);
    const Candidate* first = nullptr;
    for (int i = 0; i < n; ++i)
        if (counts(m, all[i]) && (first == nullptr || all[i].K < first->K)) first = &all[i];
    if (first == nullptr)
        without_critical_point(m, CRIT_NO_CROSSING, *out);
    else if (first->kind == FROM_PLUS_ONE)
        without_critical_point(m, CRIT_POSITIVE_FEEDBACK, *out);
    else if (first->kind == FROM_PAIR)
        at_pair(m, first->K, Ts, *out);
    else
        at_minus_one(m, first->K, Ts, *out);
    return 0;
}
