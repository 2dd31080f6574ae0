#include "forms/ms_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "control/regulator.h"
#include "control/adaptive_tuner.h"
#include "control/arx_tuning.h"
#include "control/step_record.h"
#include "control/sys_model.h"
#include "control/tuning.h"
#include "forms/aux_window.h"
#include "plot/graph_canvas.h"
#include "plot/graph_raster.h"
#include "plot/image_view.h"

TMSForm* MSForm = nullptr;

namespace {

const QSize CLIENT_SIZE(336, 280);

constexpr int AXIS_X = 44;       // the value axis; ticks and the time axis start 2 pixels left
constexpr int LABEL_ROOM = 21;   // rows kept below a zero line that sits at the bottom
constexpr int TOP_ZERO_ROW = 20; // the zero line of a plot with nothing above zero
// 1000 s at the shortest period the regulator is given (1 ms): the buffer stays bounded
// whatever period it reports.
constexpr int MAX_SAMPLES = 1000 * 1000;
// Responses of unstable models saturate at +-DBL_MAX. A range held within +-1e300 keeps its
// span, its margin and every pixel product finite.
constexpr double RANGE_LIMIT = 1e300;
constexpr int VALUE_TICKS_PER_SIGN = 12;
constexpr int TIME_TICKS = 9;
constexpr uint32_t TICK_COLOUR = 0x000000;
constexpr uint32_t CURVE_COLOUR = 0x0000FF;
const QColor STEADY_COLOUR(0x80, 0x80, 0x80);

// trunc(L / T) samples; none for a period that is not positive and finite.
int sample_count(int length, double period) {
    if (!(period > 0.0)) return 0;
    return truncate_into(length / period, 0, MAX_SAMPLES);
}

// The first of 1, 2, 5 x 10^(k div 3 + exponent), k = 0, 1, 2, ..., that cuts span into at
// most `parts` steps, or the first above `cap`.
double tick_step(double span, double parts, int exponent, double cap) {
    static constexpr double BASE[3] = {1.0, 2.0, 5.0};
    for (int k = 0;; ++k) {
        const double step = BASE[k % 3] * std::pow(10.0, k / 3 + exponent);
        if (span / step <= parts || step > cap) return step;
    }
}

struct Ticks {
    std::array<double, 2 * VALUE_TICKS_PER_SIGN> value;
    int count = 0;

    void add(double v) { value[count++] = v; }
};

// From 0 by repeated addition of step (negative: subtraction), up to `limit` values, stopping
// once `end` is reached; 0 is listed first.
void add_ticks_to(Ticks& ticks, double step, double end, int limit) {
    double v = 0.0;
    for (int i = 0; i < limit; ++i) {
        ticks.add(v);
        v += step;
        if (step > 0 ? v >= end : v <= end) break;
    }
}

struct Scale {
    double lo; // value range, margin included
    double hi;
    double ky; // pixels per unit
    int y0;    // the row of value 0
};

Scale value_scale(const double* y, int n, double g, int height) {
    double lo = std::min(g, 0.0);
    double hi = std::max(g, 0.0);
    for (int i = 0; i < n; ++i) {
        lo = std::min(lo, y[i]);
        hi = std::max(hi, y[i]);
    }
    lo = std::max(lo, -RANGE_LIMIT);
    hi = std::min(hi, RANGE_LIMIT);
    if (lo == 0.0 && hi == 0.0) {
        lo = -1.0;
        hi = 1.0;
    }
    const double margin = (hi - lo) * 0.1;
    if (hi != 0.0) hi += margin;
    if (lo != 0.0) lo -= margin;
    if (lo == 0.0) return {lo, hi, (height - LABEL_ROOM) / hi, height - LABEL_ROOM};
    if (hi == 0.0) return {lo, hi, -(height - LABEL_ROOM) / lo, TOP_ZERO_ROW};
    return {lo, hi, height / (hi - lo), truncate_into(height * hi / (hi - lo), 0, height)};
}

// "%g" whatever the locale: six significant digits, '.' as the decimal point.
QString number_text(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return QString::fromLatin1(text, end.ptr - text);
}

// The plot being drawn: the canvas over the bitmap (its font set), its raster and the value
// scale.
struct Plot {
    QPainter& painter;
    const Raster& raster;
    Scale scale;
    const QFontMetrics metrics = painter.fontMetrics();
    const int width = raster.width;
    const int height = raster.height;

