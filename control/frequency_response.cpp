#include "control/frequency_response.h"

#include "control/tuning.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double DEG_PER_RAD = 180.0 / M_PI;
constexpr double LOWEST = 1e-3; // of the Nyquist frequency

double decibels(double magnitude) {
    return 20.0 * std::log10(magnitude);
}

// w T of point i of n: from LOWEST pi up to pi, evenly on a log scale.
double grid_omega_T(int i, int n) {
    return M_PI * std::pow(LOWEST, double(n - 1 - i) / (n - 1));
}

// `angle` (deg) moved by whole turns next to `previous`.
double unwrapped(double angle, double previous) {
    return angle - 360.0 * std::round((angle - previous) / 360.0);
}

struct Loop_at {
    std::complex<double> G, L;
};

Loop_at loop_at(const double model[6], const Pid_law& law, double omega_T) {
    const std::complex<double> G = tuning_model_at(model, omega_T);
    return {G, tuning_law_at(law, omega_T) * G};
}

// Where f changes sign between w T = a and b, by bisection to 1e-12 of b.
template <class F> double crossing(F f, double a, double b) {
    const bool rising = f(a) < 0.0;
    for (int i = 0; i < 100 && b - a > 1e-12 * std::fabs(b); ++i) {
        const double m = 0.5 * (a + b);
        if ((f(m) < 0.0) == rising)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
}

// The search runs from here (of the Nyquist frequency) up; below it a loop with an integrator
// is far above 0 dB, and one without is flat.
constexpr double SEARCH_LOWEST = 1e-9;
constexpr int LOOP_DEGREE = 5;

// A polynomial in x = cos w T, lowest power first.
using Cos_poly = std::vector<double>;

double value_at(const Cos_poly& p, double x) {
    double v = 0.0;
    for (auto c = p.rbegin(); c != p.rend(); ++c)
        v = v * x + *c;
    return v;
}

Cos_poly derivative(const Cos_poly& p) {
    Cos_poly d;
    for (size_t i = 1; i < p.size(); ++i)
        d.push_back(double(i) * p[i]);
    return d;
}

// The roots of p in (lo, hi), ascending: between two roots of its derivative p is monotone and
// has one root at most.
std::vector<double> roots_between(const Cos_poly& p, double lo, double hi) {
    std::vector<double> ends{lo}, roots;
    if (p.size() > 2)
        for (double r : roots_between(derivative(p), lo, hi))
            ends.push_back(r);
    ends.push_back(hi);
    const auto f = [&](double x) { return value_at(p, x); };
    for (size_t i = 1; i < ends.size(); ++i)
        if ((f(ends[i - 1]) < 0.0) != (f(ends[i]) < 0.0))
            roots.push_back(crossing(f, ends[i - 1], ends[i]));
    return roots;
}

// sum c[k] T_k(x) for k = 0..5 (first kind, cos k w T), or sum c[k] U_(k-1)(x) for k = 1..5
// (second kind, sin k w T / sin w T), in powers of x.
Cos_poly chebyshev_sum(const double c[LOOP_DEGREE + 1], bool second_kind) {
    Cos_poly previous{1.0}, current = second_kind ? Cos_poly{0.0, 2.0} : Cos_poly{0.0, 1.0};
    Cos_poly sum(LOOP_DEGREE + 1, 0.0);
    sum[0] = second_kind ? c[1] : c[0];
    for (int k = 1; k < LOOP_DEGREE + (second_kind ? 0 : 1); ++k) {
        const double weight = second_kind ? c[k + 1] : c[k];
        for (size_t i = 0; i < current.size(); ++i)
            sum[i] += weight * current[i];
        Cos_poly next(current.size() + 1, 0.0);
        for (size_t i = 0; i < current.size(); ++i)
            next[i + 1] = 2.0 * current[i];
        for (size_t i = 0; i < previous.size(); ++i)
            next[i] -= previous[i];
        previous = current;
        current = next;
    }
    return sum;
}

// With L = N / D on the unit circle: |N|^2 - |D|^2 = a0 + 2 sum a_k cos k w T, whose roots are
// the gain crossovers, and Im(N conj D) = sum b_k sin k w T, whose roots (with L < 0) are the
// phase crossovers; both as polynomials in cos w T (the second divided by sin w T).
struct Crossing_polys {
    Cos_poly gain, phase;
};

Crossing_polys crossing_polys(const double model[6], const Pid_law& law) {
    double n[LOOP_DEGREE + 1], d[LOOP_DEGREE + 1];
    tuning_loop_polynomials(model, law, n, d);
    double a[LOOP_DEGREE + 1] = {}, b[LOOP_DEGREE + 1] = {};
    for (int k = 0; k <= LOOP_DEGREE; ++k)
        for (int i = 0; i + k <= LOOP_DEGREE; ++i) {
            a[k] += (k == 0 ? 1.0 : 2.0) * (n[i] * n[i + k] - d[i] * d[i + k]);
            b[k] += n[i] * d[i + k] - n[i + k] * d[i];
        }
    return {chebyshev_sum(a, false), chebyshev_sum(b, true)};
}

// Where f changes sign in w T from `lowest` to `highest`, f monotone in cos w T between the
// roots of the polynomial's derivative (so one crossing at most between two of them).
template <class F>
std::vector<double> crossings_of(F f, const Cos_poly& poly, double lowest, double highest) {
    std::vector<double> ends{lowest};
    for (double x : roots_between(derivative(poly), -1.0, 1.0)) {
        const double wT = std::acos(x);
        if (wT > lowest && wT < highest) ends.push_back(wT);
    }
    std::sort(ends.begin(), ends.end());
    ends.push_back(highest);
    std::vector<double> found;
    for (size_t i = 1; i < ends.size(); ++i)
        if ((f(ends[i - 1]) < 0.0) != (f(ends[i]) < 0.0))
            found.push_back(crossing(f, ends[i - 1], ends[i]));
    return found;
}

double wrapped_phase_margin(std::complex<double> L) {
    const double margin = 180.0 + std::arg(L) * DEG_PER_RAD;
    return margin > 180.0 ? margin - 360.0 : margin;
}

void add_crossing(int& count, Freq_crossing* list, Freq_crossing c) {
    if (count < FREQ_MAX_CROSSOVERS && std::isfinite(c.margin)) list[count++] = c;
}

void find_gain_crossings(const double model[6], const Pid_law& law, const Cos_poly& poly,
                         Freq_margins& m) {
    const auto above_one = [&](double x) { return std::abs(loop_at(model, law, x).L) - 1.0; };
    for (double wT : crossings_of(above_one, poly, SEARCH_LOWEST * M_PI, M_PI)) {
        const double pm = wrapped_phase_margin(loop_at(model, law, wT).L);
        add_crossing(m.gain_crossings, m.gain_crossing, {wT / law.T, pm});
    }
}

// Im L is 0 at Nyquist whatever the loop: there the sign of L alone decides.
void find_phase_crossings(const double model[6], const Pid_law& law, const Cos_poly& poly,
                          Freq_margins& m) {
    const auto imaginary = [&](double x) { return loop_at(model, law, x).L.imag(); };
    std::vector<double> found =
        crossings_of(imaginary, poly, SEARCH_LOWEST * M_PI, M_PI * (1 - SEARCH_LOWEST));
    found.push_back(M_PI);
    for (double wT : found) {
        const std::complex<double> L = loop_at(model, law, wT).L;
        if (L.real() < 0.0) add_crossing(m.phase_crossings, m.phase_crossing,
                                         {wT / law.T, -decibels(std::abs(L))});
    }
}

// The crossing of the list with the smallest |margin|, or none (0, 0).
Freq_crossing closest_to_instability(int count, const Freq_crossing* list) {
    Freq_crossing closest{0.0, 0.0};
    for (int i = 0; i < count; ++i)
        if (i == 0 || std::fabs(list[i].margin) < std::fabs(closest.margin)) closest = list[i];
    return closest;
}

// The frequency where the drawn |S| peaks.
double drawn_sensitivity_peak(const double model[6], const Pid_law& law) {
    std::vector<Freq_point> points(FREQ_POINTS);
    freq_response(model, law, FREQ_POINTS, points.data());
    return std::max_element(points.begin(), points.end(),
                            [](const Freq_point& a, const Freq_point& b) {
                                return a.sensitivity_db < b.sensitivity_db;
                            })
        ->omega;
}

} // namespace

