// The simulator backend: one duplex device whose input and output share a Motor_sim plant and
// a timeline thread that moves the samples. The timeline plays the sample-moving side of the
// device layer for both directions (see wave_backend.h); it holds state_lock while it moves
// samples, and the controlling thread takes that lock to attach, detach or reset a side.
//
// On the wall clock the timeline moves the frames that the clock asks for, but a side that
// runs and has no buffer while the program is still handling one it gave back (wave_dev_owed)
// makes it wait for the program. On a busy computer the timeline's own thread wakes late and
// catches up in a burst, faster than the program can hand buffers back, and the program's
// threads are late too: moving the due frames at once recorded into no buffer and played
// silence (the decoder saw a jump in the tracks, the motor a gap in the drive). Waiting, a late
// buffer holds the same samples as an early one, and the time spent waiting shows as the
// timeline being behind the clock. A side whose buffers were all handled and not handed back
// (the engine is stopping) drops what it records and plays silence, as a card would, so the
// other side's queued buffers still complete.
#include "audio/atomic_wait.h"
#include "audio/sim_device.h"
#include "audio/wave_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

using Sim_clock = std::chrono::steady_clock;

enum { SIM_CHUNK_FRAMES = 4096 }; // most frames moved under one hold of state_lock

struct Sim_device {
    // settings for the next open
    std::atomic<int> virtual_time;
    bool params_set;
    Motor_params params;
    Sim_tap tap;
    void* tap_user;
    // acting at once
    std::atomic<double> load;
    std::atomic<int> stalled;
    std::atomic<int> skipping;
    std::mutex hang_lock;
    std::condition_variable unhung;
    bool hung;
    // published by the timeline
    std::atomic<double> speed;
    std::atomic<double> revolutions;
    std::atomic<uint64_t> dry_frames;
    std::atomic<int64_t> position;
    std::atomic<int64_t> wall_start; // Sim_clock ticks at which position 0 was due; wall clock

    std::mutex state_lock;
    std::atomic<int> requests; // controlling threads waiting for state_lock
    std::mutex kick_lock;
    std::condition_variable kicked;
    uint32_t kicks;
    std::thread timeline;

    // under state_lock
    bool quit;
    bool lockstep; // virtual time, fixed for one run
    int32_t rate;
    Wave_dev* in;
    Wave_dev* out;
    Motor_sim plant;
    int32_t recorded_run; // frames recorded into the current input buffer
    int32_t skip_left;    // frames the input still lets pass unrecorded
    Sim_tap run_tap;
    void* run_tap_user;
};

static Sim_device sim;

// ---- settings and readings ----

void sim_device_set_virtual_time(int on) {
    sim.virtual_time = on;
}

void sim_device_params(Motor_params* params) {
    if (!params) return;
    if (!sim.params_set) motor_sim_defaults(&sim.params);
    sim.params_set = true;
    *params = sim.params;
}

void sim_device_set_params(const Motor_params* params) {
    if (!params) return;
    sim.params = *params;
    sim.params_set = true;
}

void sim_device_set_load(double torque) {
    sim.load = torque;
}

static void sim_kick() {
    std::lock_guard<std::mutex> hold(sim.kick_lock);
    sim.kicks++;
    sim.kicked.notify_all();
}

void sim_device_set_stalled(int on) {
    sim.stalled = on;
    sim_kick();
}

void sim_device_set_skipping(int on) {
    sim.skipping = on;
}

void sim_device_set_hung(int on) {
    std::lock_guard<std::mutex> hold(sim.hang_lock);
    sim.hung = on != 0;
    sim.unhung.notify_all();
}

static void sim_wait_while_hung() {
    std::unique_lock<std::mutex> hold(sim.hang_lock);
    sim.unhung.wait(hold, [] { return !sim.hung; });
}

double sim_device_speed() {
    return sim.speed.load();
}

double sim_device_revolutions() {
    return sim.revolutions.load();
}

uint64_t sim_device_dry_count() {
    return sim.dry_frames.load();
}

int64_t sim_device_position() {
    return sim.position.load();
}

void sim_device_set_tap(Sim_tap tap, void* user) {
    sim.tap = tap;
    sim.tap_user = user;
}

// ---- the timeline ----

// The controlling thread's way in: the timeline steps aside at its next chunk.
static void sim_lock() {
    sim.requests.fetch_add(1);
    sim.state_lock.lock();
}

static void sim_unlock() {
    sim.state_lock.unlock();
    sim.requests.fetch_sub(1);
    sim.requests.notify_all();
}

