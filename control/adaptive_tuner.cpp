#include "control/adaptive_tuner.h"

#include "audio/atomic_wait.h"
#include "control/tuning.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// IDLE -> ASKED (input thread, request written) -> FOUND (search done, result written) ->
// IDLE (input thread, result taken). QUIT ends the worker.
enum Slot_state : int { IDLE, ASKED, FOUND, QUIT };

struct Request {
    double model[6];
    double Kkrit, Tkrit;
    Pid_law law;
};

struct Tuner {
    std::atomic<int> state{IDLE};
    Request request{};
    bool found = false; // written with the result, before FOUND
    Tuning_result result{};
    int periods_since = 0; // input thread only
    bool started = false;  // main thread only
    bool inline_search = false;
    std::thread worker;
};

Tuner tuner;

void search() {
    const Request& r = tuner.request;
    tuner.found = tuning_optimise(r.model, r.Kkrit, r.Tkrit, r.law, &tuner.result) == 0;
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

bool differs(double now, double next) {
    if (now == 0.0) return next != 0.0;
    return std::fabs(next / now - 1.0) > TUNER_MARGIN;
}

} // namespace

void tuner_start(bool inline_search) {
    tuner_stop();
    tuner.state.store(IDLE);
    tuner.found = false;
    tuner.periods_since = 0;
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

void tuner_offer(const double model[6], double Kkrit, double Tkrit, const Pid_law& law) {
    if (!tuner.started || model == nullptr) return;
    const int interval = std::max(1, int(std::lround(TUNER_INTERVAL / law.T)));
    if (tuner.periods_since > 0 && tuner.periods_since < interval) {
        ++tuner.periods_since;
        return;
    }
    if (tuner.state.load() != IDLE) return; // the last search is running or not yet taken
    std::copy(model, model + 6, tuner.request.model);
    tuner.request.Kkrit = Kkrit;
    tuner.request.Tkrit = Tkrit;
    tuner.request.law = law;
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
    const bool found = tuner.found;
    const Tuning_result r = tuner.result;
    tuner.state.store(IDLE);
    tuner.state.notify_all();
    if (!found) return false;
    if (!differs(in_force.k, r.k) && !differs(in_force.Ti, r.Ti) && !differs(in_force.Td, r.Td) &&
        !differs(in_force.Tt, r.Tt))
        return false;
    *out = in_force;
    out->k = r.k;
    out->Ti = r.Ti;
    out->Td = r.Td;
    out->Tt = r.Tt;
    return true;
}
