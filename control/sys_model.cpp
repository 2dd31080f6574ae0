#include "control/sys_model.h"

#include "control/critical_gain.h"
#include "control/regulator.h"
#include "control/tuning.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int ARX_MIN_LEARN_ROWS = 12;
constexpr double ARX_Y_LIMIT = 1000.0;
constexpr double ARX_SQRT3 = 1.732050808;
// Rows handled per block by the learning; the store is padded to a multiple of it so that
// the prediction loop always runs whole blocks (and the compiler vectorises it).
constexpr int ARX_BLOCK = 64;

// Locks: store_lock guards the store, theta and the ring counters; shared_lock guards the
// settings and the published results. Results are written holding both, so arx_update may
// read them holding store_lock alone. Order: store_lock, then shared_lock.
struct Arx_model {
    double theta[6];
    double* regressors[6];
    double* targets;
    int sd_patterns;
    int filled;
    int row;
    int sd_cycles;
    double sd_error;
    double Ts;
    int sd_filter;
    double zn_k, zn_Ti, zn_Td;
    int adaptive;
    double model[6];
    double Kkrit, Tkrit;
    Complex crit_poles[3];
    Crit_kind crit_kind; // why Kkrit is 0, when it is
    // The store holds enough patterns since the last setup or reset for tuning to trust the
    // model; written under store_lock, read by the tuning guard without it.
    std::atomic<bool> trained;
    Complex poles[3];
    int pole_count;
    Complex zeros[3];
    int zero_count;
    double y_pred;
    double learn_error;
    int learn_cycles;
    int enabled;
    std::mutex store_lock;
    std::mutex shared_lock;
};

Arx_model arx;

struct Store {
    double* regressors[6];
    double* targets;
};

// What arx_update takes from the settings, in one copy.
struct Step_settings {
    int cycles;
    double error;
    int filter;
    int enabled;
    double Ts;
};

struct Learn_result {
    double error;
    int cycles;
};

// Everything one step publishes.
struct Step_result {
    double model[6];
    double y_pred;
    bool learnt;
    Learn_result learning;
    Complex poles[3];
    int pole_count;
    Complex zeros[3];
    int zero_count;
    bool roots_valid;
    double critical[2];
    Complex crit_poles[3];
    Crit_kind crit_kind;
    bool critical_valid;
};

bool all_finite(const double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

bool roots_finite(const Complex* roots, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(roots[i].re) || !std::isfinite(roots[i].im)) return false;
    return true;
}

// ---- pattern store ----

void store_release(Store& store) {
    for (double*& column : store.regressors) {
        std::free(column);
        column = nullptr;
    }
    std::free(store.targets);
    store.targets = nullptr;
}

// All seven arrays or none; zero-filled, so a new store is the same on every run.
bool store_allocate(Store& store, int patterns) {
    const std::size_t rows =
        (static_cast<std::size_t>(patterns) + ARX_BLOCK - 1) / ARX_BLOCK * ARX_BLOCK;
    bool ok = true;
    for (double*& column : store.regressors) {
        column = static_cast<double*>(std::calloc(rows, sizeof(double)));
        ok = ok && column;
    }
    store.targets = static_cast<double*>(std::calloc(rows, sizeof(double)));
    if (ok && store.targets) return true;
    store_release(store);
    return false;
}

// Caller holds store_lock.
Store store_swap(const Store& next, int patterns) {
    Store old;
    for (int i = 0; i < 6; ++i) {
        old.regressors[i] = arx.regressors[i];
        arx.regressors[i] = next.regressors[i];
    }
    old.targets = arx.targets;
    arx.targets = next.targets;
    arx.sd_patterns = patterns;
    arx.filled = 0;
    arx.trained = false;
    arx.row = 0;
    return old;
}

