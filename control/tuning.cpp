#include "control/tuning.h"

#include "control/arx_analysis.h"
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

// The loop's past (newest first) and the law's memory.
struct Loop_state {
    double u_past[3] = {0, 0, 0}, y_past[3] = {0, 0, 0};
    Pid_memory memory{0.0, 0.0};
};

// The loop settled at set-point `from`: the model in its steady state at the drive that holds
// it there, or at the output limit when `from` lies beyond the model's reach, the law's memory
// run against that limit for `periods` (wound up as far as the regulator winds up). False for a
// set-point other than 0 on a model without a positive static gain.
bool settled_at(const double model[6], const Pid_law& law, double from, int periods,
                Loop_state& loop) {
    loop = Loop_state{};
    if (from == 0.0) return true;
    const double gain = arx_dc_gain_of(model);
    if (!(gain > 0.0)) return false;
    const double u = std::clamp(from / gain, law.bidirect ? -1.0 : 0.0, 1.0);
    std::fill(loop.u_past, loop.u_past + 3, u);
    std::fill(loop.y_past, loop.y_past + 3, u * gain);
    loop.memory = pid_law_held(law, from, u * gain, u);
    const double pole = pid_law_pole(law);
    for (int i = 0; i < periods; ++i)
        pid_law_step_with(law, pole, from, u * gain, loop.memory, nullptr);
    return true;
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

// A polynomial in z^-1 of degree up to 5 (the loop's characteristic polynomial at most).
struct Delay_poly {
    double c[6] = {};
    int degree = 0;
};

Delay_poly times(const Delay_poly& p, const Delay_poly& q) {
    Delay_poly r;
    r.degree = p.degree + q.degree;
    for (int i = 0; i <= p.degree; ++i)
        for (int j = 0; j <= q.degree; ++j)
            r.c[i + j] += p.c[i] * q.c[j];
    return r;
}

Delay_poly plus(const Delay_poly& p, const Delay_poly& q) {
    Delay_poly r;
    r.degree = std::max(p.degree, q.degree);
    for (int i = 0; i <= r.degree; ++i)
        r.c[i] = p.c[i] + q.c[i];
    return r;
}

Delay_poly scaled(const Delay_poly& p, double by) {
    Delay_poly r = p;
    for (double& c : r.c)
        c *= by;
    return r;
}

// The law's linear part C = Nc / Dc in z^-1, with d = exp(-T N / Td) the derivative filter's
// pole; a term whose time is 0 is left out, as the law leaves it out:
//   C = k (1 + (T / Ti) z^-1 / (1 - z^-1) + (1 - d) (Td / T) (1 - z^-1) / (1 - d z^-1))
struct Controller {
    Delay_poly numerator, denominator;
};

Controller controller_of(const Pid_law& law) {
    const Delay_poly one{{1}, 0};
    const Delay_poly integrator{{1, -1}, 1}; // 1 - z^-1
    const bool has_i = law.Ti != 0.0, has_d = law.Td != 0.0;
    const double d = has_d ? std::exp(-law.T * law.N / law.Td) : 0.0;
    const Delay_poly filter{{1, -d}, 1}; // 1 - d z^-1
    const Delay_poly i_den = has_i ? integrator : one, d_den = has_d ? filter : one;
    Delay_poly n = times(i_den, d_den);
    if (has_i) n = plus(n, scaled(times(Delay_poly{{0, 1}, 1}, d_den), law.T / law.Ti));
    if (has_d) n = plus(n, scaled(times(integrator, i_den), (1 - d) * law.Td / law.T));
    return {scaled(n, law.k), times(i_den, d_den)};
}

// Every root inside the unit circle, by the Schur-Cohn step-down: for a z^m + ... + a_m the
// reflection coefficient a_m / a_0 must stay below 1 in magnitude at every degree.
bool schur_stable(Delay_poly p) {
    for (int m = p.degree; m >= 1; --m) {
        if (p.c[0] == 0.0) return false;
        const double k = p.c[m] / p.c[0];
        if (!(std::fabs(k) < 1.0)) return false;
        Delay_poly next;
        next.degree = m - 1;
        for (int i = 0; i < m; ++i)
            next.c[i] = (p.c[i] - k * p.c[m - i]) / (1 - k * k);
        p = next;
    }
    return true;
}

// The loop C G = (B Nc) / (A Dc), with G = B / A.
Controller loop_of(const double model[6], const Controller& c) {
    const Delay_poly A{{1, model[3], model[4], model[5]}, 3};
    const Delay_poly B{{0, model[0], model[1], model[2]}, 3};
    return {times(B, c.numerator), times(A, c.denominator)};
}

// The closed loop's characteristic polynomial A Dc + B Nc.
bool loop_stable(const double model[6], const Controller& c) {
    const Controller loop = loop_of(model, c);
    return schur_stable(plus(loop.denominator, loop.numerator));
}

std::complex<double> value_at(const Delay_poly& p, std::complex<double> zi) {
    std::complex<double> v = 0.0;
    for (int i = p.degree; i >= 0; --i)
        v = v * zi + p.c[i];
    return v;
}

// G at the point z^-1 = zi.
std::complex<double> model_at(const double model[6], std::complex<double> zi) {
    const double b[3] = {model[0], model[1], model[2]};
    const double a[3] = {model[3], model[4], model[5]};
    return polynomial_in_delay(b, zi) / (1.0 + polynomial_in_delay(a, zi));
}

// C at the point z^-1 = zi.
std::complex<double> law_at(const Controller& c, std::complex<double> zi) {
    return value_at(c.numerator, zi) / value_at(c.denominator, zi);
}

// A polynomial of the law's (degree 2 at most) at z^-1 = zi, with zi2 = zi^2, in real arithmetic.
std::complex<double> law_poly_at(const Delay_poly& p, std::complex<double> zi,
                                 std::complex<double> zi2) {
    return {p.c[0] + p.c[1] * zi.real() + p.c[2] * zi2.real(),
            p.c[1] * zi.imag() + p.c[2] * zi2.imag()};
}

// |S| = |Dc| / |Dc + Nc G|, in real arithmetic: the search's costliest line, run for every law it
// tries at every grid point (a complex division, hypot and the library's complex products took
// two thirds of the search's time).
double sensitivity_at(const Controller& c, std::complex<double> zi, std::complex<double> zi2,
                      std::complex<double> G) {
    const std::complex<double> d = law_poly_at(c.denominator, zi, zi2);
    const std::complex<double> n = law_poly_at(c.numerator, zi, zi2);
    const double re = d.real() + n.real() * G.real() - n.imag() * G.imag();
    const double im = d.imag() + n.real() * G.imag() + n.imag() * G.real();
    return std::sqrt((d.real() * d.real() + d.imag() * d.imag()) / (re * re + im * im));
}

// The model's frequency response G(e^jwT) on a fixed grid, worked out once for every law the
// search tries; between grid points it is worked out where the peak is refined.
class Model_response {
  public:
    explicit Model_response(const double model[6]) {
        std::copy(model, model + 6, model_);
        for (int i = 0; i < POINTS; ++i) {
            zi_[i] = std::polar(1.0, -grid_omega(i)); // z^-1
            zi2_[i] = zi_[i] * zi_[i];
            G_[i] = at(zi_[i]);
        }
    }

    // Infinity for an unstable loop; else the grid's largest |S|, refined around its highest
    // local peaks (a lightly damped loop's peak is far narrower than the grid's spacing).
    double max_sensitivity(const Pid_law& law) const {
        const Controller c = controller_of(law);
        if (!loop_stable(model_, c)) return std::numeric_limits<double>::infinity();
        std::array<double, POINTS> s;
        for (int i = 0; i < POINTS; ++i)
            s[i] = sensitivity_at(c, zi_[i], zi2_[i], G_[i]);
        double largest = *std::max_element(s.begin(), s.end());
        for (int peak : highest_peaks(s))
            largest = std::max(largest, refine(c, peak));
        return largest;
    }

  private:
    static constexpr int POINTS = 300;
    static constexpr int REFINED_PEAKS = 3;

    // Frequencies from a thousandth of Nyquist up to Nyquist, evenly on a log scale: w T.
    static double grid_omega(double i) {
        return M_PI * std::pow(1e-3, (POINTS - 1 - i) / (POINTS - 1));
    }

    std::complex<double> at(std::complex<double> zi) const { return model_at(model_, zi); }

    double sensitivity_between(const Controller& c, double i) const {
        const std::complex<double> zi = std::polar(1.0, -grid_omega(i));
        return sensitivity_at(c, zi, zi * zi, at(zi));
    }

    // Grid indices of the highest local maxima, highest first.
    static std::array<int, REFINED_PEAKS> highest_peaks(const std::array<double, POINTS>& s) {
        std::array<int, REFINED_PEAKS> peaks;
        peaks.fill(-1);
        for (int i = 0; i < POINTS; ++i) {
            const bool peak = (i == 0 || s[i] >= s[i - 1]) && (i == POINTS - 1 || s[i] >= s[i + 1]);
            if (!peak) continue;
            // Insert into the list kept highest first; the lowest falls off the end.
            int carried = i;
            for (int& p : peaks) {
                if (p < 0 || s[carried] > s[p]) std::swap(p, carried);
                if (carried < 0) break;
            }
        }
        return peaks;
    }

    // Golden-section search for the largest |S| between the neighbours of a grid peak.
    double refine(const Controller& c, int peak) const {
        if (peak < 0) return 0.0;
        constexpr double GOLDEN = 0.6180339887498949;
        double lo = std::max(peak - 1, 0), hi = std::min(peak + 1, POINTS - 1);
        double x1 = hi - GOLDEN * (hi - lo), x2 = lo + GOLDEN * (hi - lo);
        double f1 = sensitivity_between(c, x1), f2 = sensitivity_between(c, x2);
        for (int iteration = 0; iteration < 40; ++iteration) {
            if (f1 > f2) {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - GOLDEN * (hi - lo);
                f1 = sensitivity_between(c, x1);
            } else {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + GOLDEN * (hi - lo);
                f2 = sensitivity_between(c, x2);
            }
        }
        return std::max(f1, f2);
    }

    double model_[6];
    std::array<std::complex<double>, POINTS> zi_, zi2_, G_;
};

// The step from rest on several models under one law, each loop run exactly as tuning_predict
// runs it and judged as tuning_quality judges it. The loops are independent: stepping them side
// by side lets the processor work on one while another waits for its last result (each loop
// is a chain of dependent divisions, and the predictions were a third of the search's time).
template <std::size_t M>
std::array<Step_quality, M> qualities_from_rest(const std::array<const double*, M>& models,
                                                const Pid_law& law, double step, int n) {
    std::array<Loop_state, M> loop{};
    std::array<int, M> saturated{};
    std::vector<double> y(M * std::size_t(std::max(n, 0)));
    const double pole = pid_law_pole(law);
    const double lowest = law.bidirect ? -1.0 : 0.0;
    for (int i = 0; i < n; ++i) {
        for (std::size_t m = 0; m < M; ++m) {
            const double yi = std::clamp(model_output(models[m], loop[m].u_past, loop[m].y_past),
                                         -DIVERGED, DIVERGED);
            const double ui = pid_law_step_with(law, pole, step, yi, loop[m].memory, nullptr);
            y[m * n + i] = yi;
            if (ui >= 1.0 || ui <= lowest) ++saturated[m];
            push(loop[m].u_past, ui);
            push(loop[m].y_past, yi);
        }
    }
    std::array<Step_quality, M> q;
    for (std::size_t m = 0; m < M; ++m) {
        q[m] = tuning_step_figures(y.data() + m * n, n, step, law.T);
        q[m].saturated = saturated[m];
    }
    return q;
}

// The model's neighbours that the overshoot bound must hold on too: the real motor is not
// the learnt model (friction, stiction and a model still learning moved the real overshoot 3
// to 5 points above the promise). Gain a quarter higher, and one period more delay (b2 and b3
// moved one place on, folded into b3).
struct Neighbours {
    double higher_gain[6];
    double more_delay[6];
};

Neighbours neighbours_of(const double m[6]) {
    return {{1.25 * m[0], 1.25 * m[1], 1.25 * m[2], m[3], m[4], m[5]},
            {0.0, m[0], m[1] + m[2], m[3], m[4], m[5]}};
}

struct Objective {
    const double* model;
    const Pid_law& base;
    int n;
    double Tkrit;
    Model_response response{model};
    Neighbours near = neighbours_of(model);
    double top = std::max(arx_dc_gain_of(model), 0.0); // rev/s at full drive
    // The best point met that keeps every bound: the search's penalties may leave its own
    // optimum just outside them.
    mutable double best_feasible_iae = std::numeric_limits<double>::infinity();
    mutable std::array<double, 4> best_feasible{};

    // A derivative time beyond the critical period or an integral time beyond ten of them
    // only moves where nothing is gained; the search stays out of there.
    bool sensible(const Pid_law& law) const {
        return law.Tt >= law.k * law.T && law.Td <= Tkrit && law.Ti <= 10 * Tkrit;
    }

    // The step on the model and on its neighbours, in that order.
    std::array<Step_quality, 3> steps(const Pid_law& law) const {
        return qualities_from_rest<3>({model, near.higher_gain, near.more_delay}, law,
                                      TUNING_STEP, n);
    }

    // The worst overshoot over the model and its neighbours; NaN when a loop diverges.
    static double robust_overshoot(const std::array<Step_quality, 3>& q) {
        double worst = 0.0;
        for (const Step_quality& each : q) {
            if (each.diverged) return std::numeric_limits<double>::quiet_NaN();
            worst = std::max(worst, each.overshoot);
        }
        return worst;
    }

    // Coming off the limit, as a saturating staircase does: a set-point 40 % beyond the model's
    // top speed, held until the law has wound up against the limit, then 85 % of the top speed.
    // A slow anti-windup (Tt) holds the drive at the limit long after the set-point fell; one
    // that unwinds the integral too far lets the speed dip below the new set-point.
    static constexpr double BEYOND = 1.4, BACK = 0.85;
    struct Off_limit {
        double iae; // rev
        double dip; // below the new set-point, as a fraction of the set-point's fall
    };
    // Nothing for a model without a top speed; an infinite IAE when the loop diverges.
    Off_limit off_limit(const Pid_law& law) const {
        if (!(top > 0)) return {0.0, 0.0};
        std::vector<double> y(n);
        tuning_predict_step(model, law, BEYOND * top, BACK * top, n, y.data(), nullptr);
        const Step_quality q = tuning_step_figures(y.data(), n, BACK * top, law.T);
        if (q.diverged) return {std::numeric_limits<double>::infinity(), 0.0};
        const double fall = (BEYOND - BACK) * top;
        const double lowest = *std::min_element(y.begin(), y.end());
        return {q.iae, std::max(0.0, BACK * top - lowest) / fall};
    }

    // The step's IAE and how far the bounds are exceeded (0 within them); both infinite for a
    // diverging loop or constants outside the sensible range.
    struct Evaluation {
        double iae, excess;
    };
    Evaluation evaluate(const Pid_law& law) const {
        constexpr double NONE = std::numeric_limits<double>::infinity();
        // an unstable loop costs no prediction: its sensitivity rules it out anyway
        if (!sensible(law) || !tuning_loop_stable(model, law)) return {NONE, NONE};
        const std::array<Step_quality, 3> q = steps(law);
        const double overshoot = robust_overshoot(q);
        if (std::isnan(overshoot)) return {NONE, NONE};
        const double ms = response.max_sensitivity(law);
        if (!std::isfinite(ms)) return {NONE, NONE};
        return {q[0].iae, 50 * std::max(0.0, overshoot - TUNING_MAX_OVERSHOOT) +
                              20 * std::max(0.0, ms - TUNING_MAX_SENSITIVITY)};
    }

    // IAE with penalties for the constraints, infinite for a diverging loop.
    double operator()(const std::array<double, 4>& p) const {
        const Evaluation e = evaluate(with_constants(base, constants_of(p)));
        if (!std::isfinite(e.iae)) return e.iae;
        if (e.excess == 0 && e.iae < best_feasible_iae) {
            best_feasible_iae = e.iae;
            best_feasible = p;
        }
        return e.iae * (1 + e.excess) + (e.excess > 0 ? TUNING_STEP * base.T : 0.0);
    }
};

using Point = std::array<double, 4>;

// Nelder-Mead with the usual coefficients, from a start and initial steps, for a budget of
// evaluations of cost(point).
template <std::size_t N, class Cost>
Nm_point<N> nelder_mead(const Cost& cost, Nm_point<N> start, double step, int budget) {
    std::array<Nm_point<N>, N + 1> x;
    std::array<double, N + 1> fx;
    for (std::size_t i = 0; i <= N; ++i) {
        x[i] = start;
        if (i > 0) x[i][i - 1] += step;
        fx[i] = cost(x[i]);
    }
    int used = N + 1;
    const auto counted = [&](const Nm_point<N>& p) {
        ++used;
        return cost(p);
    };
    while (used < budget) {
        const auto [lowest, highest] = std::minmax_element(fx.begin(), fx.end());
        if (std::fabs(*highest - *lowest) <= 1e-9 * std::fabs(*lowest)) break;
        nelder_mead_step<N>(counted, x, fx);
    }
    return x[std::min_element(fx.begin(), fx.end()) - fx.begin()];
}

// Tt hardly moves a step that stays off the limit, so the search leaves it loose. Of the Tt (Tt
// / k from T up by doubling, and the one found) that keep the step within every bound and its
// IAE within 2 %, the one that comes off the limit with the least IAE and a dip within the
// overshoot bound; the one found when none does.
Point with_anti_windup(const Objective& f, const Point& found) {
    const auto law_at = [&](const Point& p) { return with_constants(f.base, constants_of(p)); };
    const double step_iae = f.evaluate(law_at(found)).iae;
    Point best = found;
    const Objective::Off_limit found_off = f.off_limit(law_at(found));
    double best_iae = found_off.dip <= TUNING_MAX_OVERSHOOT ? found_off.iae
                                                            : std::numeric_limits<double>::infinity();
    for (int doubling = 0; doubling <= 16; ++doubling) {
        Point p = found;
        p[3] = std::log(f.base.T * (1 + 1e-9)) + doubling * std::log(2.0);
        const Objective::Evaluation e = f.evaluate(law_at(p));
        if (!(e.excess == 0 && e.iae <= 1.02 * step_iae)) continue;
        const Objective::Off_limit off = f.off_limit(law_at(p));
        if (off.dip <= TUNING_MAX_OVERSHOOT && off.iae < best_iae) {
            best_iae = off.iae;
            best = p;
        }
    }
    return best;
}

} // namespace

