// The step/impulse response window: controls, sample counts and the response buffer, the
// tick marks of both axes, the zero line, the steady-state line and the staircase curve
// pixel for pixel, saturated responses of unstable models. Expectations are worked out here
// from the drawing rules and the known responses of the fixture models.
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/step_record.h"
#include "control/sys_model.h"
#include "forms/ms_form.h"
#include "plot/image_view.h"

namespace {

constexpr QRgb BLACK = 0x000000;
constexpr QRgb BLUE = 0x0000FF;
constexpr QRgb GREY = 0x808080;

using Pixels = std::set<std::pair<int, int>>; // (column, row)

QRgb colour_at(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

Pixels pixels_of(const QImage& image, QRgb colour) {
    Pixels found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (colour_at(image, x, y) == colour) found.insert({x, y});
    return found;
}

// Text ink of any shade (the platform may smooth its edges).
bool any_ink_in(const QImage& image, QRect box) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.valid(x, y) && colour_at(image, x, y) != 0xFFFFFF) return true;
    return false;
}

// Rows with grey pixels right of the value axis, away from the time axis's labels and name.
std::set<int> grey_rows(const QImage& image, int y0, int text_height) {
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (std::abs(y - y0) <= text_height + 6) continue;
        for (int x = 45; x < image.width(); ++x)
            if (colour_at(image, x, y) == GREY) rows.insert(y);
    }
    return rows;
}

// The value scale of the drawing rules: range of the samples and g (held within +-1e300) with
// a tenth of margin, a zero line at the bottom (nothing below zero) or at mid-range.
struct Scale {
    double lo, hi, ky;
    int y0;
};

Scale expected_scale(const QList<double>& y, double g, int H) {
    double lo = std::min(g, 0.0), hi = std::max(g, 0.0);
    for (double v : y) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    lo = std::max(lo, -1e300);
    hi = std::min(hi, 1e300);
    if (lo == 0 && hi == 0) lo = -1.0, hi = 1.0;
    const double m = (hi - lo) * 0.1;
    if (hi != 0) hi += m;
    if (lo != 0) lo -= m;
    if (lo == 0) return {lo, hi, (H - 21) / hi, H - 21};
    if (hi == 0) return {lo, hi, -(H - 21) / lo, 20};
    return {lo, hi, H / (hi - lo), static_cast<int>(H * hi / (hi - lo))};
}

int clamp_row(double r, int H) {
    return static_cast<int>(std::clamp(std::trunc(r), 0.0, H - 1.0));
}

// Each sample a horizontal run to the next sample's column, joined there by a vertical run.
Pixels expected_curve(const QList<double>& y, const Scale& s, int W, int H) {
    Pixels curve;
    const int n = static_cast<int>(y.size());
    const double dx = static_cast<double>(W - 45) / (n - 1);
    double xa = 44.0;
    for (int i = 0; i + 1 < n; ++i) {
        const int x1 = std::min(static_cast<int>(xa), W - 1);
        xa += dx;
        const int x2 = std::min(static_cast<int>(xa), W - 1);
        const int r1 = clamp_row(s.y0 - s.ky * y[i], H);
        const int r2 = clamp_row(s.y0 - s.ky * y[i + 1], H);
        for (int x = x1; x <= x2; ++x)
            curve.insert({x, r1});
        for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
            curve.insert({x2, r});
    }
    return curve;
}