    void text(int x, int y, const QString& s) { canvas_text(painter, x, y, s); }
};

void draw_frame(Plot& plot) {
    const int w = plot.width;
    const int h = plot.height;
    plot.painter.setPen(canvas_pen(Qt::black, 1, Qt::SolidLine));
    plot.painter.setBrush(Qt::white);
    plot.painter.drawRect(0, 0, w - 1, h - 1); // corners (0, 0) and (w, h): outline inside
    plot.painter.drawLine(AXIS_X, 0, AXIS_X, h - 1);
    plot.painter.setBrush(Qt::NoBrush);
    plot.painter.drawLine(AXIS_X - 2, plot.scale.y0, w - 1, plot.scale.y0);
}

void draw_time_ticks(Plot& plot, int length) {
    const int w = plot.width;
    const int h = plot.height;
    const int y0 = plot.scale.y0;
    const int tw_t = plot.metrics.horizontalAdvance("t [s]");
    const int th_t = plot.metrics.height();
    const bool mostly_below = -plot.scale.lo > plot.scale.hi;
    const double step = tick_step(length, TIME_TICKS, -1, 1e6);
    Ticks ticks;
    for (double v = step; v < length && ticks.count < TIME_TICKS; v += step)
        ticks.add(v);
    for (int i = 0; i < ticks.count; ++i) {
        const double v = ticks.value[i];
        int x = static_cast<int>(static_cast<double>(w - AXIS_X) / length * v) + AXIS_X;
        if (x < AXIS_X)
            x = AXIS_X;
        else if (x >= w - tw_t - 1)
            continue; // it would run into the axis name
        raster_run(plot.raster, x, truncate_into(y0 - 2, 0, h - 1), truncate_into(y0 + 2, 0, h - 1),
                   TICK_COLOUR);
        const QString label = number_text(v);
        const int lw = plot.metrics.horizontalAdvance(label);
        const int lh = plot.metrics.height();
        int lx = x - lw / 2;
        if (lx < 0)
            lx = 0;
        else if (lx + lw + tw_t + 1 >= w)
            continue;
        int ly = mostly_below ? std::max(0, y0 - lh - 4) : y0 + 4;
        if (!mostly_below && ly + lh >= h) ly = h - lh - 1;
        plot.text(lx, ly, label);
    }
    plot.text(w - tw_t - 1, mostly_below ? y0 - 5 - th_t : y0 + 5, "t [s]");
}

// The value axis's name: speed in rev/s, as everywhere in the program (the unit alone: "y [rev/s]"
// is wider than the room left of the axis).
const char* const VALUE_NAME = "rev/s";

void draw_value_ticks(Plot& plot) {
    const Scale& s = plot.scale;
    const int h = plot.height;
    const int tw_y = plot.metrics.horizontalAdvance(VALUE_NAME);
    const int th_y = plot.metrics.height();
    const double step = tick_step(s.hi - s.lo, VALUE_TICKS_PER_SIGN, -3, 1e9);
    Ticks ticks;
    if (s.hi > 0) add_ticks_to(ticks, step, s.hi, VALUE_TICKS_PER_SIGN);
    if (s.lo < 0) add_ticks_to(ticks, -step, s.lo, VALUE_TICKS_PER_SIGN);
    for (int i = 0; i < ticks.count; ++i) {
        const double v = ticks.value[i];
        const double at = s.y0 - std::trunc(s.ky * v);
        if (!(at > th_y)) continue; // the top stays free for the axis name
        const int row = at >= h ? h - 1 : static_cast<int>(at);
        plot.painter.drawLine(AXIS_X - 2, row, AXIS_X, row);
        const QString label = number_text(v);
        const int lw = plot.metrics.horizontalAdvance(label);
        const int lh = plot.metrics.height();
        int ly = row - lh / 2;
        if (ly < th_y && v > 0) continue;
        if (ly >= h - lh) ly = h - lh - 1;
        plot.text(std::max(0, 40 - lw), ly, label);
    }
    plot.text(std::max(0, 39 - tw_y), 1, VALUE_NAME);
}

void draw_arrow_heads(Plot& plot) {
    const int w = plot.width;
    const int y0 = plot.scale.y0;
    plot.painter.setPen(canvas_pen(Qt::black, 1, Qt::SolidLine));
    plot.painter.setBrush(Qt::black);
    plot.painter.drawPolygon(QPolygon({{AXIS_X, 1}, {AXIS_X + 3, 7}, {AXIS_X - 3, 7}}));
    plot.painter.drawPolygon(QPolygon({{w - 2, y0}, {w - 8, y0 + 3}, {w - 8, y0 - 3}}));
}

// Frame, both axes with their ticks, numbers and names, and the arrow heads.
void draw_axes(Plot& plot, int length) {
    draw_frame(plot);
    draw_time_ticks(plot, length);
    draw_value_ticks(plot);
    draw_arrow_heads(plot);
}

int value_row(const Scale& s, double v, int height) {
    return truncate_into(s.y0 - s.ky * v, 0, height - 1);
}

void draw_steady_line(Plot& plot, double g) {
    const int r = value_row(plot.scale, g, plot.height);
    plot.painter.setPen(canvas_pen(STEADY_COLOUR, 1, Qt::DotLine));
    plot.painter.setBrush(Qt::NoBrush);
    plot.painter.drawLine(AXIS_X, r, plot.width - 1, r);
}

// A dashed curve leaves out every other group of this many columns.
constexpr int DASH = 4;

bool inked(int x, bool dashed) {
    return !dashed || (x / DASH) % 2 == 0;
}

// Each sample held as a horizontal run up to the next sample's column, where a vertical run
// joins the two levels; sample n - 1 lands on the last column. Only the first `count` samples
// are drawn (a measurement still coming in).
void draw_curve(const Raster& raster, const Scale& s, const double* y, int count, int n,
                uint32_t colour, bool dashed) {
    const int last = raster.width - 1;
    const double dx = static_cast<double>(raster.width - AXIS_X - 1) / (n - 1);
    const uint32_t word = raster_word(colour);
    double xa = AXIS_X;
    for (int i = 0; i + 1 < std::min(count, n); ++i) {
        const int x1 = std::min(static_cast<int>(xa), last);
        xa += dx;
        const int x2 = std::min(static_cast<int>(xa), last);
        const int r1 = value_row(s, y[i], raster.height);
        const int r2 = value_row(s, y[i + 1], raster.height);
        const auto [left, right] = std::minmax(x1, x2);
        for (int x = left; x <= right; ++x)
            if (inked(x, dashed)) raster.row(r1)[x] = word;
        if (inked(x2, dashed)) raster_run(raster, x2, r1, r2, colour);
    }
}

// The predicted closed loops: the regulator's constants now, and what each tuning command
// would apply now.
struct Loop_curve {
    const char* name;
    uint32_t colour;
    bool dashed;
};
// The three predicted curves, then the measured step.
constexpr int CURVE_COUNT = TMSForm::LOOP_CURVE_COUNT;
constexpr int MEASURED = 3;
constexpr Loop_curve LOOP_CURVES[CURVE_COUNT] = {{"now", CURVE_COLOUR, false},
                                                 {"once", 0x00A000, true},
                                                 {"optimal", 0xD00000, true},
                                                 {"measured", 0xE08000, false}};

// "now: 0.9 %, 1.35 s": overshoot and settling by the tuning's own rules; "-" where the curve
// does not settle within what is drawn.
QString legend_line(const char* name, const Step_quality& q) {
    return QStringLiteral("%1: %2 %, %3")
        .arg(QString::fromLatin1(name), QString::number(100 * q.overshoot, 'f', 1),
             q.settling >= 0 ? QString::number(q.settling, 'f', 2) + QStringLiteral(" s")
                             : QStringLiteral("-"));
}

// The legend's lines, one a curve drawn. The loop in force ("now") and the measured step are
// judged over the time both have; when the step before this one ended (w moved) before the
// loop in force would settle, and this one has not lasted that long either, the measured line
// says so instead of leaving its "-" unexplained (a pulser faster than the loop).
std::array<QString, CURVE_COUNT> closed_loop_legend(const TMSForm::Loop_curves& loops,
                                                    double period, const Step_record* record) {
    const auto& [curve, count, size] = loops;
    std::array<QString, CURVE_COUNT> lines;
    for (int i = 0; i < CURVE_COUNT; ++i) {
        if (count[i] <= 0) continue;
        const bool common = i == 0 && count[MEASURED] > 0;
        const int n = common ? std::min(count[i], count[MEASURED]) : count[i];
        lines[i] = legend_line(LOOP_CURVES[i].name, tuning_step_figures(curve[i], n, size, period));
    }
    if (count[0] <= 0 || count[MEASURED] <= 0 || record == nullptr) return lines;
    const double settling = tuning_step_figures(curve[0], count[0], size, period).settling;
    // A loop that does not settle within the horizon drawn: a step shorter than the horizon
    // is shorter than its settling; of a longer one nothing can be said.
    const auto before_settling = [&](int periods) {
        return settling < 0.0 ? periods < count[0] : periods * period < settling;
    };
    if (record->previous_periods > 0 && before_settling(record->previous_periods) &&
        before_settling(count[MEASURED]))
        lines[MEASURED] += QStringLiteral(" step shorter than its settling");
    return lines;
}

// Bottom right, above the time axis: the curves of a step from rest rise away from there.
void draw_legend(Plot& plot, const std::array<QString, CURVE_COUNT>& lines) {
    int y = plot.scale.y0 - 4;
    for (int i = CURVE_COUNT - 1; i >= 0; --i) {
        if (lines[i].isEmpty()) continue;
        y -= plot.metrics.height();
        plot.painter.setPen(QColor::fromRgb(LOOP_CURVES[i].colour));
        plot.text(plot.width - plot.metrics.horizontalAdvance(lines[i]) - 4, std::max(0, y),
                  lines[i]);
    }
}

// A control of the window, known by its name.
template <typename Control, typename... Text>
Control* named(QWidget* window, const char* name, Text... text) {
    auto* control = new Control(text..., window);
    control->setObjectName(name);
    return control;
}

} // namespace