int tuning_horizon(double Tkrit, double T) {
    if (!(T > 0)) return 20;
    const double seconds = std::max(10.0 * Tkrit, 5.0);
    return int(std::clamp(std::ceil(seconds / T), 20.0, 800.0));
}

int tuning_predict(const double model[6], const Pid_law& law, double step, int n, double* y,
                   double* u) {
    return tuning_predict_step(model, law, 0.0, step, n, y, u);
}

int tuning_predict_step(const double model[6], const Pid_law& law, double from, double to, int n,
                        double* y, double* u) {
    if (model == nullptr || y == nullptr || n < 0) return 1;
    Loop_state loop;
    if (!settled_at(model, law, from, n, loop)) return 2;
    const double pole = pid_law_pole(law);
    for (int i = 0; i < n; ++i) {
        const double yi =
            std::clamp(model_output(model, loop.u_past, loop.y_past), -DIVERGED, DIVERGED);
        const double ui = pid_law_step_with(law, pole, to, yi, loop.memory, nullptr);
        y[i] = yi;
        if (u != nullptr) u[i] = ui;
        push(loop.u_past, ui);
        push(loop.y_past, yi);
    }
    return 0;
}

Step_quality tuning_step_figures(const double* y, int n, double step, double T) {
    Step_quality q{0.0, 0.0, -1.0, 0, false};
    if (y == nullptr) return q;
    int last_outside = -1;
    for (int i = 0; i < n; ++i) {
        q.iae += std::fabs(step - y[i]) * T;
        q.overshoot = std::max(q.overshoot, (y[i] - step) / step);
        if (std::fabs(y[i] - step) > SETTLING_BAND * std::fabs(step)) last_outside = i;
        if (!std::isfinite(y[i]) || std::fabs(y[i]) >= DIVERGED) q.diverged = true;
    }
    if (last_outside < n - 1) q.settling = (last_outside + 1) * T;
    return q;
}

