// Lab_warnings: everything a run had to say, each with its time in the experiment: the devices'
// news (waiting, late, off their pace, a busy computer), the encoder signal's condition, periods
// that read no pulse while the motor turned before and after them, and tunings that were refused.
//
// Threads: the main thread, once the run is over.
#pragma once

#include <string>
#include <vector>

#include "tools/lab_run.h"

struct Lab_warning {
    double time; // s from the start
    std::string text;
};

// In time order.
std::vector<Lab_warning> lab_warnings(const Experiment& e, const Lab_result& result);