TMSForm::TMSForm(QWidget* parent)
    : TPlotForm(parent, "MSForm", "ARX model step/impulse response", CLIENT_SIZE) {
    Label1 = named<QLabel>(this, "Label1", "Length [s]:");
    UDlen = named<QSpinBox>(this, "UDlen");
    UDlen->setRange(1, 1000);
    UDlen->setValue(10);
    UDlen->setGroupSeparatorShown(true);
    UDlen->setFixedSize(57, 21);
    Elen = UDlen->findChild<QLineEdit*>();
    Elen->setObjectName("Elen");
    CBstep = named<QRadioButton>(this, "CBstep", "Step");
    CBstep->setChecked(true);
    CBpulse = named<QRadioButton>(this, "CBpulse", "Pulse");
    CBclosed = named<QCheckBox>(this, "CBclosed", "Closed loop");
    CBclosed->setToolTip("With Step: the model's loop through the regulator, with its output\n"
                         "limits, on the motor's last set-point step (10 rev/s from rest before\n"
                         "there is one): now (solid), after Auto-tune (once) and after\n"
                         "Auto-tune (optimal) (dashed), beside the step as measured.");

    // The image takes every resize; the options keep to the bottom corners.
    auto* options = new QHBoxLayout;
    options->addWidget(CBstep);
    options->addWidget(CBpulse);
    options->addWidget(CBclosed);
    options->addStretch();
    options->addWidget(Label1);
    options->addWidget(UDlen);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 7, 6);
    layout->setSpacing(5);
    layout->addWidget(img, 1);
    layout->addLayout(options);

    connect(UDlen, &QSpinBox::valueChanged, this, &TMSForm::ElenChange);
    for (QRadioButton* option : {CBstep, CBpulse})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on) CBstepClick();
        });
    connect(CBclosed, &QCheckBox::toggled, this, &TMSForm::CBstepClick);
    MSForm = this;
}