// Caller holds store_lock.
void reset_locked(int copy) {
    static constexpr double initial[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    std::copy(initial, initial + 6, arx.theta);
    if (copy) {
        std::lock_guard results(arx.shared_lock);
        std::copy(initial, initial + 6, arx.model);
    }
    arx.filled = 0;
    arx.trained = false;
    arx.row = 0;
}

void free_store() {
    Store old;
    {
        std::lock_guard store(arx.store_lock);
        old = store_swap(Store{}, 0);
    }
    store_release(old);
}

// ---- learning: steepest descent with exact line search ----

// R[i][j] = sum over the rows of x_i x_j, i, j = 1..5. The products are symmetric, so each
// off-diagonal sum is formed once.
void build_gram(int rows, double R[6][6]) {
    for (int i = 1; i < 6; ++i) {
        for (int j = i; j < 6; ++j) {
            const double* xi = arx.regressors[i];
            const double* xj = arx.regressors[j];
            double sum = 0.0;
            for (int r = 0; r < rows; ++r)
                sum += xi[r] * xj[r];
            R[i][j] = sum;
            R[j][i] = sum;
        }
    }
}

// e[r] = target - prediction for one block of rows (past the filled rows too: padding).
void block_errors(const double theta[6], int first, double e[ARX_BLOCK]) {
    const double* x1 = arx.regressors[1] + first;
    const double* x2 = arx.regressors[2] + first;
    const double* x3 = arx.regressors[3] + first;
    const double* x4 = arx.regressors[4] + first;
    const double* x5 = arx.regressors[5] + first;
    const double* t = arx.targets + first;
    const double t1 = theta[1], t2 = theta[2], t3 = theta[3], t4 = theta[4], t5 = theta[5];
    for (int r = 0; r < ARX_BLOCK; ++r) {
        double p = 0.0;
        p += t1 * x1[r];
        p += t2 * x2[r];
        p += t3 * x3[r];
        p += t4 * x4[r];
        p += t5 * x5[r];
        e[r] = t[r] - p;
    }
}

// Gradient g[1..5] (g[i] = -sum x_i e) and mean squared error over the first rows; the sums
// run over the rows in order, as a plain row loop would form them.
double error_and_gradient(const double theta[6], int rows, double g[6]) {
    double g1 = 0.0, g2 = 0.0, g3 = 0.0, g4 = 0.0, g5 = 0.0, err = 0.0;
    double e[ARX_BLOCK];
    for (int first = 0; first < rows; first += ARX_BLOCK) {
        block_errors(theta, first, e);
        const int n = std::min(ARX_BLOCK, rows - first);
        const double* x1 = arx.regressors[1] + first;
        const double* x2 = arx.regressors[2] + first;
        const double* x3 = arx.regressors[3] + first;
        const double* x4 = arx.regressors[4] + first;
        const double* x5 = arx.regressors[5] + first;
        for (int r = 0; r < n; ++r) {
            g1 -= x1[r] * e[r];
            g2 -= x2[r] * e[r];
            g3 -= x3[r] * e[r];
            g4 -= x4[r] * e[r];
            g5 -= x5[r] * e[r];
            err += e[r] * e[r];
        }
    }
    g[0] = 0.0;
    g[1] = g1;
    g[2] = g2;
    g[3] = g3;
    g[4] = g4;
    g[5] = g5;
    return err / rows;
}

// q = g' R g, as sum over j of g[j] * (sum over i of g[i] R[i][j]).
double gradient_curvature(const double g[6], const double R[6][6]) {
    double q = 0.0;
    for (int j = 1; j < 6; ++j) {
        double column = 0.0;
        for (int i = 1; i < 6; ++i)
            column += g[i] * R[i][j];
        q += g[j] * column;
    }
    return q;
}

// Caller holds store_lock. previous_error is kept when the first iteration cannot be evaluated.
Learn_result learn(const Step_settings& settings, double previous_error) {
    if (settings.cycles <= 0) return {0.0, settings.cycles};
    const int rows = arx.filled;
    double R[6][6];
    build_gram(rows, R);
    double err = previous_error;
    int c = 0;
    for (; c < settings.cycles; ++c) {
        double g[6];
        const double iteration_error = error_and_gradient(arx.theta, rows, g);
        if (!std::isfinite(iteration_error) || !all_finite(g, 6)) break;
        err = iteration_error;
        const double q = gradient_curvature(g, R);
        if (q == 0.0) break;
        double g_squared = 0.0;
        for (int i = 1; i < 6; ++i)
            g_squared += g[i] * g[i];
        const double alpha = g_squared / q;
        double next[6];
        next[0] = arx.theta[0];
        for (int i = 1; i < 6; ++i)
            next[i] = arx.theta[i] - alpha * g[i];
        if (!all_finite(next, 6)) break;
        std::copy(next, next + 6, arx.theta);
        if (err < settings.error) break;
    }
    return {err, c < settings.cycles ? c + 1 : settings.cycles};
}

// ---- one step ----

// Shown model after the filter: model[i] = ((F - 1) model[i] + theta[i]) / F; the previous
// one stays when the result would not be finite.
void filter_model(int periods, double model[6]) {
    const int F = std::max(periods, 1);
    double next[6];
    next[0] = arx.model[0];
    for (int i = 1; i < 6; ++i)
        next[i] = ((F - 1) * arx.model[i] + arx.theta[i]) / F;
    std::copy(next, next + 6, model);
    if (!all_finite(next, 6)) std::copy(arx.model, arx.model + 6, model);
}

// Shifts the histories into the next row: u, u(k-1), u(k-2), -y, -y(k-1), -y(k-2). The old
// values are read first, so a one-row ring shifts correctly too. Returns the completed row.
int advance_ring(double u, double y) {
    const int old = arx.row;
    arx.row = old + 1 == arx.sd_patterns ? 0 : old + 1;
    const double next[6] = {u,  arx.regressors[0][old], arx.regressors[1][old],
                            -y, arx.regressors[3][old], arx.regressors[4][old]};
    for (int i = 0; i < 6; ++i)
        arx.regressors[i][arx.row] = next[i];
    return old;
}

double predict(const double model[6], int row) {
    double p = 0.0;
    for (int i = 0; i < 6; ++i)
        p += model[i] * arx.regressors[i][row];
    if (std::isnan(p)) return arx.y_pred;
    return std::clamp(p, -ARX_Y_LIMIT, ARX_Y_LIMIT);
}

int find_critical(const double model[6], double Ts, double critical_out[2], Complex poles_out[3],
                  Crit_kind* kind_out);

void analyse(Step_result& result, double Ts) {
    arx_model_roots(result.model, result.poles, &result.pole_count, result.zeros,
                    &result.zero_count);
    result.roots_valid = roots_finite(result.poles, result.pole_count) &&
                         roots_finite(result.zeros, result.zero_count);
    result.critical_valid =
        find_critical(result.model, Ts, result.critical, result.crit_poles, &result.crit_kind) == 0;
}

// Caller holds store_lock.
void publish(const Step_result& result) {
    std::lock_guard results(arx.shared_lock);
    std::copy(result.model, result.model + 6, arx.model);
    arx.y_pred = result.y_pred;
    if (result.learnt) {
        arx.learn_error = result.learning.error;
        arx.learn_cycles = result.learning.cycles;
    }
    if (result.roots_valid) {
        std::copy(result.poles, result.poles + result.pole_count, arx.poles);
        arx.pole_count = result.pole_count;
        std::copy(result.zeros, result.zeros + result.zero_count, arx.zeros);
        arx.zero_count = result.zero_count;
    }
    if (result.critical_valid) {
        arx.Kkrit = result.critical[0];
        arx.Tkrit = result.critical[1];
        std::copy(result.crit_poles, result.crit_poles + 3, arx.crit_poles);
        arx.crit_kind = result.crit_kind;
    }
}

Step_settings read_settings() {
    std::lock_guard results(arx.shared_lock);
    return {arx.sd_cycles, arx.sd_error, arx.sd_filter, arx.enabled, arx.Ts};
}

// ---- critical gain ----

int find_critical(const double model[6], double Ts, double critical_out[2], Complex poles_out[3],
                  Crit_kind* kind_out) {
    Crit_point point{};
    critical_point(model, Ts, &point);
    const double critical[2] = {point.K, point.period};
    if (!all_finite(critical, 2) || !roots_finite(point.poles, 3)) return 2;
    if (critical_out) std::copy(critical, critical + 2, critical_out);
    if (poles_out) std::copy(point.poles, point.poles + 3, poles_out);
    if (kind_out) *kind_out = point.kind;
    return 0;
}

// ---- roots ----

// Real cube root with the sign kept (sign of 0 taken as +).
double real_cbrt(double v) {
    return v < 0 ? -std::pow(-v, 1.0 / 3) : std::pow(v, 1.0 / 3);
}

// Cardano, with the trigonometric form for three real roots.
void cubic_roots(double a, double b, double c, double d, Complex roots[3]) {
    const double F = (3 * c / a - b * b / (a * a)) * (1.0 / 3);
    const double G = (2 * b * b * b / (a * a * a) - 9 * b * c / (a * a) + 27 * d / a) * (1.0 / 27);
    const double H = G * G * 0.25 + F * F * F * (1.0 / 27);
    const double P = -b / (3 * a);
    if (H > 0) {
        const double S = real_cbrt(-G * 0.5 + std::sqrt(H));
        const double U = real_cbrt(-G * 0.5 - std::sqrt(H));
        roots[0] = {S + U + P, 0.0};
        roots[1] = {-(S + U) * 0.5 + P, (S - U) * ARX_SQRT3 * 0.5};
        roots[2] = {roots[1].re, -roots[1].im};
        return;
    }
    if (F == 0 && G == 0 && H == 0) {
        const double root = -real_cbrt(d / a);
        roots[0] = roots[1] = roots[2] = {root, 0.0};
        return;
    }
    const double I = std::sqrt(G * G * 0.25 - H);
    if (!(I > 0)) {
        // F and G so small that their powers vanished: a triple root as far as doubles tell.
        roots[0] = roots[1] = roots[2] = {P, 0.0};
        return;
    }
    const double J = std::pow(I, 1.0 / 3);
    const double K = std::acos(-G / (2 * I));
    const double L = -J;
    const double M = std::cos(K / 3);
    const double N = ARX_SQRT3 * std::sin(K / 3);
    roots[0] = {2 * J * M + P, 0.0};
    roots[1] = {L * (M + N) + P, 0.0};
    roots[2] = {L * (M - N) + P, 0.0};
}

void quadratic_roots(double b, double c, double d, Complex roots[2]) {
    const double disc = c * c - 4 * b * d;
    if (disc < 0) {
        roots[0] = {-c / (2 * b), std::sqrt(-disc) / (2 * b)};
        roots[1] = {-c / (2 * b), -std::sqrt(-disc) / (2 * b)};
    } else {
        roots[0] = {(std::sqrt(disc) - c) / (2 * b), 0.0};
        roots[1] = {(-c - std::sqrt(disc)) / (2 * b), 0.0};
    }
}

// ---- transfer-function text ----

// Appends to a zero-terminated text, cutting what does not fit.
struct Text_sink {
    char* at;
    char* last; // room for the terminating zero
    bool cut;
};

void sink_put(Text_sink& sink, const char* from, std::size_t length) {
    const std::size_t room = static_cast<std::size_t>(sink.last - sink.at);
    if (length > room) {
        length = room;
        sink.cut = true;
    }
    std::memcpy(sink.at, from, length);
    sink.at += length;
    *sink.at = '\0';
}

// Fixed-point number like printf's %.Nf (or %+.Nf) in the C locale.
void sink_fixed(Text_sink& sink, double value, int decimals, bool sign) {
    char number[400]; // a finite double has at most 309 integer digits
    char* start = number;
    if (sign && !std::signbit(value)) *start++ = '+';
    const auto written =
        std::to_chars(start, number + sizeof number, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc{}) {
        sink.cut = true;
        return;
    }
    sink_put(sink, number, static_cast<std::size_t>(written.ptr - number));
}

// A piece of text followed by a value: 0..5 a coefficient, 6 the sample period, -1 none.
struct Tf_piece {
    const char* text;
    int value;
};

constexpr int TF_TS = 6;

constexpr Tf_piece TF_LINE[] = {{"Fz = tf([0 ", 0}, {" ", 1}, {" ", 2},      {"],[1 ", 3},
                                {" ", 4},           {" ", 5}, {"],", TF_TS}, {")", -1}};
constexpr Tf_piece TF_RATIONAL[] = {{"z = tf('z',", TF_TS}, {")\nFz = (", 0}, {"*z^-1", 1},
                                    {"*z^-2", 2},           {"*z^-3)/(1", 3}, {"*z^-1", 4},
                                    {"*z^-2", 5},           {"*z^-3)", -1}};

} // namespace

