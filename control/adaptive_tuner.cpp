#include "control/adaptive_tuner.h"

#include "audio/atomic_wait.h"
#include "control/retune_log.h"
#include "control/tuning.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// IDLE -> ASKED (input thread, request written) -> FOUND (search done, result written) ->
// IDLE (input thread, result taken). QUIT ends the worker.
enum Slot_state : int { IDLE, ASKED, FOUND, QUIT };

// The recent drive and speed, oldest first, as the search judges them.
struct Window {
    double u[TUNER_WINDOW_MAX];
    double y[TUNER_WINDOW_MAX];
    int n;
};

struct Request {
    double model[6];
    double Kkrit, Tkrit;
    Pid_law law;
    int mode;
    double rule_k, rule_Ti, rule_Td;
    bool has_in_force; // a model whose constants are in force
    double in_force[6];
    double in_force_Kkrit, in_force_Tkrit; // its critical point
    bool law_is_handed; // the law's constants are the ones the tuner last handed over
    bool full_due;      // this search is a full one whatever moved
    Window window;
};

struct Result {
    int outcome; // Retune_outcome
    Retune_constants constants;
    double figure_new, figure_old;
    int search; // Retune_search
};

// The ring the input thread fills, period by period.
struct Recent {
    double u[TUNER_WINDOW_MAX];
    double y[TUNER_WINDOW_MAX];
    int next;  // where the next period goes
    int count; // periods held, up to TUNER_WINDOW_MAX
    long periods; // since the start, for the log's times
};

struct Tuner {
    std::atomic<int> state{IDLE};
    Request request{};
    Result result{}; // written before FOUND
    // input thread only:
    Recent recent{};
    int periods_since = 0;
    bool has_in_force = false;
    double in_force[6] = {};
    double in_force_Kkrit = 0.0, in_force_Tkrit = 0.0;
    Retune_constants handed{}; // the constants last handed over
    long searches = 0;         // asked for since the start
    double offered[6] = {}; // the model of the request in flight
    double offered_Kkrit = 0.0, offered_Tkrit = 0.0;
    int last_refusal = -1;  // the outcome of the last logged refusal since a retune
    double T = 0.0;
    // main thread only:
    bool started = false;
    bool inline_search = false;
    std::thread worker;
};

Tuner tuner;

// ---- the guard (worker thread, or inline) ----

// RMS error of the model run on the measured drive alone, from the first three measured speeds
// on: how well it predicts the response, not one period ahead but over the whole window.
double simulation_error(const double m[6], const Window& w) {
    if (w.n <= 3) return 0.0;
    double ys[TUNER_WINDOW_MAX];
    std::copy(w.y, w.y + 3, ys);
    double sum = 0.0;
    for (int k = 3; k < w.n; ++k) {
        const double p = m[0] * w.u[k - 1] + m[1] * w.u[k - 2] + m[2] * w.u[k - 3] -
                         m[3] * ys[k - 1] - m[4] * ys[k - 2] - m[5] * ys[k - 3];
        ys[k] = std::isfinite(p) ? std::clamp(p, -1e6, 1e6) : 1e6;
        sum += (w.y[k] - ys[k]) * (w.y[k] - ys[k]);
    }
    return std::sqrt(sum / (w.n - 3));
}

// The critical point of the model offered lies within TUNER_NEAR_MOVE of the one whose
// constants are in force, nobody has changed those since, and no full search is due: the
// search may start from them.
bool barely_moved(const Request& r) {
    const auto near = [](double now, double before) {
        return std::fabs(now / before - 1.0) <= TUNER_NEAR_MOVE;
    };
    return !r.full_due && r.has_in_force && r.law_is_handed && near(r.Kkrit, r.in_force_Kkrit) &&
           near(r.Tkrit, r.in_force_Tkrit);
}

// The candidate constants and where they came from; false when the search finds none.
bool candidate(const Request& r, Pid_law* law, int* search) {
    *law = r.law;
    *search = RETUNE_BY_RULE;
    if (r.mode == TUNER_RULE) {
        law->k = r.rule_k;
        law->Ti = r.rule_Ti;
        law->Td = r.rule_Td;
        return std::isfinite(r.rule_k) && std::isfinite(r.rule_Ti) && std::isfinite(r.rule_Td);
    }
    Tuning_result found{};
    const bool near = barely_moved(r) &&
                      tuning_optimise_near(r.model, r.Kkrit, r.Tkrit, r.law, &found) == 0;
    *search = near ? RETUNE_SHORT_SEARCH : RETUNE_FULL_SEARCH;
    if (!near && tuning_optimise(r.model, r.Kkrit, r.Tkrit, r.law, &found) != 0) return false;
    law->k = found.k;
    law->Ti = found.Ti;
    law->Td = found.Td;
    law->Tt = found.Tt;
    return true;
}

