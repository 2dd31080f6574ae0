/*
 * Runs one experiment through the engine and collects what each control step saw.
 * lab_choose_devices has to come first, since it puts the device indices into the config that
 * lab_run copies for the engine. While the engine runs, record_period fills one preallocated
 * record a step on the input thread, and the calling thread stays in wait_for_end, where it
 * gathers the news and draws the progress line. The two share the Recorder's atomics; the plain
 * records are left alone by the waiting thread until the engine is closed.
 */
#include "tools/lab_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/encoder.h"
#include "control/regulator.h"
#include "control/signal_watch.h"
#include "engine/control_cycle.h"
#include "engine/recording.h"
#include "sim/device_choice.h"

namespace {

// Written by the input thread per step; the atomics are what the progress line reads.
struct Recorder {
    // Sized for the whole run before the engine opens and not resized until it has closed, so the
    // input thread writes into it without allocating.
    std::vector<Period_record>* periods;
    const Program* program;
    std::vector<int>* event_periods;
    size_t events_seen = 0;
    double load = 0.0;
    std::atomic<double> w{0.0};
    std::atomic<double> y{0.0};
};

// The program's events applied before this step: where each acted, and the load in force.
void note_events(Recorder& r, int64_t step) {
    // Catches up with the program, so several events applied together get the same period: with
    // events_seen at 2 and next at 4, events 2 and 3 both get this step. A load stays in force
    // until another EVENT_LOAD replaces it.
    for (; r.events_seen < r.program->next; ++r.events_seen) {
        const Program_event& e = r.program->events[r.events_seen];
        (*r.event_periods)[r.events_seen] = static_cast<int>(step);
        if (e.kind == EVENT_LOAD) r.load = e.value;
    }
}

void record_period(int64_t step, const uint8_t*, int32_t, void* user) {
    Recorder& r = *static_cast<Recorder*>(user);
    // There is one record per planned step; a step beyond them is dropped instead of being written
    // past the end.
    if (step >= static_cast<int64_t>(r.periods->size())) return;
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    // Must come before the load is stored, so that a load event seen at this step already shows in
    // this step's record.
    note_events(r, step);
    Period_record& p = (*r.periods)[static_cast<size_t>(step)];
    p.load = r.load;
    reg_get_w(&p.w);
    p.y = enc != nullptr ? enc->speed.load() : 0.0;
    p.u = cycle_recorded_output();
    p.manual = reg_is_manual() != 0;
    p.limited = reg_get_limit() != 0;
    p.signal = signal_watch_news();
    r.w.store(p.w);
    r.y.store(p.y);
}

// Resolves a device text to an index in the engine's list. A negative index means no single match;
// the message then quotes the candidates, or the whole list when nothing matched, so the user can
// pick a name from it.
bool choose(int kind, const std::string& text, int* index, std::string* error) {
    const std::vector<Device_entry> entries = engine_device_entries(kind);
    const Device_choice choice = choose_device(entries, text, "");
    *index = choice.index;
    if (choice.index >= 0) return true;
    *error = std::string(kind == 0 ? "input" : "output") + " device \"" + text + "\": ";
    if (choice.candidates.empty()) *error += "no such device; the list holds";
    else *error += "names several devices:";
    const bool all = choice.candidates.empty();
    const size_t count = all ? entries.size() : choice.candidates.size();
    for (size_t i = 0; i < count; ++i)
        *error += (i == 0 ? " \"" : ", \"") +
                  device_listed_text(entries, all ? i : size_t(choice.candidates[i])) + "\"";
    return false;
}

// What the run has had to say so far: each change of the devices' news and of the signal's.
struct Run_news {
    std::vector<Timed_news>* device;
    int32_t signal_kind = SIGNAL_OK;
    int told = 0; // news that was not "all is well"