// ---- lifecycle and settings ----

void arx_init() {
    free_store();
    std::lock_guard store(arx.store_lock);
    std::lock_guard results(arx.shared_lock);
    arx.sd_cycles = 0;
    arx.sd_error = 0.0;
    arx.sd_filter = 0;
    arx.adaptive = 0;
    std::fill(arx.model, arx.model + 6, 0.0);
    arx.learn_error = 0.0;
    arx.learn_cycles = 0;
    arx.enabled = 1;
}

void arx_free() {
    free_store();
}

int arx_setup(int patterns, double Ts) {
    if (patterns < 1) return 1;
    int current;
    {
        std::lock_guard store(arx.store_lock);
        current = arx.sd_patterns;
    }
    if (patterns != current) {
        Store next{};
        if (!store_allocate(next, patterns)) {
            free_store();
            return 1;
        }
        Store old;
        {
            std::lock_guard store(arx.store_lock);
            old = store_swap(next, patterns);
            reset_locked(1);
        }
        store_release(old);
    }
    if (std::isfinite(Ts) && Ts > 1e-9) {
        std::lock_guard results(arx.shared_lock);
        arx.Ts = Ts;
    }
    return 0;
}

void arx_reset(int copy) {
    std::lock_guard store(arx.store_lock);
    reset_locked(copy);
}

