#include "control/tuning.h"

#include "control/nelder_mead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

const Tuning_rule TUNING_RULES[TUNING_RULE_COUNT] = {
    {"Designed", 0.3, 1.0, 0.125},       {"Ziegler-Nichols", 0.6, 0.5, 0.125},
    {"Pessen integral", 0.7, 0.4, 0.15}, {"Some overshoot", 0.33, 0.5, 0.33},
    {"No overshoot", 0.2, 0.5, 0.33},    {"Tyreus-Luyben", 0.45, 2.2, 0.159},
};

namespace {

constexpr double DIVERGED = 1e6;
constexpr double SETTLING_BAND = 0.05;

// y(i) = b1 u(i-1) + b2 u(i-2) + b3 u(i-3) - a1 y(i-1) - a2 y(i-2) - a3 y(i-3)
double model_output(const double m[6], const double u_past[3], const double y_past[3]) {
    return m[0] * u_past[0] + m[1] * u_past[1] + m[2] * u_past[2] - m[3] * y_past[0] -
           m[4] * y_past[1] - m[5] * y_past[2];
}

void push(double history[3], double value) {
    history[2] = history[1];
    history[1] = history[0];
    history[0] = value;
}

Pid_law with_constants(const Pid_law& base, const std::array<double, 4>& x) {
    Pid_law law = base;
    law.k = x[0];
    law.Ti = x[1];
    law.Td = x[2];
    law.Tt = x[3];
    return law;
}

// The search runs in logarithms of (k, Ti, Td, Tt / k): all positive, scales far apart. Tt / k
// is the time the back-calculation takes to pull the integral back from a limit.
std::array<double, 4> constants_of(const std::array<double, 4>& p) {
    const double k = std::exp(p[0]);
    return {k, std::exp(p[1]), std::exp(p[2]), k * std::exp(p[3])};
}

std::complex<double> polynomial_in_delay(const double c[3], std::complex<double> zi) {
    return ((c[2] * zi + c[1]) * zi + c[0]) * zi;
}

// The model's frequency response G(e^jwT) on a fixed grid, worked out once for every law the
// search tries.
class Model_response {
  public:
    explicit Model_response(const double model[6]) {
        const double b[3] = {model[0], model[1], model[2]};
        const double a[3] = {model[3], model[4], model[5]};
        for (int i = 0; i < POINTS; ++i) {
            // Frequencies from a thousandth of Nyquist up to Nyquist, evenly on a log scale.
            const double omega_T = M_PI * std::pow(1e-3, double(POINTS - 1 - i) / (POINTS - 1));
            zi_[i] = std::polar(1.0, -omega_T); // z^-1
            G_[i] = polynomial_in_delay(b, zi_[i]) / (1.0 + polynomial_in_delay(a, zi_[i]));
        }
    }

    double max_sensitivity(const Pid_law& law) const {
        const double d = law.Td != 0.0 ? std::exp(-law.T * law.N / law.Td) : 0.0;
        double largest = 0.0;
        for (int i = 0; i < POINTS; ++i) {
            const std::complex<double> zi = zi_[i];
            // C = k (1 + (T / Ti) z^-1 / (1 - z^-1) + (1 - d) (Td / T) (1 - z^-1) / (1 - d z^-1))
            const std::complex<double> integral =
                law.Ti != 0.0 ? (law.T / law.Ti) * zi / (1.0 - zi) : 0.0;
            const std::complex<double> derivative =
                law.Td != 0.0 ? (1 - d) * (law.Td / law.T) * (1.0 - zi) / (1.0 - d * zi) : 0.0;
            const std::complex<double> C = law.k * (1.0 + integral + derivative);
            largest = std::max(largest, 1.0 / std::abs(1.0 + C * G_[i]));
        }
        return largest;
    }

  private:
    static constexpr int POINTS = 300;
    std::array<std::complex<double>, POINTS> zi_, G_;
};

struct Objective {
    const double* model;
    const Pid_law& base;
    int n;
    Model_response response{model};

