#include "engine/step_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/tuning.h"

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
// Of |w|: the settling band of a predicted step (control/tuning.h).
constexpr double RECOVERY_BAND = 0.05;

bool starts_step(const std::vector<Period_record>& p, size_t n) {
    if (p[n].manual) return false;
    return n == 0 || p[n - 1].manual || p[n - 1].w != p[n].w;
}

bool starts_disturbance(const std::vector<Period_record>& p, size_t n) {
    return n > 0 && !p[n].manual && !p[n - 1].manual && p[n - 1].w == p[n].w &&
           p[n - 1].load != p[n].load;
}

// The first period after `first` with another w, operation or load.
size_t stretch_end(const std::vector<Period_record>& p, size_t first) {
    size_t end = first + 1;
    while (end < p.size() && !p[end].manual && p[end].w == p[first].w &&
           p[end].load == p[first].load)
        ++end;
    return end;
}

// Where y crosses `share` of the way, in periods from the step's start, interpolated between
// the periods around the crossing; the period before the step is at 0 % by the step's size.
// NaN when never.
double periods_to_reach(const std::vector<Period_record>& p, const Step_figures& s, double share) {
    const double start = s.w - s.size;
    double before = 0.0;
    for (int n = s.first; n < s.end; ++n) {
        const double now = (p[n].y - start) / s.size;
        if (now >= share) return n - s.first - 1 + (share - before) / (now - before);
        before = now;
    }
    return NONE;
}

// IAE, overshoot and settling by the rules of a predicted step (tuning_step_figures), applied
// to the step's own stretch measured from its start value; ISE and saturation besides.
void add_response(const std::vector<Period_record>& p, double T, Step_figures& s) {
    s.ise = 0.0;
    s.saturated = 0;
    std::vector<double> response;
    for (int n = s.first; n < s.end; ++n) {
        const double e = s.w - p[n].y;
        s.ise += e * e * T;
        s.saturated += p[n].limited ? 1 : 0;
        response.push_back(p[n].y - (s.w - s.size));
    }
    const Step_quality q = tuning_step_figures(response.data(), static_cast<int>(response.size()),
                                               s.size, T);
    s.iae = q.iae;
    s.overshoot_percent = s.rise_time = s.settling_time = NONE;
    if (s.size == 0.0) return; // no share of a step of size 0
    s.overshoot_percent = 100.0 * q.overshoot;
    if (q.settling >= 0.0) s.settling_time = q.settling;
    const double at10 = periods_to_reach(p, s, 0.1), at90 = periods_to_reach(p, s, 0.9);
    if (std::isfinite(at10) && std::isfinite(at90)) s.rise_time = (at90 - at10) * T;
}

void add_steady_state(const std::vector<Period_record>& p, Step_figures& s) {
    const int length = s.end - s.first;
    const int count = std::min(length, std::max(STEADY_STATE_MIN_PERIODS, length / 10));
    double sum = 0.0;
    for (int n = s.end - count; n < s.end; ++n)
        sum += p[n].y;
    s.steady_state_error = s.w - sum / count;
}

// The time from `first` to the end of the last period in [first, end) with y outside w +- band;
// NaN when the last period is outside.
double time_to_stay(const std::vector<Period_record>& p, int first, int end, double w, double band,
                    double T) {
    int last_outside = first - 1;
    for (int n = first; n < end; ++n)
        if (std::fabs(p[n].y - w) > band) last_outside = n;
    return last_outside < end - 1 ? (last_outside + 1 - first) * T : NONE;
}

} // namespace

Step_figures step_figures_from(const std::vector<Period_record>& periods, int first, int end,
                               double start, double T) {
    Step_figures s{};
    s.first = first;
    s.end = end;
    s.w = periods[first].w;
    s.size = s.w - start;
    add_response(periods, T, s);
    add_steady_state(periods, s);
    return s;
}

std::vector<Step_figures> step_figures(const std::vector<Period_record>& periods, double T) {
    std::vector<Step_figures> steps;
    for (size_t n = 0; n < periods.size(); ++n) {
        if (!starts_step(periods, n)) continue;
        const int end = static_cast<int>(stretch_end(periods, n));
        const double start = n > 0 ? periods[n - 1].y : 0.0;
        steps.push_back(step_figures_from(periods, static_cast<int>(n), end, start, T));
        n = static_cast<size_t>(end) - 1;
    }
    return steps;
}

// IAE is that of a step to w from rest: the sum is around w.
Disturbance_figures disturbance_figures_within(const std::vector<Period_record>& p, int first,
                                               int end, double band, double T) {
    Disturbance_figures d{};
    d.first = first;
    d.end = end;
    d.w = p[first].w;
    d.load_before = p[first - 1].load;
    d.load = p[first].load;
    std::vector<double> y;
    int peak = d.first;
    for (int n = d.first; n < d.end; ++n) {
        y.push_back(p[n].y);
        if (std::fabs(p[n].y - d.w) > std::fabs(p[peak].y - d.w)) peak = n;
    }
    d.peak = peak;
    d.peak_deviation = p[peak].y - d.w;
    d.iae = tuning_step_figures(y.data(), static_cast<int>(y.size()), d.w, T).iae;
    d.recovery_time = time_to_stay(p, first, end, d.w, band, T);
    return d;
}

std::vector<Disturbance_figures> disturbance_figures(const std::vector<Period_record>& periods,
                                                     double T) {
    std::vector<Disturbance_figures> found;
    for (size_t n = 0; n < periods.size(); ++n) {
        if (!starts_disturbance(periods, n)) continue;
        const int end = static_cast<int>(stretch_end(periods, n));
        const double band = RECOVERY_BAND * std::fabs(periods[n].w);
        found.push_back(disturbance_figures_within(periods, static_cast<int>(n), end, band, T));
    }
    return found;
}

double swing(const std::vector<Period_record>& periods, int first, int end) {
    double lowest = periods[first].y, highest = lowest;
    for (int n = first; n < end; ++n) {
        lowest = std::min(lowest, periods[n].y);
        highest = std::max(highest, periods[n].y);
    }
    return highest - lowest;
}
