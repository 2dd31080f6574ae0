// The whole loop without a window: the engine on the "Vantor motor simulator" device in virtual
// time, from a fresh chain, run for a number of control steps and closed. Used by the
// closed-loop tests and the loop benchmarks.
//
// Threads: loop_run runs on the calling (main) thread; the hooks run on the engine's
// notification threads and must not block.
#pragma once

#include <cstdint>

#include "audio/sim_device.h"
#include "control/arx_tuning.h"
#include "control/encoder.h"
#include "control/regulator.h"
#include "control/sys_model.h"
#include "engine/control_cycle.h"
#include "engine/engine.h"
#include "engine/recording.h"
#include "plot/graph.h"

// Runs at least `steps` control steps (the loop goes on until the engine is closed;
// engine_steps() counts every step that ran) and returns io_open's result.
inline int loop_run(Engine_config config, int64_t steps, Engine_hooks hooks = {}) {
    engine_init();
    config.virtual_time = true;
    config.hooks = hooks;
    return engine_run(config, steps);
}