TMSForm::~TMSForm() {
    std::free(Response);
    if (MSForm == this) MSForm = nullptr;
}

bool TMSForm::ReserveResponse(int n) {
    if (n == 0 || (Response != nullptr && ResponseCapacity >= n)) return true;
    void* grown = std::realloc(Response, sizeof(double) * static_cast<size_t>(n));
    if (grown == nullptr) {
        ReleaseResponse();
        return false;
    }
    Response = static_cast<double*>(grown);
    ResponseCapacity = n;
    return true;
}

void TMSForm::Redraw() {
    const int length = UDlen->value();
    double period = 0.0;
    reg_get_period(&period);
    const bool step = CBstep->isChecked();
    double model[6];
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    if (step && CBclosed->isChecked()) {
        RedrawClosedLoop(length, period, model);
        return;
    }
    const int n = sample_count(length, period);
    if (!ReserveResponse(n)) return;
    const double amplitude = 1.0;
    arx_simulate(model, &amplitude, Response, n, step ? 1 : 2);
    // The gain of the same copy of the model as the curve.
    const double g = step ? arx_dc_gain_of(model) : 0.0;

    QImage& bitmap = img->fitRaster();
    if (bitmap.isNull()) return;
    const Raster raster = raster_of(bitmap); // before the canvas holds the pixels
    const Scale scale = value_scale(Response, n, g, raster.height);
    QPainter painter(&bitmap);
    painter.setFont(FD);
    Plot plot{painter, raster, scale};
    draw_axes(plot, length);
    if (n > 1 && step) draw_steady_line(plot, g);
    painter.end();
    if (n > 1) draw_curve(raster, scale, Response, n, n, CURVE_COLOUR, false);
    img->update();
}

