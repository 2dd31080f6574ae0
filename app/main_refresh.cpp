// The display refresh: the only way the running loop reaches the screen. One call per
// notification of the input device, each bringing every readout, chart and following
// control up to date with what the control cycle left behind.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include "app/fit_error.h"
#include "app/main_form.h"
#include "app/number_format.h"
#include "audio/vantor_inout.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/retune_log.h"
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "forms/aux_window.h"
#include "plot/chart_scale.h"
#include "plot/graph_canvas.h"
#include "plot/image_view.h"

namespace {

constexpr uint32_t COLOUR_Y = 0x00EE00;
constexpr uint32_t COLOUR_W = 0xEE3300;
constexpr uint32_t COLOUR_Y_PRED = 0x22AAEE;
constexpr uint32_t COLOUR_DUTY = 0xEEEE00;

// What one refresh reads from the loop's units.
struct Loop_view {
    double y;
    double d;
    double w;
    int limit;
    double y_pred;
    double model[6];
    double critical[2]; // Kkrit, Tkrit
    double learn_error;
    int learn_cycles;
    int sd_cycles;
    double sd_error;
    double K, Ti, Td;
};

Loop_view read_loop() {
    Loop_view v{};
    const Enc_state* enc = nullptr;
    if (enc_get_state(&enc) == 0 && enc) v.y = enc->speed.load(std::memory_order_relaxed);
    pwm_get_duty(&v.d);
    reg_get_w(&v.w);
    v.limit = reg_get_limit();
    arx_get_model(&v.y_pred, v.model, v.critical, &v.learn_error, &v.learn_cycles);
    arx_get_learning(&v.sd_cycles, &v.sd_error);
    arx_zn_tune(&v.K, &v.Ti, &v.Td);
    return v;
}

// An edit re-lays out and repaints its text even when it is unchanged: skip that.
void show_text(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

// Red while the regulator clamps its output, otherwise the face colour of the readouts.
void show_limit(QLineEdit* indicator, bool clamped) {
    const QColor colour = clamped ? QColor(Qt::red) : indicator->palette().color(QPalette::Window);
    if (indicator->palette().color(QPalette::Base) == colour) return;
    QPalette palette = indicator->palette();
    palette.setColor(QPalette::Base, colour);
    indicator->setPalette(palette);
}

// Black, with grid lines where the scales beside the image put their labels.
void grid_at_marks(TImage* image, const TScale* rows, const TScale* columns) {
    const QList<int> r = rows->pixels(), c = columns->pixels();
    graph_chart_grid_lines(image, r.data(), int(r.size()), c.data(), int(c.size()));
}

} // namespace

// The control cycle retunes only in the ready state, and only constants its guard lets pass; the
// entries show the constants in force.
void TMForm::ShowAdaptiveState() {
    const int mode = arx_is_adaptive();
    const int state = mode != ARX_ADAPTIVE_OFF ? arx_tune_state() : -1;
    if (state == ARX_TUNE_READY) {
        const Pid_law law = reg_get_law();
        ShowPidConstants(law.k, law.Ti, law.Td);
        show_text(EregStt, format_float(law.Tt, "0.000"));
    }
    if (state == AdaptiveTuneState) return;
    if (state == ARX_TUNE_READY && AdaptiveTuneState > ARX_TUNE_READY)
        ShowMessage(" Adaptive-tune: tuning from the model again");
    else if (state > ARX_TUNE_READY)
        ShowMessage(TuneRefusal(" Adaptive-tune: waiting:", state));
    AdaptiveTuneState = state;
}

void TMForm::ShowRetunings() {
    Retune_event event{};
    for (; RetunesShown < retune_log_count(); ++RetunesShown) {
        // an entry the ring has overwritten meanwhile is passed over
        if (!retune_log_read(RetunesShown, &event)) continue;
        char text[200];
        retune_event_text(event, text, sizeof text);
        ShowMessage(QString::fromUtf8(text));
    }
}

void TMForm::ShowModelSettled() {
    Arx_snapshot model;
    arx_get_snapshot(&model);
    if (settle_notice_due(&ModelSettled, model))
        ShowMessage(QStringLiteral(" ARX model settled: Kkrit %1, Tkrit %2 s")
                        .arg(format_float(model.Kkrit, "0.000"), format_float(model.Tkrit, "0.000")));
}

// In manual mode w follows the speed: no step to measure.
void TMForm::RecordSetPointStep(double w, double y) {
    double period = 0.0;
    reg_get_period(&period);
    if (RBman->isChecked())
        step_record_clear(&MeasuredStep);
    else
        step_record_push(&MeasuredStep, w, y, period);
}

// Each track's swing and noise as the decoder measured them, "-" for a track without edges.
void TMForm::ShowSignalLevels() {
    const Enc_signal* s = nullptr;
    if (enc_get_signal(&s) != 0) return;
    QString text;
    const char* names[2] = {"L", "R"};
    for (int c = 0; c < 2; ++c) {
        const double swing = s->swing[c].load();
        const QString noise = format_float(s->noise[c].load(), QStringLiteral("0.0"));
        text += QStringLiteral("%1 swing %2  noise %3%4")
                    .arg(names[c], swing > 0.0 ? QString::number(int(swing)) : QStringLiteral("-"),
                         noise, c == 0 ? QStringLiteral("\n") : QString());
    }
    STsignal->setText(text);
}

// One period more on the speed chart (y, w and the model's ym) and the duty chart.
void TMForm::DrawCharts(double y, double w, double y_pred, double d) {
    // The prediction is pushed while hidden too, so its history is whole when shown again.
    graph_chart_push(ImgSpd, &SpeedChart, y, 0);
    graph_chart_push(ImgSpd, &SpeedChart, w, 1);
    graph_chart_push(ImgSpd, &SpeedChart, y_pred, 2);
    FollowChartPeriod();
    grid_at_marks(ImgSpd, ScaleSpd, ScaleSpdTime);
    graph_chart_trace(ImgSpd, &SpeedChart, 1, COLOUR_W);
    graph_chart_trace(ImgSpd, &SpeedChart, 0, COLOUR_Y);
    // ym on top in its own colour: where the model predicts well it would vanish under y.
    if (BtnArxTrace->isChecked()) graph_chart_trace(ImgSpd, &SpeedChart, 2, COLOUR_Y_PRED);
    static const char* const legend[] = {"y", "w", "ym"};
    graph_chart_legend(ImgSpd, &SpeedChart, &LegendFont, 3, legend);
    ImgSpd->update();

    graph_chart_push(ImgDuty, &DutyChart, 100.0 * d, 0);
    grid_at_marks(ImgDuty, ScaleDuty, ScaleDutyTime);
    graph_chart_trace(ImgDuty, &DutyChart, 0, COLOUR_DUTY);
    ImgDuty->update();
}

void TMForm::RefreshView(int code) {
    if (code == IO_IN_OPEN) ShowStatus(1, QStringLiteral(" Vantor opened ..."));
    if (code == IO_IN_CLOSE) ShowStatus(1, QStringLiteral(" Vantor closed ..."));
    if (code != IO_IN_DATA) return;
    // No complete buffer to show (none yet, or one being copied): the whole refresh waits.
    if (graph_wave_draw(ImgEnc, CBscale->currentIndex()) != 0) return;

    const Loop_view v = read_loop();
    ShowSignalLevels();
    show_text(Efreq, format_float(v.y, QStringLiteral("0.0 Hz")));
    show_text(Erpm, format_float(60.0 * v.y, QStringLiteral("0 rpm")));
    show_limit(Exlim, v.limit != 0);
    ShowDesired();
    ShowAdaptiveState();
    ShowRetunings();
    ShowModelSettled();
    ShowLearningState();

    QLabel* const coefficients[6] = {STarxB1, STarxB2, STarxB3, STarxA1, STarxA2, STarxA3};
    for (int i = 0; i < 6; ++i)
        coefficients[i]->setText(format_float(v.model[i], QStringLiteral("0.0000")));
    const QString results_pattern = QStringLiteral("0.000");
    show_text(EarxKk, format_float(v.critical[0], results_pattern));
    show_text(EarxTk, format_float(v.critical[1], results_pattern));
    show_text(EarxTi, format_float(v.Ti, results_pattern));
    show_text(EarxTd, format_float(v.Td, results_pattern));
    show_text(EarxK, format_float(v.K, results_pattern));
    ShowStatus(3, QStringLiteral(" SD cycles: %1/%2").arg(v.learn_cycles).arg(v.sd_cycles));
    ShowStatus(4, QStringLiteral(" SD error: %1/%2")
                      .arg(format_float(v.learn_error, results_pattern),
                           format_float(v.sd_error, results_pattern)));
    StatusPanels[4]->setToolTip(fit_error_tip(v.learn_error, v.sd_error));

    RecordSetPointStep(v.w, v.y);

    DrawCharts(v.y, v.w, v.y_pred, v.d);

    show_text(Eduty, QString::number(truncate_into(100.0 * v.d, 0, 100)));
    // Manual mode: the set-point follows the speed, so an automatic mode starts from it.
    // Otherwise the track bar (0 at the top) follows the duty, for a switch to manual.
    if (RBman->isChecked())
        SBtest->setValue(truncate_into(v.y, SBtest->minimum(), SBtest->maximum()));
    else
        TBpwm->setValue(truncate_into((1.0 - v.d) * 100.0, TBpwm->minimum(), TBpwm->maximum()));

    // A hidden plot window is not redrawn; showing it redraws it.
    for (const PlotWindow& plot : PlotWindows)
        if (plot.window->isVisible()) plot.window->Redraw();
}
