// An experiment's set-point program: a timeline of events (set-point, manual duty, a
// generator, a load torque on the simulated motor, tunings, adaptive tuning, recording) that
// the engine applies at control-period boundaries of the run's own time, the simulator's
// virtual time or the sound card's. An event at time t acts from the first control step that
// starts at or after t; a running generator ticks at its own interval in the same time.
//
// Threads: the main thread builds the program and reads the tunings' log once the engine is
// closed; while it runs, program_step runs on the input-notification thread (before each
// control step) and nothing else touches the program. program_start reserves the log, so no
// step allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/setpoint_generator.h"
#include "engine/tune_actions.h"

enum Event_kind {
    EVENT_SETPOINT,  // automatic operation at set-point `value`, any generator stopped
    EVENT_MANUAL,    // manual operation at duty `value` (0..1), any generator stopped
    EVENT_GENERATOR, // automatic operation, generator `generator` around `base`
    EVENT_LOAD,      // load torque `value` N m on the simulated motor
    EVENT_TUNE_RULE,
    EVENT_TUNE_OPTIMAL,
    EVENT_ADAPTIVE, // adaptive tuning mode `mode` (Arx_adaptive_mode)
    EVENT_RECORD,   // recording on (mode 1) or off (0)
};

struct Program_event {
    double time; // s from the start
    Event_kind kind;
    double value = 0.0;
    int mode = 0;
    Gen_mode generator = GEN_PULSER;
    int base = 0, pkpk = 0, period_ms = 0;
    int line = 0; // in the experiment file, for reports
};

// What one tuning event did.
struct Tune_record {
    double time;
    Tune_kind kind;
    Tune_outcome outcome;
};

struct Program {
    std::vector<Program_event> events; // in time order
    int range = 50;                    // the generator's set-point ceiling, rev/s

    // run state: program_start sets it, program_step moves it
    size_t next = 0;
    bool generating = false;
    Setpoint_generator gen;
    int gen_base = 0, gen_pkpk = 0, gen_interval = 0;
    int64_t next_tick_ms = 0;
    std::vector<Tune_record> tunes;
};

void program_start(Program& program);
// Before control step `step` (0 first) of period `period_ms`.
void program_step(Program& program, int64_t step, int period_ms);