bool TMSForm::OptimalLaw(const Pid_law& now, Pid_law* out) {
    const auto time = std::chrono::steady_clock::now();
    if (time - OptimalSearched >= std::chrono::duration<double>(TUNER_INTERVAL)) {
        OptimalSearched = time;
        Optimal = now;
        OptimalFound =
            arx_optimal_tune(now, &Optimal.k, &Optimal.Ti, &Optimal.Td, &Optimal.Tt) == 0;
    }
    *out = now;
    out->k = Optimal.k;
    out->Ti = Optimal.Ti;
    out->Td = Optimal.Td;
    out->Tt = Optimal.Tt;
    return OptimalFound;
}

std::array<bool, 3> TMSForm::LoopLaws(std::array<Pid_law, 3>& laws) {
    laws.fill(reg_get_law());
    std::array<bool, 3> shown = {true, false, false};
    if (arx_tune_state() == ARX_TUNE_READY) {
        arx_zn_tune(&laws[1].k, &laws[1].Ti, &laws[1].Td);
        shown[1] = true;
        shown[2] = OptimalLaw(laws[0], &laws[2]);
    }
    return shown;
}

namespace {

// A step of the law from the set-point `from` to `to`, as the change from its start: from the
// model's steady state at `from`; from rest when the model has none (no positive static gain).
void predict_change(const double model[6], const Pid_law& law, double from, double to, int n,
                    double* out) {
    if (tuning_predict_step(model, law, from, to, n, out, nullptr) == 0) {
        const double start = n > 0 ? out[0] : 0.0;
        for (int i = 0; i < n; ++i)
            out[i] -= start;
    } else {
        tuning_predict(model, law, to - from, n, out, nullptr);
    }
}

} // namespace

// The predicted curves that exist now, then the measured step, one after the other in the
// response buffer (room for CURVE_COUNT * n samples); returns the samples written.
int TMSForm::ClosedLoopCurves(int n, double period, const double model[6], Loop_curves& out) {
    std::array<Pid_law, 3> laws;
    const std::array<bool, 3> predicted = LoopLaws(laws);
    const bool measured = Measured != nullptr && Measured->T == period && Measured->valid;
    const double from = measured ? Measured->w_from : 0.0;
    const double to = measured ? Measured->w_to : TUNING_STEP;
    out.size = to - from;
    int samples = 0;
    for (int i = 0; i < 3; ++i)
        if (predicted[i]) {
            out.curve[i] = Response + samples;
            predict_change(model, laws[i], from, to, n, out.curve[i]);
            out.count[i] = n;
            samples += n;
        }
    out.curve[MEASURED] = Response + samples;
    if (measured)
        out.count[MEASURED] = step_record_scaled(*Measured, out.size, out.curve[MEASURED], n);
    return samples + out.count[MEASURED];
}

void TMSForm::RedrawClosedLoop(int length, double period, const double model[6]) {
    const int n = sample_count(length, period);
    if (!ReserveResponse(CURVE_COUNT * n)) return;
    Loop_curves loops{};
    const int samples = ClosedLoopCurves(n, period, model, loops);
    const auto& [curve, count, size] = loops;
    const std::array<QString, CURVE_COUNT> lines = closed_loop_legend(loops, period, Measured);
    Legend.clear();
    for (const QString& line : lines)
        if (!line.isEmpty()) Legend << line;

    QImage& bitmap = img->fitRaster();
    if (bitmap.isNull()) return;
    const Raster raster = raster_of(bitmap);
    const Scale scale = value_scale(Response, samples, size, raster.height);
    QPainter painter(&bitmap);
    painter.setFont(FD);
    Plot plot{painter, raster, scale};
    draw_axes(plot, length);
    if (n > 1) draw_steady_line(plot, size); // the set-point
    draw_legend(plot, lines);
    painter.end();
    if (n > 1)
        for (int i : {2, 1, 0, MEASURED}) // the regulator's own, then what the motor did, on top
            if (count[i] > 0)
                draw_curve(raster, scale, curve[i], count[i], n, LOOP_CURVES[i].colour,
                           LOOP_CURVES[i].dashed);
    img->update();
}

void TMSForm::ElenChange() {
    Redraw();
}

void TMSForm::CBstepClick() {
    Redraw();
}

void TMSForm::ReleaseResponse() {
    std::free(Response);
    Response = nullptr;
    ResponseCapacity = 0;
}

void TMSForm::FormClose() {
    ReleaseResponse();
}

void TMSForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}