Step_quality tuning_quality(const double model[6], const Pid_law& law, double step, int n) {
    if (model == nullptr || n < 0) return {0.0, 0.0, -1.0, 0, false};
    return qualities_from_rest<1>({model}, law, step, n)[0];
}

std::complex<double> tuning_model_at(const double model[6], double omega_T) {
    return model_at(model, std::polar(1.0, -omega_T));
}

std::complex<double> tuning_law_at(const Pid_law& law, double omega_T) {
    return law_at(controller_of(law), std::polar(1.0, -omega_T));
}

bool tuning_loop_stable(const double model[6], const Pid_law& law) {
    return loop_stable(model, controller_of(law));
}

void tuning_loop_polynomials(const double model[6], const Pid_law& law, double numerator[6],
                             double denominator[6]) {
    const Controller loop = loop_of(model, controller_of(law));
    std::copy(loop.numerator.c, loop.numerator.c + 6, numerator);
    std::copy(loop.denominator.c, loop.denominator.c + 6, denominator);
}

double tuning_max_sensitivity(const double model[6], const Pid_law& law) {
    return Model_response(model).max_sensitivity(law);
}

namespace {

bool searchable(double Kkrit, double Tkrit, const Pid_law& base) {
    return Kkrit > 0 && Tkrit > 0 && std::isfinite(Kkrit) && std::isfinite(Tkrit) &&
           base.T > 0 && std::isfinite(base.T);
}

Tuning_result result_of(const Objective& f, const std::array<double, 4>& c) {
    const Pid_law law = with_constants(f.base, c);
    return {c[0], c[1], c[2], c[3], tuning_quality(f.model, law, TUNING_STEP, f.n),
            f.response.max_sensitivity(law)};
}

} // namespace