void arx_set_learning(int max_cycles, double max_error) {
    std::lock_guard results(arx.shared_lock);
    arx.sd_cycles = max_cycles;
    if (std::isfinite(max_error)) arx.sd_error = max_error;
}

void arx_get_learning(int* max_cycles, double* max_error) {
    std::lock_guard results(arx.shared_lock);
    if (max_cycles) *max_cycles = arx.sd_cycles;
    if (max_error) *max_error = arx.sd_error;
}

void arx_set_filter(int periods) {
    std::lock_guard results(arx.shared_lock);
    arx.sd_filter = periods;
}

void arx_enable(int on) {
    std::lock_guard results(arx.shared_lock);
    arx.enabled = on;
}

int arx_get_model(double* y_pred, double model[6], double critical[2], double* learn_error,
                  int* learn_cycles) {
    std::lock_guard results(arx.shared_lock);
    if (y_pred) *y_pred = arx.y_pred;
    if (model) std::copy(arx.model, arx.model + 6, model);
    if (critical) {
        critical[0] = arx.Kkrit;
        critical[1] = arx.Tkrit;
    }
    if (learn_error) *learn_error = arx.learn_error;
    if (learn_cycles) *learn_cycles = arx.learn_cycles;
    return arx.enabled;
}

// ---- the step ----

