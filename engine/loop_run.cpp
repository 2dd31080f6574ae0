/*
 * Resets the chain, then overrides the configuration's pacing and hooks before the run.
 */
#include "engine/loop_run.h"

Engine_open loop_run(Engine_config config, int64_t steps, Engine_hooks hooks,
                     int64_t time_bound_ms) {
    engine_init();
    config.virtual_time = true;
    config.hooks = hooks;
    return engine_run(config, steps, time_bound_ms);
}