struct Figures {
    double overshoot, sensitivity;
};

Figures figures_on(const double model[6], const Pid_law& law, int n) {
    return {tuning_quality(model, law, TUNING_STEP, n).overshoot,
            tuning_max_sensitivity(model, law)};
}

// Within the bounds, or no worse than the constants in force where those already break them
// (a rule that cannot meet a bound may still replace constants that meet it less).
bool keeps_bounds(const double model[6], const Pid_law& next, const Pid_law& now, int n,
                  Figures* seen) {
    *seen = figures_on(model, next, n);
    const Figures before = figures_on(model, now, n);
    const double overshoot = std::max(TUNING_MAX_OVERSHOOT, before.overshoot);
    const double sensitivity = std::max(TUNING_MAX_SENSITIVITY, before.sensitivity);
    return seen->overshoot <= overshoot && seen->sensitivity <= sensitivity;
}

// The constants keep the bounds on the new model and on the one in force: the window says which
// model predicts better, not that the other is wrong, and a model learnt on one stretch can be
// far off on the next.
Result judge(const Request& r) {
    Pid_law law{};
    int search = RETUNE_BY_RULE;
    if (!candidate(r, &law, &search)) return {RETUNE_REFUSED_NOT_FOUND, {}, 0.0, 0.0, search};
    const Retune_constants c{law.k, law.Ti, law.Td, law.Tt};
    const int n = tuning_horizon(r.Tkrit, law.T);
    Figures seen{};
    if (!keeps_bounds(r.model, law, r.law, n, &seen) ||
        (r.has_in_force && !keeps_bounds(r.in_force, law, r.law, n, &seen)))
        return {RETUNE_REFUSED_BOUNDS, c, seen.overshoot, seen.sensitivity, search};
    const double error_new = simulation_error(r.model, r.window);
    const double error_old = r.has_in_force ? simulation_error(r.in_force, r.window) : error_new;
    if (!(error_new <= error_old))
        return {RETUNE_REFUSED_PREDICTION, c, error_new, error_old, search};
    return {RETUNE_APPLIED, c, error_new, error_old, search};
}

void search() {
    tuner.result = judge(tuner.request);
}

void work() {
    for (;;) {
        wait_for_change(tuner.state, int(IDLE));
        const int seen = tuner.state.load();
        if (seen == QUIT) return;
        if (seen != ASKED) {
            wait_for_change(tuner.state, seen); // a result waits to be taken
            continue;
        }
        search();
        tuner.state.store(FOUND);
        tuner.state.notify_all();
    }
}

// ---- the input side ----

bool differs(double now, double next) {
    if (now == 0.0) return next != 0.0;
    return std::fabs(next / now - 1.0) > TUNER_MARGIN;
}

bool differs(const Pid_law& now, const Retune_constants& next) {
    return differs(now.k, next.k) || differs(now.Ti, next.Ti) || differs(now.Td, next.Td) ||
           differs(now.Tt, next.Tt);
}

int window_periods(double T) {
    return std::clamp(int(std::lround(TUNER_WINDOW / T)), 4, TUNER_WINDOW_MAX);
}

// The last n periods into w, oldest first; false when fewer have been seen.
bool copy_window(int n, Window& w) {
    const Recent& r = tuner.recent;
    if (r.count < n) return false;
    for (int i = 0; i < n; ++i) {
        const int at = (r.next - n + i + TUNER_WINDOW_MAX) % TUNER_WINDOW_MAX;
        w.u[i] = r.u[at];
        w.y[i] = r.y[at];
    }
    w.n = n;
    return true;
}

bool carries_information(const Window& w) {
    double mean = 0.0;
    for (int i = 0; i < w.n; ++i)
        mean += w.u[i] / w.n;
    double square = 0.0;
    for (int i = 0; i < w.n; ++i)
        square += (w.u[i] - mean) * (w.u[i] - mean) / w.n;
    return std::sqrt(square) >= TUNER_MIN_EXCITATION;
}