Freq_point freq_point_at(const double model[6], const Pid_law& law, double omega) {
    const Loop_at at = loop_at(model, law, omega * law.T);
    return {omega,
            decibels(std::abs(at.G)),
            std::arg(at.G) * DEG_PER_RAD,
            decibels(std::abs(at.L)),
            std::arg(at.L) * DEG_PER_RAD,
            -decibels(std::abs(1.0 + at.L))};
}

int freq_response(const double model[6], const Pid_law& law, int n, Freq_point* out) {
    if (model == nullptr || out == nullptr || n < 2 || !(law.T > 0)) return 1;
    for (int i = 0; i < n; ++i) {
        out[i] = freq_point_at(model, law, grid_omega_T(i, n) / law.T);
        if (i == 0) continue;
        out[i].model_deg = unwrapped(out[i].model_deg, out[i - 1].model_deg);
        out[i].loop_deg = unwrapped(out[i].loop_deg, out[i - 1].loop_deg);
    }
    return 0;
}

int freq_margins(const double model[6], const Pid_law& law, Freq_margins* out) {
    if (model == nullptr || out == nullptr || !(law.T > 0)) return 1;
    Freq_margins m{};
    m.stable = tuning_loop_stable(model, law);
    m.ms = tuning_max_sensitivity(model, law);
    m.ms_omega = drawn_sensitivity_peak(model, law);
    const Crossing_polys polys = crossing_polys(model, law);
    find_gain_crossings(model, law, polys.gain, m);
    find_phase_crossings(model, law, polys.phase, m);
    const Freq_crossing gain = closest_to_instability(m.gain_crossings, m.gain_crossing);
    const Freq_crossing phase = closest_to_instability(m.phase_crossings, m.phase_crossing);
    m.gain_crossover = gain.omega;
    m.phase_margin = gain.margin;
    m.phase_crossover = phase.omega;
    m.gain_margin = phase.margin;
    *out = m;
    return 0;
}