    // IAE with penalties for the constraints, infinite for a diverging loop.
    double operator()(const std::array<double, 4>& p) const {
        const Pid_law law = with_constants(base, constants_of(p));
        if (law.Tt < law.k * law.T) return std::numeric_limits<double>::infinity();
        const Step_quality q = tuning_quality(model, law, TUNING_STEP, n);
        if (q.diverged) return std::numeric_limits<double>::infinity();
        const double ms = response.max_sensitivity(law);
        if (!std::isfinite(ms)) return std::numeric_limits<double>::infinity();
        const double excess = 50 * std::max(0.0, q.overshoot - TUNING_MAX_OVERSHOOT) +
                              20 * std::max(0.0, ms - TUNING_MAX_SENSITIVITY);
        return q.iae * (1 + excess) + (excess > 0 ? TUNING_STEP * base.T : 0.0);
    }
};

using Point = std::array<double, 4>;

// Nelder-Mead with the usual coefficients, from a start and initial steps, for a budget of
// evaluations.
Point nelder_mead(const Objective& f, Point start, double step, int budget) {
    std::array<Point, 5> x;
    std::array<double, 5> fx;
    for (int i = 0; i < 5; ++i) {
        x[i] = start;
        if (i > 0) x[i][i - 1] += step;
        fx[i] = f(x[i]);
    }
    int used = 5;
    const auto counted = [&](const Point& p) {
        ++used;
        return f(p);
    };
    while (used < budget) {
        const auto [lowest, highest] = std::minmax_element(fx.begin(), fx.end());
        if (std::fabs(*highest - *lowest) <= 1e-9 * std::fabs(*lowest)) break;
        nelder_mead_step<4>(counted, x, fx);
    }
    return x[std::min_element(fx.begin(), fx.end()) - fx.begin()];
}

} // namespace

int tuning_horizon(double Tkrit, double T) {
    if (!(T > 0)) return 20;
    const double seconds = std::max(10.0 * Tkrit, 5.0);
    return int(std::clamp(std::ceil(seconds / T), 20.0, 800.0));
}

int tuning_predict(const double model[6], const Pid_law& law, double step, int n, double* y,
                   double* u) {
    if (model == nullptr || y == nullptr || n < 0) return 1;
    double u_past[3] = {0, 0, 0}, y_past[3] = {0, 0, 0};
    Pid_memory memory{0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        const double yi = std::clamp(model_output(model, u_past, y_past), -DIVERGED, DIVERGED);
        const double ui = pid_law_step(law, step, yi, memory, nullptr);
        y[i] = yi;
        if (u != nullptr) u[i] = ui;
        push(u_past, ui);
        push(y_past, yi);
    }
    return 0;
}

Step_quality tuning_quality(const double model[6], const Pid_law& law, double step, int n) {
    std::vector<double> y(std::max(n, 0)), u(std::max(n, 0));
    Step_quality q{0.0, 0.0, -1.0, 0, false};
    if (tuning_predict(model, law, step, n, y.data(), u.data()) != 0) return q;
    const double lowest = law.bidirect ? -1.0 : 0.0;
    int last_outside = -1;
    for (int i = 0; i < n; ++i) {
        q.iae += std::fabs(step - y[i]) * law.T;
        q.overshoot = std::max(q.overshoot, (y[i] - step) / step);
        if (u[i] >= 1.0 || u[i] <= lowest) ++q.saturated;
        if (std::fabs(y[i] - step) > SETTLING_BAND * std::fabs(step)) last_outside = i;
        if (!std::isfinite(y[i]) || std::fabs(y[i]) >= DIVERGED) q.diverged = true;
    }
    if (last_outside < n - 1) q.settling = (last_outside + 1) * law.T;
    return q;
}

double tuning_max_sensitivity(const double model[6], const Pid_law& law) {
    return Model_response(model).max_sensitivity(law);
}

int tuning_optimise(const double model[6], double Kkrit, double Tkrit, const Pid_law& base,
                    Tuning_result* out) {
    if (model == nullptr || out == nullptr) return 1;
    if (!(Kkrit > 0) || !(Tkrit > 0) || !std::isfinite(Kkrit) || !std::isfinite(Tkrit)) return 2;
    if (!(base.T > 0) || !std::isfinite(base.T)) return 2;
    const Objective f{model, base, tuning_horizon(Tkrit, base.T)};
    Point best{};
    double best_value = std::numeric_limits<double>::infinity();
    // Starts at three rules of the table, the integral pulled back in a Ti.
    for (int r : {0, 3, 4}) {
        const Tuning_rule& rule = TUNING_RULES[r];
        const Point start = {std::log(rule.k_factor * Kkrit), std::log(rule.Ti_factor * Tkrit),
                             std::log(rule.Td_factor * Tkrit), std::log(rule.Ti_factor * Tkrit)};
        const Point found = nelder_mead(f, start, 0.5, 150);
        const double value = f(found);
        if (value < best_value) {
            best_value = value;
            best = found;
        }
    }
    if (!std::isfinite(best_value)) return 2;
    // The penalties may leave the optimum just outside a constraint: lower the gain until it
    // holds.
    for (int backoff = 0; backoff < 30; ++backoff, best[0] += std::log(0.95)) {
        const std::array<double, 4> c = constants_of(best);
        const Pid_law law = with_constants(base, c);
        const Step_quality q = tuning_quality(model, law, TUNING_STEP, f.n);
        const double ms = f.response.max_sensitivity(law);
        if (q.diverged || q.overshoot > TUNING_MAX_OVERSHOOT || ms > TUNING_MAX_SENSITIVITY)
            continue;
        *out = {c[0], c[1], c[2], c[3], q, ms};
        return 0;
    }
    return 2;
}