static void sim_step_aside(std::unique_lock<std::mutex>& state) {
    if (sim.requests.load() == 0) return;
    state.unlock();
    for (int pending; (pending = sim.requests.load()) > 0;)
        wait_for_change(sim.requests, pending);
    state.lock();
}

static uint32_t sim_kicks() {
    std::lock_guard<std::mutex> hold(sim.kick_lock);
    return sim.kicks;
}

static void sim_wait_kick(uint32_t seen, std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> hold(sim.kick_lock);
    sim.kicked.wait_for(hold, longest, [seen] { return sim.kicks != seen; });
}

// In virtual time a completed buffer holds the timeline until its notification is handled.
static void sim_advance(Wave_dev* dev, int32_t frames) {
    uint32_t before = dev->posted.load(std::memory_order_relaxed);
    wave_dev_advance(dev, frames);
    uint32_t posted = dev->posted.load(std::memory_order_relaxed);
    if (!sim.lockstep || posted == before) return;
    for (uint32_t handled; (handled = dev->handled.load(std::memory_order_acquire)) != posted;)
        wait_for_change(dev->handled, handled);
}

// A filled input buffer starts a stretch as long as it, recorded into nothing, while skipping.
static void sim_count_recorded(int32_t frames, bool filled) {
    sim.recorded_run += frames;
    if (!filled) return;
    if (sim.skipping.load()) sim.skip_left = sim.recorded_run;
    sim.recorded_run = 0;
}

// Moves at most `budget` frames, stopping at the next buffer boundary; false when time cannot
// advance: in virtual time, or on the wall clock while the program owes a running side its
// next buffer.
static bool sim_step(int32_t budget) {
    Wave_dev* in = sim.in;
    Wave_dev* out = sim.out;
    bool recording = in && in->running.load();
    bool playing = out && out->running.load();
    if (sim.lockstep && ((in && !recording) || (out && !playing))) return false;
    // a notice still on its way (the open's) comes before any buffer handed over here
    if (sim.lockstep && ((in && wave_dev_unhandled(in)) || (out && wave_dev_unhandled(out))))
        return false;
    // asked before the spans: a buffer handed back while the program was at it is pending
    const bool in_owed = !sim.lockstep && recording && wave_dev_owed(in);
    const bool out_owed = !sim.lockstep && playing && wave_dev_owed(out);
    uint8_t* recorded = nullptr;
    uint8_t* played = nullptr;
    const int32_t skip = recording ? sim.skip_left : 0;
    int32_t record_span = recording && skip == 0 ? wave_dev_span(in, &recorded) : 0;
    int32_t play_span = playing ? wave_dev_span(out, &played) : 0;
    if (sim.lockstep && record_span == 0 && play_span == 0 && skip == 0) return false;
    if ((in_owed && record_span == 0 && skip == 0) || (out_owed && play_span == 0)) return false;
    int32_t frames = skip > 0 ? std::min(budget, skip) : budget;
    if (record_span > 0) frames = std::min(frames, record_span);
    if (play_span > 0)
        frames = std::min(frames, play_span);
    else
        played = nullptr;
    if (record_span == 0) recorded = nullptr;

    motor_sim_set_load(&sim.plant, sim.load.load());
    motor_sim_run(&sim.plant, played, recorded, frames);
    if (playing && !played && out->started_playing)
        sim.dry_frames.fetch_add(static_cast<uint64_t>(frames));
    int64_t position = sim.position.load(std::memory_order_relaxed);
    if (sim.run_tap) sim.run_tap(position, played, recorded, frames, sim.run_tap_user);
    sim.position.store(position + frames);
    sim.speed = motor_sim_speed(&sim.plant);
    sim.revolutions = motor_sim_revolutions(&sim.plant);

    sim.skip_left -= std::min(skip, frames);
    if (recorded) sim_count_recorded(frames, frames == record_span);
    if (played) sim_advance(out, frames); // the output's refill comes first on a shared boundary
    if (recorded) sim_advance(in, frames);
    return true;
}

static int64_t sim_ticks(Sim_clock::time_point t) {
    return t.time_since_epoch().count();
}

// Frames the wall clock asks for beyond those moved (negative: ahead).
static int64_t sim_due_frames() {
    const Sim_clock::duration since(sim_ticks(Sim_clock::now()) - sim.wall_start.load());
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return us * sim.rate / 1000000 - sim.position.load();
}

