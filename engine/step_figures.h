// The figures of a run's set-point steps and load disturbances, from what each control period
// saw. A step is a stretch of periods in automatic operation at one set-point w and one load,
// begun by a change of w (or by the change to automatic operation); its size is w minus the
// speed measured in the period before it (0 before the first period). Per step:
//   IAE = sum |w - y| T, ISE = sum (w - y)^2 T over the step's periods;
//   overshoot = largest excursion of y beyond w in the step's direction, % of |size| (0 if none);
//   rise time = from y crossing 10 % of the way to y crossing 90 %, s, each crossing placed by
//     linear interpolation between the periods around it (the period before the step counts
//     as 0 % of the way), so it moves smoothly with the response, not in whole periods;
//   settling time = from the step's start to the end of the last period outside w +- 5 % |size|,
//     s (0 when none is outside);
//   steady-state error = w - the mean y over the last tenth of the step, at least its last
//     STEADY_STATE_MIN_PERIODS periods (the whole step when shorter);
//   saturated periods = periods whose output was at a limit.
// A change of the load during a step ends the step and begins a disturbance, which lasts to the
// next change of w, of operation or of the load (or the run's end). Per disturbance:
//   peak deviation = y - w in the period where |y - w| is largest (negative: a dip), and that
//     period (the first such);
//   IAE = sum |w - y| T;
//   recovery time = from the load change to the end of the last period outside w +- 5 % |w|
//     (0 when none is outside).
// IAE, overshoot, settling and recovery follow the rules of a predicted step (control/tuning.h),
// so a run's figures and the tuning's promise are measured alike. Figures that do not exist (a
// step of size 0, a rise never completed, a step or disturbance that ends outside its band) are
// NaN.
//
// Threads: any; pure functions.
#pragma once

#include "control/signal_watch.h"
#include <cstdint>
#include <vector>

// What one control period saw.
struct Period_record {
    double w;     // set-point, rev/s
    double y;     // measured speed, rev/s
    double u;     // regulator output, as recorded
    bool manual;  // manual operation
    bool limited; // output at a limit
    double load = 0.0; // load torque on the motor, N m (0 on a sound card)
    Signal_news signal{SIGNAL_OK, 0.0, 0.0}; // what the encoder signal's watch told
};

struct Step_figures {
    int first, end; // periods [first, end)
    double w, size;
    double iae, ise;
    double overshoot_percent;
    double rise_time, settling_time;
    double steady_state_error;
    int saturated;
};

struct Disturbance_figures {
    int first, end;          // periods [first, end)
    double w;                // set-point held meanwhile
    double load_before, load; // N m
    double peak_deviation;   // y - w at the largest |y - w|, rev/s
    int peak;                // the period where |y - w| is largest
    double iae;
    double recovery_time;    // s
};

constexpr int STEADY_STATE_MIN_PERIODS = 5;

std::vector<Step_figures> step_figures(const std::vector<Period_record>& periods, double T);
std::vector<Disturbance_figures> disturbance_figures(const std::vector<Period_record>& periods,
                                                     double T);

// For a caller that knows its stretches (a benchmark's or a test's plan, measured on the
// plant's own speed):
// the figures of periods [first, end) as one step from `start` to the set-point of `first`,
// by the rules above (step_figures starts a step at the speed measured in the period before);
Step_figures step_figures_from(const std::vector<Period_record>& periods, int first, int end,
                               double start, double T);
// the figures of periods [first, end) after a change of the load at `first` (> 0), recovered
// once y stays within w +- band (disturbance_figures: 5 % of |w|);
Disturbance_figures disturbance_figures_within(const std::vector<Period_record>& periods,
                                               int first, int end, double band, double T);
// the largest y minus the smallest over periods [first, end): the swing of a limit cycle.
double swing(const std::vector<Period_record>& periods, int first, int end);