// Rows of the value ticks: 1, 2, 5 x 10^k steps from 0.001 until at most 12 fit the range,
// values accumulated from 0 towards each end, the top th_y rows left free.
std::set<int> expected_value_tick_rows(const Scale& s, int H, int th_y) {
    double step = 0.0;
    for (int k = 0; step <= 1e9; ++k) {
        step = (k % 3 == 0 ? 1.0 : k % 3 == 1 ? 2.0 : 5.0) * std::pow(10.0, k / 3 - 3);
        if ((s.hi - s.lo) / step <= 12) break;
    }
    std::vector<double> values;
    double v = 0.0;
    for (int i = 0; s.hi > 0 && i < 12; ++i) {
        values.push_back(v);
        if ((v += step) >= s.hi) break;
    }
    v = 0.0;
    for (int i = 0; s.lo < 0 && i < 12; ++i) {
        values.push_back(v);
        if ((v -= step) <= s.lo) break;
    }
    std::set<int> rows;
    for (double t : values) {
        const int row = s.y0 - static_cast<int>(std::trunc(s.ky * t));
        if (row > th_y) rows.insert(std::min(row, H - 1));
    }
    return rows;
}

// Teaches the model y(k) = u(k-2) + pole y(k-1) from random duties; its response to a step
// then grows without bound.
void learn_unstable_model(double pole) {
    arx_set_filter(1);
    arx_set_learning(50, 0.0);
    QVERIFY(arx_setup(100, 0.07) == 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> duty(0.0, 1.0);
    double u1 = 0.0, u2 = 0.0, y = 0.0;
    for (int k = 0; k < 40; ++k) {
        y = u2 + pole * y;
        const double u = duty(random);
        arx_update(u, y, nullptr, nullptr, nullptr);
        u2 = u1;
        u1 = u;
    }
}

} // namespace

class MsFormTest : public QObject {
    Q_OBJECT

  private:
    // A shown window at its design size, showing `length` seconds.
    std::unique_ptr<TMSForm> shown(int length = 10) {
        auto form = std::make_unique<TMSForm>();
        form->UDlen->setValue(length);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
        return form;
    }

  private slots:
    void init() {
        arx_init(); // the shown model: all zero
        reg_init(70);
    }

    void cleanupTestCase() { arx_free(); }

    void windowAndControls() {
        {
            auto form = shown();
            QVERIFY(form);
            QCOMPARE(MSForm, form.get());
            QCOMPARE(form->objectName(), QString("MSForm"));
            QCOMPARE(form->windowTitle(), QString("ARX model step/impulse response"));
            QCOMPARE(form->img->geometry(), QRect(8, 8, 321, 240));
            QCOMPARE(form->img->minimumSize(), QSize(320, 240));
            QCOMPARE(form->Label1->text(), QString("Length [s]:"));
            QCOMPARE(form->UDlen->objectName(), QString("UDlen"));
            QCOMPARE(form->UDlen->minimum(), 1);
            QCOMPARE(form->UDlen->maximum(), 1000);
            QCOMPARE(form->UDlen->value(), 10);
            QCOMPARE(form->Elen->objectName(), QString("Elen"));
            QCOMPARE(form->Elen->text(), QString("10"));
            QVERIFY(form->CBstep->isChecked());
            QVERIFY(!form->CBpulse->isChecked());
            QCOMPARE(form->CBpulse->text(), QString("Pulse"));
            QCOMPARE(form->img->exportDialog(), form->OD1);
            QCOMPARE(form->OD1->nameFilters(), QStringList{"24-bit bitmap image (*.bmp)"});
            QCOMPARE(form->ResponseCapacity, 142); // showing it drew 10 s at 70 ms

            // The image takes the growth; the options stay in the bottom corners.
            const QPoint options = form->CBstep->geometry().topLeft();
            const QPoint length = form->UDlen->geometry().topLeft();
            form->resize(500, 400);
            QTRY_COMPARE(form->img->size(), QSize(485, 360));
            QCOMPARE(form->img->image().size(), QSize(485, 360)); // redrawn at the new size
            QCOMPARE(form->CBstep->geometry().topLeft(), options + QPoint(0, 120));
            QCOMPARE(form->UDlen->geometry().topLeft(), length + QPoint(164, 120));
        }
        QCOMPARE(MSForm, nullptr);
    }