int tuning_optimise_near(const double model[6], double Kkrit, double Tkrit, const Pid_law& near,
                         Tuning_result* out) {
    if (model == nullptr || out == nullptr) return 1;
    if (!searchable(Kkrit, Tkrit, near) || !(near.k > 0 && near.Ti > 0 && near.Td > 0 && near.Tt > 0))
        return 2;
    const Objective f{model, near, tuning_horizon(Tkrit, near.T), Tkrit};
    // Constants that break a bound on this model: it moved where they no longer hold, and a
    // short search from there finds some constants that do, not the best (repeated, such
    // searches wander off along the bound).
    if (f.evaluate(near).excess != 0) return 2;
    const double tt_per_k = std::log(near.Tt / near.k);
    const auto cost = [&](const Nm_point<3>& p) { return f({p[0], p[1], p[2], tt_per_k}); };
    nelder_mead<3>(cost, {std::log(near.k), std::log(near.Ti), std::log(near.Td)},
                   TUNING_NEAR_STEP, TUNING_NEAR_BUDGET);
    if (!std::isfinite(f.best_feasible_iae)) return 2;
    *out = result_of(f, constants_of(f.best_feasible));
    return 0;
}

int tuning_optimise(const double model[6], double Kkrit, double Tkrit, const Pid_law& base,
                    Tuning_result* out) {
    if (model == nullptr || out == nullptr) return 1;
    if (!searchable(Kkrit, Tkrit, base)) return 2;
    const Objective f{model, base, tuning_horizon(Tkrit, base.T), Tkrit};
    Point best{};
    double best_value = std::numeric_limits<double>::infinity();
    // Starts at three rules of the table, the integral pulled back in a Ti.
    for (int r : {0, 3, 4}) {
        const Tuning_rule& rule = TUNING_RULES[r];
        const Point start = {std::log(rule.k_factor * Kkrit), std::log(rule.Ti_factor * Tkrit),
                             std::log(rule.Td_factor * Tkrit), std::log(rule.Ti_factor * Tkrit)};
        const Point found = nelder_mead<4>(f, start, 0.5, 150);
        const double value = f(found);
        if (value < best_value) {
            best_value = value;
            best = found;
        }
    }
    if (!std::isfinite(best_value)) return 2;
    // Nothing met the bounds on the way: lower the gain of the best point until it does.
    for (int backoff = 0; backoff < 30 && !std::isfinite(f.best_feasible_iae); ++backoff) {
        best[0] += std::log(0.95);
        f(best);
    }
    if (!std::isfinite(f.best_feasible_iae)) return 2;
    *out = result_of(f, constants_of(with_anti_windup(f, f.best_feasible)));
    return 0;
}