// A stalled device keeps no time: the clock starts again where it stopped.
static void sim_restart_clock() {
    const auto done = std::chrono::microseconds(sim.position.load() * 1000000 / sim.rate);
    sim.wall_start = sim_ticks(Sim_clock::now() - done);
}

static void sim_timeline_main() {
    std::unique_lock<std::mutex> state(sim.state_lock);
    while (!sim.quit) {
        sim_step_aside(state);
        uint32_t seen = sim_kicks();
        if (sim.stalled.load()) {
            sim_restart_clock();
        } else {
            const int64_t chunk = SIM_CHUNK_FRAMES;
            const int64_t budget = sim.lockstep ? chunk : std::min(chunk, sim_due_frames());
            if (budget > 0 && sim_step(static_cast<int32_t>(budget))) continue;
        }
        state.unlock();
        sim_wait_kick(seen, std::chrono::milliseconds(sim.lockstep ? 20 : 1));
        state.lock();
    }
}

// ---- backend functions ----

static const char sim_device_name[] = "Vantor motor simulator";

static int sim_num_devs(int) {
    return 1;
}

static int sim_dev_name(int, int, char* name, int size) {
    return wave_copy_text(sim_device_name, name, size);
}

static int sim_host_api(int, int, char* name, int size) {
    return wave_copy_text("Vantor", name, size);
}

static int sim_start_run(int32_t rate) {
    Motor_params params;
    sim_device_params(&params);
    if (motor_sim_init(&sim.plant, &params, rate) != 0) return WAVE_ERR_BADFORMAT;
    sim.rate = rate;
    sim.quit = false;
    sim.lockstep = sim.virtual_time.load() != 0;
    sim.run_tap = sim.tap;
    sim.run_tap_user = sim.tap_user;
    sim.position = 0;
    sim.recorded_run = 0;
    sim.skip_left = 0;
    sim.wall_start = sim_ticks(Sim_clock::now());
    sim.dry_frames = 0;
    sim.speed = 0.0;
    sim.revolutions = 0.0;
    try {
        sim.timeline = std::thread(sim_timeline_main);
    } catch (const std::system_error&) {
        return WAVE_ERR_NOMEM;
    }
    return WAVE_OK;
}

static int sim_open(Wave_dev* dev, int) {
    sim_wait_while_hung();
    int32_t rate = static_cast<int32_t>(dev->format.samples_per_sec);
    Wave_dev** side = dev->kind == WAVE_KIND_IN ? &sim.in : &sim.out;
    sim_lock();
    int result = WAVE_OK;
    if (*side)
        result = WAVE_ERR_BADDEVICE; // one opening per direction
    else if (sim.in || sim.out)
        result = rate == sim.rate ? WAVE_OK : WAVE_ERR_BADFORMAT; // one clock for both
    else
        result = sim_start_run(rate);
    if (result == WAVE_OK) {
        *side = dev;
        dev->lockstep = sim.lockstep;
        dev->impl = &sim;
    }
    sim_unlock();
    return result;
}

static void sim_start(Wave_dev*) {}

static void sim_kick_dev(Wave_dev*) {
    sim_kick();
}

static void sim_reset(Wave_dev* dev) {
    sim_wait_while_hung();
    sim_lock();
    wave_dev_return_all(dev);
    sim_unlock();
    sim_kick();
}

static void sim_close(Wave_dev* dev) {
    sim_wait_while_hung();
    sim_lock();
    if (sim.in == dev) sim.in = nullptr;
    if (sim.out == dev) sim.out = nullptr;
    bool last = !sim.in && !sim.out;
    sim.quit = last;
    sim_unlock();
    if (!last) return;
    sim_kick();
    sim.timeline.join();
}

static int sim_refresh() {
    return WAVE_OK;
}

// The rate and the clock's start are set before the device is attached and stay for the run.
static int32_t sim_behind_ms(const Wave_dev* dev) {
    if (dev->lockstep || sim.rate <= 0) return 0;
    return static_cast<int32_t>(std::max<int64_t>(0, sim_due_frames() * 1000 / sim.rate));
}

// The simulator's time is the frames it has moved: virtual time and waits for the program
// are not the device's.
static int64_t sim_clock_us(const Wave_dev*) {
    return sim.rate > 0 ? sim.position.load() * 1000000 / sim.rate : 0;
}

const Wave_backend sim_backend = {
    sim_num_devs, sim_dev_name, sim_host_api, sim_open,      sim_start,    sim_kick_dev,
    sim_reset,    sim_close,    sim_refresh,  sim_behind_ms, sim_clock_us,
};
