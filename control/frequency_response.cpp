#include "control/frequency_response.h"

#include "control/tuning.h"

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

// Where f crosses `level` between w T = a and b (f on either side of it there), by bisection.
template <class F> double crossing(F f, double a, double b, double level) {
    const bool rising = f(a) < level;
    for (int i = 0; i < 80 && b - a > 1e-9; ++i) {
        const double m = 0.5 * (a + b);
        if ((f(m) < level) == rising)
            a = m;
        else
            b = m;
    }
    return 0.5 * (a + b);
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
    std::vector<Freq_point> points(FREQ_POINTS);
    freq_response(model, law, FREQ_POINTS, points.data());
    Freq_margins m{tuning_loop_stable(model, law), 0.0, 0.0, 0.0, 0.0,
                   tuning_max_sensitivity(model, law), points[0].omega};
    double s_peak = points[0].sensitivity_db;
    for (int i = 1; i < FREQ_POINTS; ++i) {
        const Freq_point& p = points[i - 1];
        const Freq_point& q = points[i];
        const double a = p.omega * law.T, b = q.omega * law.T;
        if (m.gain_crossover == 0.0 && p.loop_db >= 0.0 && q.loop_db < 0.0) {
            const double wT = crossing(
                [&](double x) { return std::abs(loop_at(model, law, x).L); }, a, b, 1.0);
            const double deg = unwrapped(std::arg(loop_at(model, law, wT).L) * DEG_PER_RAD, p.loop_deg);
            m.gain_crossover = wT / law.T;
            m.phase_margin = 180.0 + deg;
        }
        if (m.phase_crossover == 0.0 && p.loop_deg > -180.0 && q.loop_deg < -180.0 - 1e-9) {
            const auto phase = [&](double x) {
                return unwrapped(std::arg(loop_at(model, law, x).L) * DEG_PER_RAD, p.loop_deg);
            };
            const double wT = crossing(phase, a, b, -180.0);
            m.phase_crossover = wT / law.T;
            m.gain_margin = -decibels(std::abs(loop_at(model, law, wT).L));
        }
        if (q.sensitivity_db > s_peak) {
            s_peak = q.sensitivity_db;
            m.ms_omega = q.omega;
        }
    }
    *out = m;
    return 0;
}
