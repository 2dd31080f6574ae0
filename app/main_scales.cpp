// The scales beside the plots: each marks values through the very function its plot draws
// them with, so a mark lies on the row or column where the trace of that value lies.
#include <QComboBox>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/main_form.h"
#include "control/regulator.h"
#include "plot/chart_scale.h"

namespace {

// A strip chart's range, shown `factor` times its values (60: rpm of rev/s).
void chart_axis(TScale* scale, const Graph_chart* chart, double factor) {
    scale->setAxis(
        [chart, factor](int) {
            return std::pair{chart->top * factor, chart->bottom * factor};
        },
        [chart, factor](double shown, int height) {
            return graph_chart_row(chart, shown / factor, height);
        });
}

// A strip chart's time, in seconds before the newest point (shown negative), at one push a
// control period of the loop that drew it.
void time_axis(TScale* scale, const Graph_chart* chart) {
    const auto period = [] {
        double T = 0.0;
        reg_get_period(&T);
        return T > 0 ? T : 1.0;
    };
    scale->setAxis(
        [chart, period](int width) {
            return std::pair{-(width - 1) * period() / std::max(chart->rate, 1), 0.0};
        },
        [chart, period](double shown, int width) {
            return graph_chart_column(chart, -shown, period(), width);
        });
}

} // namespace

void TMForm::SetScaleAxes() {
    chart_axis(ScaleSpd, &SpeedChart, 1.0);
    chart_axis(ScaleRpm, &SpeedChart, 60.0);
    chart_axis(ScaleDuty, &DutyChart, 1.0);
    time_axis(ScaleSpdTime, &SpeedChart);
    time_axis(ScaleDutyTime, &DutyChart);
    ScaleLevel->setAxis(
        [](int) {
            return std::pair{0.0, 255.0};
        },
        [](double level, int height) {
            return graph_wave_row(static_cast<int>(std::lround(level)), height);
        });
    // Column width / 2 holds the trigger frame; each column further on is one step of frames.
    const auto ms_per_column = [this] {
        return 1000.0 * graph_wave_frames_per_column(CBscale->currentIndex()) / WaveViewRate();
    };
    ScaleTime->setAxis(
        [ms_per_column](int width) {
            const int centre = width / 2;
            return std::pair{-centre * ms_per_column(), (width - 1 - centre) * ms_per_column()};
        },
        [ms_per_column](double ms, int width) {
            return width / 2 + static_cast<int>(std::lround(ms / ms_per_column()));
        });
}

// The rate the shown wave was taken at: the running (or last) loop's, else the one chosen.
int TMForm::WaveViewRate() const {
    if (WaveRate > 0) return WaveRate;
    const int index = CBsrate->currentIndex();
    return index >= 0 && index < SAMPLE_RATE_COUNT ? sample_rates[index] : sample_rates[6];
}

// A rate chosen while stopped is the one the next wave will have.
void TMForm::CBsrateChange() {
    if (running) return;
    WaveRate = 0;
    ScaleTime->update();
}

// The period is the loop's, taken at Start: the time axes follow it from the next refresh on.
void TMForm::FollowChartPeriod() {
    double period = 0.0;
    reg_get_period(&period);
    if (period == chart_period_) return;
    chart_period_ = period;
    ScaleSpdTime->update();
    ScaleDutyTime->update();
}
