// The figures of a run's set-point steps, from what each control period saw. A step is a
// stretch of periods in automatic operation at one set-point w, begun by a change of w (or by
// the change to automatic operation); its size is w minus the speed measured in the period
// before it (0 before the first period). Per step:
//   IAE = sum |w - y| T, ISE = sum (w - y)^2 T over the step's periods;
//   overshoot = largest excursion of y beyond w in the step's direction, % of |size| (0 if none);
//   rise time = from the first period at 10 % of the way to the first at 90 %, s;
//   settling time = from the step's start to the end of the last period outside w +- 5 % |size|,
//     s (0 when none is outside);
//   steady-state error = w - the mean y over the last tenth of the step (one period at least);
//   saturated periods = periods whose output was at a limit.
// IAE, overshoot and settling follow the rules of a predicted step (control/tuning.h), so a
// run's figures and the tuning's promise are measured alike. Figures that do not exist (a step of size 0, a rise never completed, a step that ends
// outside the band) are NaN.
//
// Threads: any; pure functions.
#pragma once

#include <cstdint>
#include <vector>

// What one control period saw.
struct Period_record {
    double w;     // set-point, rev/s
    double y;     // measured speed, rev/s
    double u;     // regulator output, as recorded
    bool manual;  // manual operation
    bool limited; // output at a limit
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

std::vector<Step_figures> step_figures(const std::vector<Period_record>& periods, double T);
