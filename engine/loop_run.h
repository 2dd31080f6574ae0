// The whole loop without a window: the engine on the "Vantor motor simulator" device in virtual
// time, from a fresh chain, run for a number of control steps and closed. For the closed-loop
// tests and the loop benchmarks, which compare runs that start alike.
//
// Threads: loop_run runs on the calling (main) thread; the hooks run on the engine's
// notification threads and must not block.
#pragma once

#include <cstdint>

#include "engine/engine.h"

// Long enough for the longest run a test or benchmark asks for on a slow, sanitised build;
// short enough that a loop that stopped delivering ends the run.
constexpr int64_t LOOP_RUN_BOUND_MS = 10 * 60 * 1000;

// Runs at least `steps` control steps (the loop goes on until the engine is closed;
// engine_steps() counts every step that ran, fewer when the bound passed first) and returns
// the open's result.
Engine_open loop_run(Engine_config config, int64_t steps, Engine_hooks hooks = {},
                     int64_t time_bound_ms = LOOP_RUN_BOUND_MS);