int arx_update(double u, double y, double* y_pred_out, double model_out[6],
               double critical_out[2]) {
    if (!std::isfinite(u) || !std::isfinite(y)) return 1;
    std::lock_guard store(arx.store_lock);
    const Step_settings settings = read_settings();
    if (arx.sd_patterns == 0 || !settings.enabled) return 1;

    Step_result result{};
    arx.targets[arx.row] = y;
    result.learnt = arx.filled >= ARX_MIN_LEARN_ROWS;
    if (result.learnt) result.learning = learn(settings, arx.learn_error);
    filter_model(settings.filter, result.model);
    const int completed = advance_ring(u, y);
    result.y_pred = predict(result.model, completed);
    arx.filled = std::min(arx.filled + 1, arx.sd_patterns);
    arx.trained = arx.filled >= std::max(ARX_MIN_LEARN_ROWS, arx.sd_patterns);
    analyse(result, settings.Ts);
    publish(result);

    if (y_pred_out) *y_pred_out = result.y_pred;
    if (model_out) std::copy(result.model, result.model + 6, model_out);
    if (critical_out) {
        // The published values: a non-finite result left the previous ones in place.
        critical_out[0] = arx.Kkrit;
        critical_out[1] = arx.Tkrit;
    }
    return 0;
}

// ---- critical gain and tuning ----

