#include "control/sys_model.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int ARX_MIN_LEARN_ROWS = 12;
// The model has settled when Kkrit and Tkrit move by less than this share over a window of
// filter periods (at least ARX_MIN_LEARN_ROWS), once the store is full.
constexpr double ARX_SETTLED_SHARE = 0.02;
constexpr double ARX_Y_LIMIT = 1000.0;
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
    double model[6];
    double Kkrit, Tkrit;
    Complex crit_poles[3];
    Crit_kind crit_kind; // why Kkrit is 0, when it is
    // The store holds enough patterns since the last setup or reset for tuning to trust the
    // model; written under store_lock, read by the tuning guard without it.
    std::atomic<bool> trained;
    // How far the store has filled towards trained (patterns learnt, patterns needed); written
    // under store_lock like trained, read by the snapshot without it.
    std::atomic<int> learnt_rows;
    std::atomic<int> rows_needed;
    // The critical point has held still over the last settling window; written under
    // store_lock like trained. The checkpoint is the store lock's too.
    std::atomic<bool> settled;
    double checkpoint[2]; // (Kkrit, Tkrit) at the start of the current window
    int window_periods;   // periods into the current window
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
    arx.learnt_rows = 0;
    arx.rows_needed = patterns > 0 ? std::max(ARX_MIN_LEARN_ROWS, patterns) : 0;
    arx.settled = false;
    arx.window_periods = 0;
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
    arx.learnt_rows = 0;
    arx.settled = false;
    arx.window_periods = 0;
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

bool within_share(double before, double now) {
    return std::fabs(now - before) <= ARX_SETTLED_SHARE * std::fabs(before);
}

// Caller holds store_lock, after publish. At the end of every window: settled when the store
// is full, there is a critical point, and it moved by less than the share over the window.
void follow_settling(int filter) {
    const int window = std::max(filter, ARX_MIN_LEARN_ROWS);
    if (++arx.window_periods < window) return;
    arx.window_periods = 0;
    arx.settled = arx.trained && arx.Kkrit > 0 && within_share(arx.checkpoint[0], arx.Kkrit) &&
                  within_share(arx.checkpoint[1], arx.Tkrit);
    arx.checkpoint[0] = arx.Kkrit;
    arx.checkpoint[1] = arx.Tkrit;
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

} // namespace

// ---- lifecycle and settings ----

void arx_init() {
    free_store();
    std::lock_guard store(arx.store_lock);
    std::lock_guard results(arx.shared_lock);
    arx.sd_cycles = 0;
    arx.sd_error = 0.0;
    arx.sd_filter = 0;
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
    arx.learnt_rows = arx.filled;
    analyse(result, settings.Ts);
    publish(result);
    follow_settling(settings.filter);

    if (y_pred_out) *y_pred_out = result.y_pred;
    if (model_out) std::copy(result.model, result.model + 6, model_out);
    if (critical_out) {
        // The published values: a non-finite result left the previous ones in place.
        critical_out[0] = arx.Kkrit;
        critical_out[1] = arx.Tkrit;
    }
    return 0;
}

// ---- critical gain ----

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

void arx_get_snapshot(Arx_snapshot* out) {
    if (!out) return;
    std::lock_guard results(arx.shared_lock);
    std::copy(arx.model, arx.model + 6, out->model);
    out->Kkrit = arx.Kkrit;
    out->Tkrit = arx.Tkrit;
    out->kind = arx.crit_kind;
    out->trained = arx.trained;
    out->learnt = arx.learnt_rows;
    out->needed = arx.rows_needed;
    out->settled = arx.settled;
    out->Ts = arx.Ts;
}

// ---- roots, gain, text of the shown model ----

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

double arx_dc_gain() {
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    return arx_dc_gain_of(model);
}

// ---- transfer-function text ----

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
