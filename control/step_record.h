// Step_record: the motor's last set-point step as measured: the speed of every control period
// from the last change of the set-point w on, kept to compare what the motor did with what the
// model predicted for the same step (the step-response window's "Closed loop" view).
//
// A record is owned by its caller and fed by one thread (the main window's display refresh,
// once a control period). Qt-free.
#pragma once

#include <vector>

// A change of w smaller than this (rev/s) is no step (a set-point nudged by a key).
constexpr double STEP_RECORD_LEAST = 0.5;
// Periods kept after a step; later ones are left out.
constexpr int STEP_RECORD_MAX = 4000;

struct Step_record {
    bool primed = false;   // a period seen since the last clear
    bool valid = false;    // a step seen since then
    double T = 0.0;        // s, the period of the samples
    double last_w = 0.0;   // w of the period before
    double w_from = 0.0;   // the step: w before and after
    double w_to = 0.0;
    std::vector<double> y; // rev/s, from the period the change was first seen in
    // Periods the step before this one lasted until w moved again (0 when there was none):
    // whether the steps come too fast to settle.
    int previous_periods = 0;
};

// Forgets the step (w follows the speed in manual mode; a new period starts anew).
void step_record_clear(Step_record* record);
// One control period: w in force and the speed measured, at period T.
void step_record_push(Step_record* record, double w, double y, double T);
// The response to a step of `size` from rest, as the prediction is drawn: size * (y[i] -
// y[0]) / (w_to - w_from). Writes at most `max` samples to out; returns how many (0 without a
// step).
int step_record_scaled(const Step_record& record, double size, double* out, int max);