int arx_find_critical(const double model[6], double critical_out[2], Complex poles_out[3]) {
    if (!model) return 1;
    double Ts;
    {
        std::lock_guard results(arx.shared_lock);
        Ts = arx.Ts;
    }
    return find_critical(model, Ts, critical_out, poles_out, nullptr);
}

void arx_get_crit_poles(Complex out[3]) {
    if (!out) return;
    std::lock_guard results(arx.shared_lock);
    std::copy(arx.crit_poles, arx.crit_poles + 3, out);
}

void arx_set_zn(double zn_k, double zn_Ti, double zn_Td) {
    std::lock_guard results(arx.shared_lock);
    if (std::isfinite(zn_k)) arx.zn_k = zn_k;
    if (std::isfinite(zn_Ti)) arx.zn_Ti = zn_Ti;
    if (std::isfinite(zn_Td)) arx.zn_Td = zn_Td;
}

void arx_zn_tune(double* k, double* Ti, double* Td) {
    std::lock_guard results(arx.shared_lock);
    if (k) *k = arx.zn_k * arx.Kkrit;
    if (Ti) *Ti = arx.zn_Ti * arx.Tkrit;
    if (Td) *Td = arx.zn_Td * arx.Tkrit;
}

int arx_tune_state() {
    if (!arx.trained) return ARX_TUNE_UNTRAINED;
    std::lock_guard results(arx.shared_lock);
    if (arx.Kkrit > 0) return ARX_TUNE_READY;
    switch (arx.crit_kind) {
    case CRIT_UNSTABLE_MODEL:
        return ARX_TUNE_UNSTABLE;
    case CRIT_POSITIVE_FEEDBACK:
        return ARX_TUNE_WRONG_DIRECTION;
    default:
        return ARX_TUNE_NO_CROSSING;
    }
}

int arx_optimal_tune(double* k, double* Ti, double* Td, double* Tt) {
    if (!k || !Ti || !Td || !Tt) return 1;
    double model[6], Kkrit, Tkrit;
    {
        std::lock_guard results(arx.shared_lock);
        std::copy(arx.model, arx.model + 6, model);
        Kkrit = arx.Kkrit;
        Tkrit = arx.Tkrit;
    }
    // The search keeps the regulator's period, N, beta and output range; it sets the rest.
    Tuning_result found{};
    if (tuning_optimise(model, Kkrit, Tkrit, reg_get_law(), &found) != 0) return 2;
    *k = found.k;
    *Ti = found.Ti;
    *Td = found.Td;
    *Tt = found.Tt;
    return 0;
}

int arx_adaptive(int flag) {
    std::lock_guard results(arx.shared_lock);
    const int previous = arx.adaptive;
    if (flag >= 0) arx.adaptive = flag;
    return previous;
}