void fill_request(const Tuner_offer& o) {
    Request& r = tuner.request;
    std::copy(o.model, o.model + 6, r.model);
    std::copy(o.model, o.model + 6, tuner.offered);
    r.Kkrit = o.Kkrit;
    r.Tkrit = o.Tkrit;
    r.law = o.law;
    r.mode = o.mode;
    r.rule_k = o.rule_k;
    r.rule_Ti = o.rule_Ti;
    r.rule_Td = o.rule_Td;
    tuner.offered_Kkrit = o.Kkrit;
    tuner.offered_Tkrit = o.Tkrit;
    r.has_in_force = tuner.has_in_force;
    std::copy(tuner.in_force, tuner.in_force + 6, r.in_force);
    r.in_force_Kkrit = tuner.in_force_Kkrit;
    r.in_force_Tkrit = tuner.in_force_Tkrit;
    r.full_due = tuner.searches++ % TUNER_FULL_EVERY == 0;
    const Retune_constants& h = tuner.handed;
    r.law_is_handed = o.law.k == h.k && o.law.Ti == h.Ti && o.law.Td == h.Td && o.law.Tt == h.Tt;
}

Retune_constants constants_of(const Pid_law& law) {
    return {law.k, law.Ti, law.Td, law.Tt};
}

void log_outcome(const Pid_law& in_force, const Result& r) {
    if (r.outcome != RETUNE_APPLIED && r.outcome == tuner.last_refusal) return;
    tuner.last_refusal = r.outcome == RETUNE_APPLIED ? -1 : r.outcome;
    retune_log_add({double(tuner.recent.periods) * tuner.T, r.outcome, constants_of(in_force),
                    r.constants, r.figure_new, r.figure_old, r.search});
}

} // namespace

void tuner_start(bool inline_search) {
    tuner_stop();
    tuner.state.store(IDLE);
    tuner.recent.next = 0;
    tuner.recent.count = 0;
    tuner.recent.periods = 0;
    tuner.periods_since = 0;
    tuner.has_in_force = false;
    tuner.last_refusal = -1;
    tuner.searches = 0;
    tuner.inline_search = inline_search;
    tuner.started = true;
    if (!inline_search) tuner.worker = std::thread(work);
}

void tuner_stop() {
    if (!tuner.started) return;
    tuner.started = false;
    if (!tuner.worker.joinable()) return;
    // A search in flight finishes and marks FOUND first; QUIT follows it.
    for (int seen = tuner.state.load(); seen != QUIT; seen = tuner.state.load()) {
        if (seen == ASKED) {
            wait_for_change(tuner.state, seen);
            continue;
        }
        if (tuner.state.compare_exchange_weak(seen, QUIT)) break;
    }
    tuner.state.notify_all();
    tuner.worker.join();
}

void tuner_observe(double u, double y) {
    Recent& r = tuner.recent;
    r.u[r.next] = u;
    r.y[r.next] = y;
    r.next = (r.next + 1) % TUNER_WINDOW_MAX;
    r.count = std::min(r.count + 1, TUNER_WINDOW_MAX);
    ++r.periods;
}

void tuner_gap() {
    tuner.recent.count = 0;
    ++tuner.recent.periods;
}

void tuner_offer(const Tuner_offer& offer) {
    if (!tuner.started || offer.model == nullptr) return;
    tuner.T = offer.law.T;
    const int interval = std::max(1, int(std::lround(TUNER_INTERVAL / offer.law.T)));
    if (tuner.periods_since > 0 && tuner.periods_since < interval) {
        ++tuner.periods_since;
        return;
    }
    if (tuner.state.load() != IDLE) return; // the last search is running or not yet taken
    if (tuner.has_in_force && !offer.settled) return;
    Window& window = tuner.request.window;
    if (!copy_window(window_periods(offer.law.T), window) || !carries_information(window))
        return; // asked again next period: the search follows the information at once
    fill_request(offer);
    tuner.periods_since = 1;
    if (tuner.inline_search) {
        search();
        tuner.state.store(FOUND);
        return;
    }
    tuner.state.store(ASKED);
    tuner.state.notify_all();
}

bool tuner_take(const Pid_law& in_force, Pid_law* out) {
    if (!tuner.started || out == nullptr || tuner.state.load() != FOUND) return false;
    const Result r = tuner.result;
    tuner.state.store(IDLE);
    tuner.state.notify_all();
    if (r.outcome == RETUNE_APPLIED && !differs(in_force, r.constants)) return false;
    log_outcome(in_force, r);
    if (r.outcome != RETUNE_APPLIED) return false;
    tuner.has_in_force = true;
    std::copy(tuner.offered, tuner.offered + 6, tuner.in_force);
    tuner.in_force_Kkrit = tuner.offered_Kkrit;
    tuner.in_force_Tkrit = tuner.offered_Tkrit;
    tuner.handed = r.constants;
    *out = in_force;
    out->k = r.constants.k;
    out->Ti = r.constants.Ti;
    out->Td = r.constants.Td;
    out->Tt = r.constants.Tt;
    return true;
}
