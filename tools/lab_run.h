// One experiment run through the engine for the lab command: the devices chosen by name, the
// run (the simulator in virtual time, a sound card in real time with a progress line on a
// terminal), stopped early by a request (a signal) or a lost device, what each control period
// saw (with the load in force), where each program event acted, and what rec.csv lacks.
//
// Threads: the main thread; `stop` may be set from a signal handler.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/step_figures.h"
#include "tools/experiment.h"

// The devices' news from `time` s of the run on.
struct Timed_news {
    double time;
    Io_news news;
};

struct Lab_result {
    Engine_open open_result = ENGINE_OPENED;
    bool interrupted = false; // stopped by request before the end
    bool lost = false;        // a device was lost
    std::string lost_device;
    std::string stopped_by;             // the signal that interrupted it, by name
    std::string recording_fault;        // what rec.csv lacks (a full disk); empty when whole
    std::vector<Period_record> periods; // one per control step that ran
    std::vector<int> event_periods;     // per program event, the period it acted from; -1 never
    std::vector<Timed_news> device_news; // each change of the devices' news (a sound card's)
};

// The device list's entries: input (kind 0) or output (1), as the experiment file names them
// (a name that several host APIs list as "host: name").
std::vector<std::string> lab_device_names(int kind);
// Sets the config's device indices from the experiment's device texts; false with `error`
// naming the device and the entries it could have meant.
bool lab_choose_devices(Experiment& e, std::string* error);
// Runs the experiment with rec.csv going to `dir`.
Lab_result lab_run(Experiment& e, const std::string& dir, const std::atomic<bool>& stop);