    // n = trunc(L / T) samples; a period that is not positive gives none.
    void sampleCounts_data() {
        QTest::addColumn<int>("period_ms");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("capacity");
        QTest::newRow("10 s at 70 ms") << 70 << 10 << 142;
        QTest::newRow("1 s at 70 ms") << 70 << 1 << 14;
        QTest::newRow("one sample") << 700 << 1 << 1;
        QTest::newRow("no sample") << 1500 << 1 << 0;
        QTest::newRow("period 0") << 0 << 10 << 0;
        QTest::newRow("negative period") << -70 << 10 << 0;
    }

    void sampleCounts() {
        QFETCH(int, period_ms);
        QFETCH(int, length);
        QFETCH(int, capacity);
        arx_reset(1); // response 0, 0, 1, 1, ..., gain 1: nothing below zero
        reg_init(period_ms);
        auto form = shown(length);
        QVERIFY(form);
        form->Redraw();
        QCOMPARE(form->ResponseCapacity, capacity);
        QCOMPARE(form->Response != nullptr, capacity > 0);

        const QImage& image = form->img->image();
        const int W = image.width();
        const int H = image.height();
        const Scale s = expected_scale({}, 1.0, H); // the samples lie within 0..g
        const int y0 = s.y0;
        QCOMPARE(y0, H - 21);
        const QFontMetrics metrics(form->FD);
        const bool curve = capacity > 1;
        QCOMPARE(pixels_of(image, BLUE).empty(), !curve);
        // The dotted line at g = 1, if the curve leaves any of it in sight.
        const std::set<int> grey = grey_rows(image, y0, metrics.height());
        QVERIFY(grey.empty() || (curve && grey == std::set<int>{clamp_row(s.y0 - s.ky, H)}));
        // Frame, both axes with their arrow heads and names, whatever the sample count.
        QCOMPARE(colour_at(image, 0, 0), BLACK);
        QCOMPARE(colour_at(image, W - 1, H - 1), BLACK);
        QCOMPARE(colour_at(image, 44, H / 2), BLACK);
        QCOMPARE(colour_at(image, 42, y0), BLACK);
        QCOMPARE(colour_at(image, 43, y0), BLACK);
        QCOMPARE(colour_at(image, W - 6, y0 - 1), BLACK);
        QCOMPARE(colour_at(image, 44, 4), BLACK);
        // speed in rev/s, left of the axis
        const int tw_y = metrics.horizontalAdvance("rev/s");
        const int tw_t = metrics.horizontalAdvance("t [s]");
        QVERIFY(tw_y <= 39);
        QVERIFY(any_ink_in(image, QRect(39 - tw_y, 1, tw_y, metrics.height())));
        QVERIFY(any_ink_in(image, QRect(W - tw_t - 1, y0 + 5, tw_t, metrics.height())));
    }

