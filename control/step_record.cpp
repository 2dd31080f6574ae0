/*
 * Records the speed after each set-point jump and rescales it to a step of any size, starting from
 * zero.
 */
#include "control/step_record.h"

#include <algorithm>
#include <cmath>

void step_record_clear(Step_record* record) {
    if (record == nullptr) return;
    record->primed = false;
    record->valid = false;
    record->previous_periods = 0;
    record->y.clear();
}

void step_record_push(Step_record* record, double w, double y, double T) {
    if (record == nullptr) return;
    // The first period, or one with a new T, only sets the baseline for w; its speed is not
    // stored.
    if (!record->primed || T != record->T) {
        step_record_clear(record);
        record->primed = true;
        record->T = T;
        record->last_w = w;
        return;
    }
    // Compares with the previous period only, so a slow ramp never starts a record.
    if (std::fabs(w - record->last_w) >= STEP_RECORD_LEAST) {
        record->previous_periods = record->valid ? static_cast<int>(record->y.size()) : 0;
        record->valid = true;
        record->w_from = record->last_w;
        record->w_to = w;
        record->y.clear();
        record->y.reserve(STEP_RECORD_MAX);
    }
    record->last_w = w;
    if (record->valid && record->y.size() < STEP_RECORD_MAX) record->y.push_back(y);
}

int step_record_scaled(const Step_record& record, double size, double* out, int max) {
    if (!record.valid || record.y.empty() || out == nullptr) return 0;
    const int n = std::min(max, static_cast<int>(record.y.size()));
    // The divisor is at least 0.5 in magnitude. For w from 20 to 10 and size 1, a speed falling
    // from 20 to 15 gives 0.5.
    const double scale = size / (record.w_to - record.w_from);
    for (int i = 0; i < n; ++i)
        out[i] = scale * (record.y[i] - record.y[0]);
    return n;
}