    void follow(double time) {
        const Io_news now = engine_news();
        const Io_news last = device->empty() ? Io_news{} : device->back().news;
        // A new figure under the same kind is a change too. While the list is empty the comparison
        // is with a default Io_news, so a run that starts in that state adds no entry.
        if (now.kind != last.kind || now.figure != last.figure) {
            device->push_back({time, now});
            told += now.kind != IO_NEWS_RUNNING;
        }
        const int32_t signal = signal_watch_news().kind;
        // Counts a signal condition once when it sets in, not at each poll. The return to
        // SIGNAL_OK is not counted but is remembered, so the same condition counts again if it
        // comes back.
        if (signal != signal_kind) told += signal != SIGNAL_OK;
        signal_kind = signal;
    }
};

void show_progress(const Recorder& r, int64_t steps, int64_t total, double T, int warnings) {
    std::fprintf(stderr, "\r%8.1f / %.1f s   speed %7.2f rev/s   set-point %7.2f rev/s   warnings %d ",
                 steps * T, total * T, r.y.load(), r.w.load(), warnings);
    std::fflush(stderr);
}

// Waits for the run's end, following the news; true when it reached the end.
bool wait_for_end(const Recorder& r, int64_t total, double T, bool progress,
                  const std::atomic<bool>& stop, Run_news& news) {
    int64_t seen = 0;
    // A lost device or a request to stop is noticed between waits. The result depends on the steps
    // alone, so a stop that arrives after the last step still leaves a complete run.
    while (seen < total && !engine_lost() && !stop.load()) {
        seen = engine_wait_steps(seen, 200);
        news.follow(seen * T);
        if (progress) show_progress(r, seen, total, T, news.told);
    }
    if (progress) std::fputc('\n', stderr);
    return seen >= total;
}

std::string recording_news_text(Rec_news news, int64_t count) {
    switch (news) {
    case REC_NEWS_CANNOT_CREATE: return "cannot be created";
    case REC_NEWS_WRITE_FAILED: return "its last lines could not be written";
    case REC_NEWS_RECOVERED: return std::to_string(count) + " lines could not be written";
    case REC_NEWS_DROPPED: return std::to_string(count) + " lines dropped, the writer fell behind";
    case REC_NEWS_NONE: break;
    }
    return {};
}

// What the recording could not write, asked once the run is over; empty when rec.csv is whole.
std::string recording_fault() {
    std::string fault;
    int64_t count = 0;
    // Asks until nothing is left, since more than one piece of news may be waiting; they are
    // joined with "; ".
    for (Rec_news news = rec_take_news(&count); news != REC_NEWS_NONE;
         news = rec_take_news(&count)) {
        if (!fault.empty()) fault += "; ";
        fault += recording_news_text(news, count);
    }
    return fault;
}

} // namespace

std::vector<std::string> lab_device_names(int kind) {
    return device_listed_texts(engine_device_entries(kind));
}

bool lab_choose_devices(Experiment& e, std::string* error) {
    if (experiment_on_simulator(e)) {
        e.config.in_device = e.config.out_device = ENGINE_SIMULATOR;
        return true;
    }
    // The output is looked up only once the input is found, so the error speaks of one device at a
    // time.
    return choose(0, e.input, &e.config.in_device, error) &&
           choose(1, e.output, &e.config.out_device, error);
}

Lab_result lab_run(Experiment& e, const std::string& dir, const std::atomic<bool>& stop) {
    Lab_result result;
    const double T = e.config.period_ms * 1e-3;
    // A started period counts as a whole one, so 10.5 periods give 11 steps. The 1e-9 absorbs
    // rounding in the division: 100.00000000000001 gives 100, not 101.
    const int64_t total = static_cast<int64_t>(std::ceil(e.duration / T - 1e-9));
    result.periods.assign(static_cast<size_t>(total), Period_record{});
    result.event_periods.assign(e.program.events.size(), -1);
    // The engine is handed pointers to this recorder and to the experiment's program, and the
    // recorder points into `result`, so all three must stay in place until engine_close.
    Recorder recorder{&result.periods, &e.program, &result.event_periods};
    recorder.load = experiment_on_simulator(e) ? e.config.motor.load : 0.0;
    Engine_config config = e.config;
    config.virtual_time = experiment_on_simulator(e);
    config.rec_dir = dir;
    config.program = &e.program;
    config.max_steps = total;
    config.hooks.after = record_period;
    config.hooks.user = &recorder;
    cycle_set_notify(nullptr);
    engine_init();
    result.open_result = engine_open(config);
    if (result.open_result != ENGINE_OPENED) return result;
    const bool progress = !config.virtual_time && isatty(STDERR_FILENO);
    Run_news news{&result.device_news};
    // The wait also ends early when a device is lost; that is reported as `lost`, so it is kept
    // out of `interrupted`.
    result.interrupted = !wait_for_end(recorder, total, T, progress, stop, news) && !engine_lost();
    // The engine closes before the recording does, and the faults are asked for last, so that
    // whatever closing the recording brings up is included.
    engine_close();
    rec_close();
    result.recording_fault = recording_fault();
    result.lost = engine_lost();
    if (result.lost) result.lost_device = engine_lost_device();
    // Drops the records of steps that never ran: a run of 1000 planned steps stopped after 400
    // keeps 400. Events not reached keep their -1.
    result.periods.resize(static_cast<size_t>(std::min<int64_t>(engine_steps(), total)));
    return result;
}
