/*
 * Plays a timeline of events into the regulator, the simulated motor, the tuning and the
 * recording. Each step turns its number into the run's time, lets a running generator tick, then
 * applies the events that have come due. The program record holds the position reached, so
 * program_start must come before the first step.
 */
#include "engine/program.h"

#include "audio/sim_device.h"
#include "control/arx_tuning.h"
#include "control/regulator.h"
#include "engine/recording.h"

namespace {

void start_generator(Program& p, const Program_event& e, int64_t now_ms) {
    p.generating = true;
    p.gen = Setpoint_generator{};
    p.gen.mode = e.generator;
    p.gen_base = e.base;
    p.gen_pkpk = e.pkpk;
    p.gen_interval = gen_interval_ms(e.generator, e.period_ms);
    p.next_tick_ms = now_ms + p.gen_interval; // as the window's timer: first tick one interval on
    if (e.generator == GEN_RANDOM) gen_random_restart();
    reg_set_manual(0, 0.0);
    reg_set_w(e.base);
}

// The tuning runs inside the push, so it happens only while the log has room. program_start
// reserves a place for each tuning event, which keeps the push from allocating.
void tune(Program& p, const Program_event& e) {
    const Tune_kind kind = e.kind == EVENT_TUNE_RULE ? TUNE_RULE : TUNE_OPTIMAL;
    if (p.tunes.size() < p.tunes.capacity()) p.tunes.push_back({e.time, kind, tune_now(kind)});
}

void apply(Program& p, const Program_event& e, int64_t now_ms) {
    switch (e.kind) {
    case EVENT_SETPOINT:
        p.generating = false;
        reg_set_manual(0, 0.0);
        reg_set_w(e.value);
        break;
    case EVENT_MANUAL:
        p.generating = false;
        reg_set_manual(1, e.value);
        break;
    case EVENT_GENERATOR:
        start_generator(p, e, now_ms);
        break;
    case EVENT_LOAD:
        sim_device_set_load(e.value);
        break;
    case EVENT_TUNE_RULE:
    case EVENT_TUNE_OPTIMAL:
        tune(p, e);
        break;
    case EVENT_ADAPTIVE:
        arx_adaptive(e.mode);
        break;
    case EVENT_RECORD:
        rec_button(e.mode);
        break;
    }
}

void tick_generator(Program& p, int64_t now_ms) {
    // An interval of 0 or less would never move next_tick_ms past now, and the loop below would
    // not end.
    if (!p.generating || p.gen_interval <= 0) return;
    while (now_ms >= p.next_tick_ms) {
        reg_set_w(gen_tick(p.gen, p.gen_base, p.gen_pkpk, p.range));
        // Adding the interval to the due time, not to now, avoids drift. With 70 ms steps and a
        // 100 ms interval from 0, ticks due at 100 and 200 run at 140 and 210.
        p.next_tick_ms += p.gen_interval;
    }
}

} // namespace

void program_start(Program& program) {
    program.next = 0;
    program.generating = false;
    program.tunes.clear();
    int tunings = 0;
    for (const Program_event& e : program.events)
        tunings += e.kind == EVENT_TUNE_RULE || e.kind == EVENT_TUNE_OPTIMAL ? 1 : 0;
    program.tunes.reserve(tunings);
}

void program_step(Program& program, int64_t step, int period_ms) {
    const int64_t now_ms = step * period_ms;
    // Events compare in whole microseconds, so 0.7 s meets the step that starts at 700 ms.
    const int64_t now_us = now_ms * 1000;
    // Ticks come before events, so a set-point event due at the same step has the last word.
    tick_generator(program, now_ms);
    while (program.next < program.events.size()) {
        const Program_event& e = program.events[program.next];
        // At step 10 of 70 ms an event at 0.71 s gives 710000 > 700000 and waits for step 11.
        // Stopping at the first later event relies on the time order.
        if (static_cast<int64_t>(e.time * 1e6 + 0.5) > now_us) break;
        apply(program, e, now_ms);
        ++program.next;
    }
}
