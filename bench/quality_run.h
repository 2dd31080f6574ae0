// One run of the control-quality sequence on the motor simulator, in virtual time through the
// whole loop, with one way of tuning, and the figures measured on it.
//
// The sequence: 60 s pulser 15 <-> 35 rev/s (1 s each; the model learns), 5 s at w = 0, steps
// 0 -> 10 -> 25 -> 40 -> 25 -> 10 -> 0 of 10 s each, then 10 s at w = 25 and 10 s more with a
// load of 30 % of the stall torque. Tuning that acts once acts at the end of the pulser.
//
// The simulator's noise generator has a fixed seed, so a lead-in of a few periods at rest
// before the pulser makes a run meet another stretch of the noise.
//
// Threads: the main thread; the runs' hooks run on the engine's threads while it waits.
#pragma once

#include <vector>

#include "control/tuning.h"
#include "engine/step_figures.h"
#include "sim/motor_sim.h"

// A motor of the benchmark: the simulator's parameters, the control period and Bidirect.
struct Motor_case {
    const char* name;
    Motor_params params;
    int period_ms;
    int bidirect;
};

struct Plan {
    double T; // control period, s
    std::vector<double> w;
    std::vector<double> load;
    int tune_at;     // the last period of the pulser: tuning that acts once acts after it
    int rest_from;   // first period of the rest at w = 0 after the pulser
    int stairs_from; // first period of the first stair
    int stair_len;
    int load_from;
    int end;
};

constexpr double QUALITY_STAIRS[] = {10, 25, 40, 25, 10, 0};
constexpr int QUALITY_STAIR_COUNT = 6;
constexpr double QUALITY_LOAD_W = 25.0;
constexpr double QUALITY_LOAD_SHARE = 0.30; // of the stall torque

// The sequence for a motor (its period and stall torque), after lead_in periods at rest.
Plan make_plan(const Motor_case& motor, int lead_in);

struct Pid {
    double k, Ti, Td, Tt;
};
constexpr Pid DESIGNED{0.022, 0.6, 0.025, 0.1};

enum class Kind { DEFAULTS, RULE, ADAPTIVE_RULE, ADAPTIVE_OPTIMAL, OPTIMAL, FIXED };

struct Strategy {
    Kind kind;
    const char* name;
    Tuning_rule rule; // RULE and ADAPTIVE_RULE: one of the window's rule presets
    Pid pid;          // FIXED
};

// What one run saw, period by period, and what its tuning did.
struct Run {
    const Plan* plan;
    Strategy strategy;
    std::vector<Period_record> periods; // y: the plant's true speed after each step
    std::vector<double> turns;          // the rotor's revolutions after each step
    bool tuned;                         // the tuning that acts once was applied
    char note[96];                      // why not, when it was not
    double critical[2];                 // the model's (Kkrit, Tkrit) at the end of the pulser
    double predicted_overshoot;         // OPTIMAL: the model's promise for a step from rest, %
};

// Runs the plan on the motor with the strategy (the simulator's parameters set for the run).
Run run_strategy(const Motor_case& motor, const Plan& plan, const Strategy& strategy);

struct Quality {
    double iae;           // true speed over the six stairs, rev
    double overshoot;     // worst stair, % of its size
    double settle;        // worst stair, s to stay within 5 % of the size; < 0: never
    int saturated;        // periods at an output limit while w > 0 on the stairs
    double held;          // s at an output limit from the start of a stair whose set-point
                          // fell, the longest (a wound-up integral holding the drive)
    int oscillating;      // stairs whose last 5 s swing more than 2 rev/s
    double dip;           // rev/s below the set-point after the load step
    double recovery;      // s to stay within 1 rev/s after the load step; < 0: never
    int restarts;         // at w = 0: the true speed rising above 1 rev/s after falling below 0.5
    double stop_drift;    // revolutions turned over the last 5 s of the last stair (w = 0)
    double stop_speed;    // true speed at the end of the last stair, rev/s
    double k, Ti, Td, Tt; // in force at the end
};

Quality measure(const Run& run);

constexpr double QUALITY_MAX_OVERSHOOT = 10.0; // %
bool feasible(const Quality& q);