    // The time step is the first of 0.1, 0.2, 0.5, 1, ... giving at most 9 steps; ticks from
    // one step on, below L.
    void timeTicks_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("10 s") << 10 << QList<double>{2, 4, 6, 8};
        QTest::newRow("1 s") << 1 << QList<double>{0.2, 0.4, 0.6, 0.8};
        QTest::newRow("1000 s") << 1000 << QList<double>{200, 400, 600, 800};
    }

    void timeTicks() {
        QFETCH(int, length);
        QFETCH(QList<double>, ticks);
        auto form = shown(length);
        QVERIFY(form);
        const QImage& image = form->img->image();
        const int W = image.width();
        const int H = image.height();
        QCOMPARE(W, 321);
        const int y0 = H / 2; // the all-zero model
        std::set<int> expected;
        for (double v : ticks)
            expected.insert(static_cast<int>((W - 44) / static_cast<double>(length) * v) + 44);
        for (int row : {y0 - 2, y0 - 1, y0 + 1, y0 + 2}) {
            std::set<int> black;
            // Between the value axis and the arrow head at the right end.
            for (int x = 45; x < W - 8; ++x)
                if (colour_at(image, x, row) == BLACK) black.insert(x);
            QCOMPARE(black, expected);
        }
    }

    // Zero line, value ticks, steady-state line and the staircase, pixel for pixel.
    void curves_data() {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("step");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<double>>("response");
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("zero_at_bottom");
        QList<double> step_response(14, 1.0);
        step_response[0] = step_response[1] = 0.0;
        QList<double> pulse_response(14, 0.0);
        pulse_response[2] = 1.0;
        QTest::newRow("all-zero model, step")
            << false << true << 10 << QList<double>(142, 0.0) << 0.0 << false;
        QTest::newRow("reset model, step") << true << true << 1 << step_response << 1.0 << true;
        QTest::newRow("reset model, pulse") << true << false << 1 << pulse_response << 0.0 << true;
    }

    void curves() {
        QFETCH(bool, reset);
        QFETCH(bool, step);
        QFETCH(int, length);
        QFETCH(QList<double>, response);
        QFETCH(double, gain);
        QFETCH(bool, zero_at_bottom);
        if (reset) arx_reset(1);
        auto form = shown(length);
        QVERIFY(form);
        if (!step) form->CBpulse->setChecked(true); // the option's click redraws
        QCOMPARE(form->ResponseCapacity, static_cast<int>(response.size()));

        const QImage& image = form->img->image();
        const int W = image.width();
        const int H = image.height();
        const Scale s = expected_scale(response, gain, H);
        QCOMPARE(s.y0, zero_at_bottom ? H - 21 : H / 2);
        QCOMPARE(colour_at(image, 42, s.y0), BLACK);
        QCOMPARE(colour_at(image, 43, s.y0), BLACK);
        QCOMPARE(pixels_of(image, BLUE), expected_curve(response, s, W, H));

        const int th_y = QFontMetrics(form->FD).height();
        const std::set<int> tick_rows = expected_value_tick_rows(s, H, th_y);
        QVERIFY(tick_rows.size() >= 6);
        std::set<int> black_rows;
        for (int row = 9; row < H - 1; ++row) // below the arrow head, above the frame
            if (colour_at(image, 43, row) == BLACK) black_rows.insert(row);
        QCOMPARE(black_rows, tick_rows);

        // The dotted line at g, for a step only (the all-zero model's lies under the curve).
        const bool visible = step && gain != 0.0;
        QCOMPARE(grey_rows(image, s.y0, th_y),
                 visible ? std::set<int>{clamp_row(s.y0 - s.ky * gain, H)} : std::set<int>{});
    }

    // "Closed loop": the reset model y(k) = u(k-2) under a proportional law u = 0.05 (10 - y)
    // (no integral, no derivative), worked out here; a model that has not learnt gives no
    // tuning curves.
    void closedLoopOfAnUntrainedModel() {
        arx_setup(20, 0.07);
        arx_reset(1);
        reg_set_params(0.05, 0.0, 0.0, 1.0, 1.0, 1.0);
        auto form = shown(1);
        QVERIFY(form);
        QVERIFY(!form->CBclosed->isChecked());
        form->CBclosed->setChecked(true); // redraws
        QList<double> y(14, 0.0);
        double u[14];
        for (int i = 0; i < 14; ++i) {
            if (i >= 2) y[i] = u[i - 2];
            u[i] = std::clamp(0.05 * (10.0 - y[i]), 0.0, 1.0);
        }
        QCOMPARE(y[2], 0.5);
        const QImage& image = form->img->image();
        const Scale s = expected_scale(y, 10.0, image.height());
        QCOMPARE(pixels_of(image, BLUE), expected_curve(y, s, image.width(), image.height()));
        QVERIFY(pixels_of(image, 0x00A000).empty());
        QVERIFY(pixels_of(image, 0xD00000).empty());
        form->CBpulse->setChecked(true); // the pulse stays the model's own response
        QList<double> pulse(14, 0.0);
        pulse[2] = 1.0;
        const Scale ps = expected_scale(pulse, 0.0, image.height());
        QCOMPARE(pixels_of(form->img->image(), BLUE),
                 expected_curve(pulse, ps, image.width(), image.height()));
        arx_free();
    }

    // A model that has learnt: the curves of both tuning commands, dashed, with a legend.
    // A recorded step from rest to 10 rev/s at 70 ms, predicted for the same step: 0, 2, 6, 10,
    // 12, 11, then 10: overshoot (12 - 10) / 10 = 20 %, outside the 5 % band last at sample 5,
    // so settled after 6 periods, 0.42 s. The prediction (k = 0.05 on G = z^-2) is worked out
    // as in the test above.
    void closedLoopDrawsTheMeasuredStep() {
        arx_setup(20, 0.07);
        arx_reset(1);
        reg_set_params(0.05, 0.0, 0.0, 1.0, 1.0, 1.0);
        Step_record record;
        const QList<double> speeds = {0, 2, 6, 10, 12, 11, 10, 10, 10, 10, 10, 10, 10, 10};
        step_record_push(&record, 0, 0, 0.07);
        for (double y : speeds)
            step_record_push(&record, 10, y, 0.07);
        auto form = shown(1);
        QVERIFY(form);
        form->Measured = &record;
        form->CBclosed->setChecked(true); // redraws

        QList<double> y(14, 0.0);
        double u[14];
        int last_outside = -1;
        double overshoot = 0.0;
        for (int i = 0; i < 14; ++i) {
            if (i >= 2) y[i] = u[i - 2];
            u[i] = std::clamp(0.05 * (10.0 - y[i]), 0.0, 1.0);
            overshoot = std::max(overshoot, (y[i] - 10.0) / 10.0);
            if (std::abs(y[i] - 10.0) > 0.5) last_outside = i;
        }
        const QString now = QString("now: %1 %, %2")
                                .arg(100 * overshoot, 0, 'f', 1)
                                .arg(last_outside < 13 ? QString::number((last_outside + 1) * 0.07, 'f', 2) + " s"
                                                       : QString("-"));
        QCOMPARE(form->Legend, QStringList({now, "measured: 20.0 %, 0.42 s"}));

        const QList<double> measured = speeds;
        const QImage& image = form->img->image();
        const Scale scale = expected_scale(y + measured, 10.0, image.height());
        const Pixels orange = expected_curve(measured, scale, image.width(), image.height());
        Pixels blue = expected_curve(y, scale, image.width(), image.height());
        for (const auto& p : orange)
            blue.erase(p); // what the motor did lies on top
        QCOMPARE(pixels_of(image, BLUE), blue);
        QCOMPARE(pixels_of(image, 0xE08000), orange);

        // still coming in: six periods so far, drawn where they belong, not settled yet
        Step_record partial;
        step_record_push(&partial, 0, 0, 0.07);
        for (int i = 0; i < 6; ++i)
            step_record_push(&partial, 10, speeds[i], 0.07);
        form->Measured = &partial;
        form->Redraw();
        QCOMPARE(form->Legend.last(), QString("measured: 20.0 %, -"));
        int rightmost = 0;
        for (const auto& p : pixels_of(form->img->image(), 0xE08000))
            rightmost = std::max(rightmost, p.first);
        const double dx = double(image.width() - 45) / 13;
        QVERIFY(rightmost <= int(44 + 5 * dx));
        QVERIFY(rightmost >= int(44 + 4 * dx));

        // a record at another period than the regulator's is not this loop's
        reg_init(100);
        form->Redraw();
        QCOMPARE(form->Legend.size(), 1);
        form->Measured = nullptr;
        arx_free();
    }

    // A pulser faster than the loop settles: under k = 0.05 alone on G = z^-2 the loop never
    // comes within 5 % of the step (it levels at 0.05 / 1.05 of it), so a step that w ended
    // after 5 periods was shorter than its settling, and so is the one coming in (4 periods):
    // the measured line says so. A first step, or one after a step that lasted past the
    // horizon drawn, does not.
    void closedLoopSaysWhenTheStepIsShorterThanItsSettling() {
        arx_setup(20, 0.07);
        arx_reset(1);
        reg_set_params(0.05, 0.0, 0.0, 1.0, 1.0, 1.0);
        Step_record record;
        step_record_push(&record, 0, 0, 0.07);
        for (int i = 0; i < 5; ++i)
            step_record_push(&record, 10, 0.1 * i, 0.07);
        for (int i = 0; i < 4; ++i)
            step_record_push(&record, 0, 0.4 - 0.1 * i, 0.07);
        auto form = shown(1);
        QVERIFY(form);
        form->Measured = &record;
        form->CBclosed->setChecked(true); // redraws
        QCOMPARE(form->Legend.last(), QString("measured: 0.0 %, - step shorter than its settling"));
        Step_record first;
        step_record_push(&first, 0, 0, 0.07);
        for (int i = 0; i < 4; ++i)
            step_record_push(&first, 10, 0.1 * i, 0.07);
        form->Measured = &first;
        form->Redraw();
        QCOMPARE(form->Legend.last(), QString("measured: 0.0 %, -"));
        Step_record long_before = first;
        for (int i = 0; i < 30; ++i)
            step_record_push(&long_before, 10, 0.5, 0.07);
        step_record_push(&long_before, 0, 0.5, 0.07);
        form->Measured = &long_before;
        form->Redraw();
        QCOMPARE(form->Legend.last(), QString("measured: 0.0 %, -"));
        form->Measured = nullptr;
        arx_free();
    }

    // The prediction is of the step the motor made, with the law's clamp: on G = z^-2 (top
    // speed 1 rev/s at full drive) under k = 1 alone (Tt = 1), a step from 0.5 to 3 rev/s. The
    // loop starts settled at 0.5 (u = 0.5, I = 0.5). Then v = 3 - 0.5 + 0.5 = 3: u = 1 and the
    // back-calculation takes I down by 0.07 (v - 1) a period; y follows u two periods late:
    // 0.5, 0.5, then 1 for good, as v = 2 + I stays above 1 (I falls towards -1, never below).
    // Drawn as the change from the start: 0, 0, 0.5, 0.5, ...; the set-point's line at 2.5;
    // never within 5 % of it: "now: 0.0 %, -".
    void closedLoopPredictsTheMeasuredStepSaturating() {
        arx_setup(20, 0.07);
        arx_reset(1);
        reg_set_params(1.0, 0.0, 0.0, 1.0, 1.0, 1.0);
        Step_record record;
        step_record_push(&record, 0.5, 0.5, 0.07);
        for (int i = 0; i < 14; ++i)
            step_record_push(&record, 3.0, i < 2 ? 0.5 : 1.0, 0.07);
        auto form = shown(1);
        QVERIFY(form);
        form->Measured = &record;
        form->CBclosed->setChecked(true); // redraws
        QCOMPARE(form->Legend, QStringList({"now: 0.0 %, -", "measured: 0.0 %, -"}));
        QList<double> y(14, 0.5);
        y[0] = y[1] = 0.0;
        const QImage& image = form->img->image();
        const Scale scale = expected_scale(y + y, 2.5, image.height());
        QCOMPARE(pixels_of(image, 0xE08000), expected_curve(y, scale, image.width(), image.height()));
        form->Measured = nullptr;
        arx_free();
    }

    void closedLoopShowsWhatTheTuningCommandsWouldDo() {
        arx_set_filter(1);
        arx_set_learning(50, 1e-6);
        QVERIFY(arx_setup(20, 0.07) == 0);
        double y = 0;
        for (int k = 0; k < 40; ++k) { // y(k) = 0.7 y(k-1) + 3 u(k-1)
            const double u = (k / 5) % 2 ? 0.8 : 0.2;
            arx_update(u, y, nullptr, nullptr, nullptr);
            y = 0.7 * y + 3.0 * u;
        }
        QCOMPARE(arx_tune_state(), int(ARX_TUNE_READY));
        reg_set_params(0.022, 0.6, 0.025, 1.0, 1.0, 0.1);
        auto form = shown(3);
        QVERIFY(form);
        form->CBclosed->setChecked(true);
        const QImage& image = form->img->image();
        QVERIFY(!pixels_of(image, BLUE).empty());
        const Pixels once = pixels_of(image, 0x00A000), optimal = pixels_of(image, 0xD00000);
        QVERIFY(once.size() > 20);
        QVERIFY(optimal.size() > 20);
        // Dashed: some columns of the plot carry no pixel of the curve.
        std::set<int> columns;
        for (const auto& [x, row] : once)
            columns.insert(x);
        QVERIFY(int(columns.size()) < image.width() - 45);
        arx_free();
    }

    // Grows when a longer response is needed, never shrinks while open, released on close.
    void responseBuffer() {
        auto form = shown(1);
        QVERIFY(form);
        QCOMPARE(form->ResponseCapacity, 14);
        QVERIFY(form->Response != nullptr);
        form->UDlen->setValue(10); // the edit's change redraws
        QCOMPARE(form->ResponseCapacity, 142);
        form->UDlen->setValue(1);
        QCOMPARE(form->ResponseCapacity, 142);
        form->close();
        QVERIFY(!form->isVisible());
        QCOMPARE(form->Response, nullptr);
        QCOMPARE(form->ResponseCapacity, 0);
        form->CBpulse->setChecked(true); // the option's click redraws
        QCOMPARE(form->ResponseCapacity, 14);
        QVERIFY(form->Response != nullptr);
    }

    // An unstable model's response saturates at +-DBL_MAX: the range stays within +-1e300,
    // the zero line where that range puts it and the curve on the image, clamped to its edges.
    void saturatedResponses_data() {
        QTest::addColumn<double>("pole");
        QTest::addColumn<bool>("both_signs");
        QTest::newRow("growing") << 1.5 << false;
        QTest::newRow("growing and alternating") << -1.5 << true;
    }

    void saturatedResponses() {
        QFETCH(double, pole);
        QFETCH(bool, both_signs);
        learn_unstable_model(pole);
        const int n = static_cast<int>(1000 / 0.07);
        double m[6];
        arx_get_model(nullptr, m, nullptr, nullptr, nullptr);
        QList<double> response(n);
        const double one = 1.0;
        QCOMPARE(arx_simulate(m, &one, response.data(), n, 1), 0);
        const auto [low, high] = std::minmax_element(response.begin(), response.end());
        QCOMPARE(*high, DBL_MAX);
        QCOMPARE(*low == -DBL_MAX, both_signs);
        const double gain = (m[0] + m[1] + m[2]) / (1 + m[3] + m[4] + m[5]);

        auto form = shown(1000);
        QVERIFY(form);
        QCOMPARE(form->ResponseCapacity, n);
        const QImage& image = form->img->image();
        const int W = image.width();
        const int H = image.height();
        const Scale s = expected_scale(response, gain, H);
        QVERIFY(s.y0 > 0 && s.y0 < H - 1);
        QCOMPARE(colour_at(image, 42, s.y0), BLACK);
        QCOMPARE(colour_at(image, 43, s.y0), BLACK);
        const Pixels curve = pixels_of(image, BLUE);
        QCOMPARE(curve, expected_curve(response, s, W, H));
        std::set<int> edge_rows;
        for (const auto& pixel : curve)
            if (pixel.second == 0 || pixel.second == H - 1) edge_rows.insert(pixel.second);
        const std::set<int> expected_edges =
            both_signs ? std::set<int>{0, H - 1} : std::set<int>{0};
        QCOMPARE(edge_rows, expected_edges);
    }
};

QTEST_MAIN(MsFormTest)
#include "ms_form_test.moc"