int arx_is_adaptive() {
    return arx_adaptive(-1);
}

// ---- roots, gain, responses ----

void arx_poly_roots(const double coefficients[4], Complex roots[3], int* count) {
    if (!coefficients || !roots || !count) return;
    const double a = coefficients[0], b = coefficients[1], c = coefficients[2], d = coefficients[3];
    if (a != 0) {
        cubic_roots(a, b, c, d, roots);
        *count = 3;
    } else if (b != 0) {
        quadratic_roots(b, c, d, roots);
        *count = 2;
    } else if (c != 0) {
        roots[0] = {-d / c, 0.0};
        *count = 1;
    } else {
        *count = 0;
    }
}

void arx_model_roots(const double model[6], Complex poles[3], int* pole_count, Complex zeros[3],
                     int* zero_count) {
    if (!model) return;
    const double denominator[4] = {1.0, model[3], model[4], model[5]};
    const double numerator[4] = {0.0, model[0], model[1], model[2]};
    if (poles && pole_count) arx_poly_roots(denominator, poles, pole_count);
    if (zeros && zero_count) arx_poly_roots(numerator, zeros, zero_count);
}

void arx_get_pz(Complex poles[3], int* pole_count, Complex zeros[3], int* zero_count) {
    std::lock_guard results(arx.shared_lock);
    if (poles && pole_count) {
        std::copy(arx.poles, arx.poles + 3, poles);
        *pole_count = arx.pole_count;
    }
    if (zeros && zero_count) {
        std::copy(arx.zeros, arx.zeros + 3, zeros);
        *zero_count = arx.zero_count;
    }
}

double arx_dc_gain_of(const double model[6]) {
    if (!model) return 0.0;
    const double denominator = 1 + model[3] + model[4] + model[5];
    if (denominator == 0.0) return 0.0;
    const double gain = (model[0] + model[1] + model[2]) / denominator;
    return std::isfinite(gain) ? gain : 0.0;
}

double arx_dc_gain() {
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    return arx_dc_gain_of(model);
}

int arx_simulate(const double model[6], const double* input, double* out, int count,
                 unsigned kind) {
    if (!model || !input || !out || kind > 2 || count < 0) return 1;
    double phi[6] = {};
    double previous = 0.0;
    for (int i = 0; i < count; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 6; ++j)
            sum += model[j] * phi[j];
        // Overflow of an unstable response: saturate, and hold where the sum has no sign.
        out[i] = std::isnan(sum) ? previous : std::clamp(sum, -DBL_MAX, DBL_MAX);
        previous = out[i];
        phi[5] = phi[4];
        phi[4] = phi[3];
        phi[3] = phi[2];
        phi[2] = phi[1];
        phi[1] = phi[0];
        phi[0] = kind == 0 ? input[i] : (kind == 1 || i == 0) ? input[0] : 0.0;
        phi[3] = -out[i];
    }
    return 0;
}

// ---- transfer-function text ----

int arx_tf_text_of(const double model[6], double Ts, char* text, int form) {
    if (!text || !model) return 1;
    Text_sink sink{text, text + ARX_TF_TEXT_SIZE - 1, false};
    *text = '\0';
    const bool line = form == 1;
    for (const Tf_piece& piece : line ? TF_LINE : TF_RATIONAL) {
        sink_put(sink, piece.text, std::strlen(piece.text));
        if (piece.value == TF_TS)
            sink_fixed(sink, Ts, 3, false);
        else if (piece.value >= 0)
            sink_fixed(sink, model[piece.value], 5, !line);
    }
    return sink.cut ? 2 : 0;
}

int arx_tf_text(char* text, int form) {
    double model[6];
    double Ts;
    {
        std::lock_guard results(arx.shared_lock);
        std::copy(arx.model, arx.model + 6, model);
        Ts = arx.Ts;
    }
    return arx_tf_text_of(model, Ts, text, form);
}
