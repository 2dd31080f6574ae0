#include "control/regulator.h"

#include "control/latched_record.h"

#include <cmath>

namespace {

using pid_law_terms::clamp_integral;
using pid_law_terms::over_time;

Reg_state state;
Latched_record<Pid_law> law_record;

double manual_step(double y) {
    const double held = state.hold.load();
    const Pid_memory memory = pid_law_held(reg_get_law(), state.w.load(), y, held);
    state.limit.store(0);
    state.I.store(memory.I);
    state.D.store(memory.D);
    return held;
}

double automatic_step(double y) {
    Pid_memory memory{state.I.load(), state.D.load()};
    int limited = 0;
    const double u = pid_law_step(reg_get_law(), state.w.load(), y, memory, &limited);
    state.limit.store(limited);
    state.I.store(memory.I);
    state.D.store(memory.D);
    return u;
}

} // namespace

void reg_init(int period_ms) {
    state.manual.store(0);
    state.w.store(0.0);
    state.I.store(0.0);
    state.D.store(0.0);
    state.u.store(0.0);
    state.hold.store(0.0);
    law_record.publish(Pid_law{period_ms * 0.001, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, false});
}

void reg_set_w(double w) {
    state.w.store(w);
}

void reg_get_w(double* out) {
    if (out != nullptr) *out = state.w.load();
}

void reg_set_manual(int on, double duty) {
    // The duty first: a step that sees the mode on also sees its duty.
    if (on != 0) state.hold.store(duty);
    state.manual.store(on);
}

int reg_is_manual() {
    return state.manual.load();
}

int reg_get_limit() {
    return state.limit.load();
}

void reg_get_period(double* out) {
    if (out != nullptr) *out = reg_get_law().T;
}

void reg_set_pid(double k, double Ti, double Td) {
    law_record.edit([&](Pid_law& law) {
        law.k = k;
        law.Ti = Ti;
        law.Td = Td;
    });
}

void reg_set_gains(double k, double Ti, double Td, double Tt) {
    law_record.edit([&](Pid_law& law) {
        law.k = k;
        law.Ti = Ti;
        law.Td = Td;
        law.Tt = Tt;
    });
}

void reg_set_params(double k, double Ti, double Td, double N, double beta, double Tt) {
    law_record.edit([&](Pid_law& law) {
        law.k = k;
        law.Ti = Ti;
        law.Td = Td;
        law.N = N;
        law.beta = beta;
        law.Tt = Tt;
    });
}

void reg_set_bidirect(int flag) {
    law_record.edit([flag](Pid_law& law) { law.bidirect = flag != 0; });
}

int reg_is_bidirect() {
    return reg_get_law().bidirect ? 1 : 0;
}

void reg_step(double y, double* u_out) {
    const double u = state.manual.load() != 0 ? manual_step(y) : automatic_step(y);
    state.u.store(u);
    if (u_out != nullptr) *u_out = u;
}

void reg_retune(double y, double k, double Ti, double Td, double Tt) {
    for (double v : {y, k, Ti, Td, Tt})
        if (!std::isfinite(v)) return;
    // Inside the edit, so the memory follows exactly the constants it replaces.
    law_record.edit([&](Pid_law& law) {
        // P: k ep with ep = beta w - y; the integral keeps k ep + I unchanged.
        const double ep = law.beta * state.w.load() - y;
        state.I.store(clamp_integral(state.I.load() + (law.k - k) * ep));
        // D: the filter's memory follows the gain k Td of the term it filters; without a
        // derivative before, it starts settled at k Td ep / T, so the new term starts at 0.
        const double old_gain = law.k * law.Td;
        state.D.store(old_gain != 0.0 ? state.D.load() * (k * Td) / old_gain
                                      : over_time(k * Td * ep, law.T));
        law.k = k;
        law.Ti = Ti;
        law.Td = Td;
        law.Tt = Tt;
    });
}

Pid_law reg_get_law() {
    return law_record.read();
}

const Reg_state* reg_get_state() {
    return &state;
}
