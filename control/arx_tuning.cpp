/*
 * Turns the learnt model into regulator constants, either by scaling its critical gain and period
 * with three stored coefficients or by running the optimiser on a snapshot. It also says whether
 * the model can be tuned from and holds the adaptive flag; only the coefficients and that flag are
 * kept here, as atomics.
 */
#include "control/arx_tuning.h"

#include "control/signal_watch.h"
#include "control/sys_model.h"
#include "control/tuning.h"

#include <atomic>
#include <cmath>

namespace {

struct Arx_tuning {
    std::atomic<double> zn_k, zn_Ti, zn_Td;
    std::atomic<int> adaptive;
};

// Zeroed at start, so adaptive tuning is off until a flag is stored.
Arx_tuning tuning;

void store_finite(std::atomic<double>& to, double value) {
    if (std::isfinite(value)) to.store(value);
}

} // namespace

void arx_set_zn(double zn_k, double zn_Ti, double zn_Td) {
    store_finite(tuning.zn_k, zn_k);
    store_finite(tuning.zn_Ti, zn_Ti);
    store_finite(tuning.zn_Td, zn_Td);
}

void arx_zn_tune(double* k, double* Ti, double* Td) {
    double critical[2];
    arx_get_model(nullptr, nullptr, critical, nullptr, nullptr);
    if (k) *k = tuning.zn_k.load() * critical[0];
    if (Ti) *Ti = tuning.zn_Ti.load() * critical[1];
    if (Td) *Td = tuning.zn_Td.load() * critical[1];
}

int arx_tune_state() {
    Arx_snapshot model;
    arx_get_snapshot(&model);
    return arx_tune_state_of(model);
}

int arx_tune_state_of(const Arx_snapshot& model) {
    // The order sets which reason is reported: a lost signal wins even over a model with a usable
    // critical point, and kind is consulted only when Kkrit is not positive.
    if (!signal_watch_readable()) return ARX_TUNE_NO_SIGNAL;
    if (!model.trained) return ARX_TUNE_UNTRAINED;
    if (model.Kkrit > 0) return ARX_TUNE_READY;
    switch (model.kind) {
    case CRIT_UNSTABLE_MODEL:
        return ARX_TUNE_UNSTABLE;
    case CRIT_POSITIVE_FEEDBACK:
        return ARX_TUNE_WRONG_DIRECTION;
    default:
        return ARX_TUNE_NO_CROSSING;
    }
}

int arx_optimal_tune(const Pid_law& law, double* k, double* Ti, double* Td, double* Tt) {
    if (!k || !Ti || !Td || !Tt) return 1;
    Arx_snapshot model;
    arx_get_snapshot(&model);
    Tuning_result found{};
    // Any failure of the search returns before the first write, so the caller's constants stay as
    // they were.
    if (tuning_optimise(model.model, model.Kkrit, model.Tkrit, law, &found) != 0) return 2;
    *k = found.k;
    *Ti = found.Ti;
    *Td = found.Td;
    *Tt = found.Tt;
    return 0;
}

int arx_adaptive(int flag) {
    // The exchange stores and returns the old flag in one atomic step. Any non-negative value is
    // stored as given, without a check against Arx_adaptive_mode.
    return flag >= 0 ? tuning.adaptive.exchange(flag) : tuning.adaptive.load();
}

int arx_is_adaptive() {
    return arx_adaptive(-1);
}
