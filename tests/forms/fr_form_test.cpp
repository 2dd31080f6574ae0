// The frequency-response window on a loop of known margins: the model G = z^-2 (the reset
// model) under k = 0.5, Ti = T = 0.1 s, no D gives L = 0.5 z^-2 / (1 - z^-1), whose figures are
// worked out by hand in tests/model/frequency_response_test.cpp: gain crossover 5.05361 rad/s
// (0.804 Hz) with PM 46.57 deg, phase crossover pi / 3 / T = 10.472 rad/s (1.67 Hz) with
// GM 6.02 dB.
#include <QTest>
#include <cmath>
#include <complex>
#include <set>

#include "control/regulator.h"
#include "control/sys_model.h"
#include "forms/fr_form.h"
#include "plot/image_view.h"

namespace {

constexpr QRgb MARK = 0x800080;
constexpr QRgb MODEL = 0x0000FF;
constexpr QRgb LOOP = 0xEE3300;

std::set<int> columns_of(const QImage& image, QRgb colour) {
    std::set<int> columns;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour) columns.insert(x);
    return columns;
}

// Largest 1 / |1 + L| of the known loop, from its formula on a fine grid.
double known_loop_ms(double k) {
    double peak = 0.0;
    for (int i = 1; i <= 100000; ++i) {
        const double wT = M_PI * i / 100000;
        const std::complex<double> L = k * std::polar(1.0, -wT) / (std::polar(1.0, wT) - 1.0);
        peak = std::max(peak, 1.0 / std::abs(1.0 + L));
    }
    return peak;
}

// Reported margins with Ms 1.4 (or ms), no list of crossovers unless added.
Freq_margins reported(bool stable, double wc, double pm, double w180, double gm, double ms = 1.4) {
    Freq_margins m{};
    m.stable = stable;
    m.gain_crossover = wc;
    m.phase_margin = pm;
    m.phase_crossover = w180;
    m.gain_margin = gm;
    m.ms = ms;
    return m;
}

} // namespace

class FrFormTest : public QObject {
    Q_OBJECT

    void knownLoop(double k) {
        reg_init(100);
        reg_set_params(k, 0.1, 0.0, 3.0, 1.0, 1.0);
    }

  private slots:
    void init() {
        arx_init();
        QVERIFY(arx_setup(20, 0.1) == 0);
        arx_reset(1); // shown model b2 = 1: G = z^-2
    }
    void cleanup() { arx_free(); }

    void marginsOfAKnownLoop() {
        knownLoop(0.5);
        TFRForm form;
        QCOMPARE(form.windowTitle(), QString("Frequency response"));
        form.show();
        form.Redraw();
        QVERIFY(form.Margins.stable);
        QVERIFY(std::abs(form.Margins.gain_crossover - 5.05361) < 1e-5);
        QVERIFY(std::abs(form.Margins.phase_margin - 46.5675) < 1e-4);
        QVERIFY(std::abs(form.Margins.phase_crossover - M_PI / 3 / 0.1) < 1e-6);
        QVERIFY(std::abs(form.Margins.gain_margin - 6.0206) < 1e-4);
        const double ms = known_loop_ms(0.5);
        QVERIFY(std::abs(form.Margins.ms - ms) < 1e-5);
        QCOMPARE(form.Figures, QString("PM 46.6° at 0.804 Hz, GM 6.02 dB at 1.67 Hz, Ms %1")
                                   .arg(ms, 0, 'f', 2));

        // drawn: both curves, and the two crossovers as lines log10(1.6667 / 0.80431) =
        // 0.3164 of the three decades apart
        const QImage& image = form.img->image();
        QVERIFY(columns_of(image, MODEL).size() > 100);
        QVERIFY(columns_of(image, LOOP).size() > 100);
        const std::set<int> marks = columns_of(image, MARK);
        QCOMPARE(marks.size(), size_t(2));
        const int plot_width = image.width() - 40 - 4; // the panels' width
        const double expected = 0.31643 / 3.0 * (plot_width - 1);
        QVERIFY2(std::abs(*marks.rbegin() - *marks.begin() - expected) <= 1.5,
                 qPrintable(QString::number(*marks.rbegin() - *marks.begin())));
    }

    // k = 5: L = 5 z^-2 / (1 - z^-1), unstable (z^2 - z + 5); |L| = 5 where the phase is
    // -180 deg: GM = -20 log10 5 = -13.98 dB.
    void unstableLoopSaysSo() {
        knownLoop(5.0);
        TFRForm form;
        form.show();
        form.Redraw();
        QVERIFY(!form.Margins.stable);
        // |L| = 2.5 / (2 sin(w T / 2)) >= 1.25: never down to 0 dB.
        QCOMPARE(form.Figures, QString("loop unstable, no gain crossover, GM -13.98 dB at 1.67 Hz"));
    }

    // The figures' line says in words what is missing, and a second line names the crossovers
    // other than the reported ones.
    void figuresLine_data() {
        QTest::addColumn<bool>("stable");
        QTest::addColumn<double>("wc");
        QTest::addColumn<double>("w180");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << true << 2 * M_PI * 0.5 << 2 * M_PI * 12.5
                              << "PM 50.0° at 0.5 Hz, GM 10.00 dB at 12.5 Hz, Ms 1.40";
        QTest::newRow("no phase crossover") << true << 2 * M_PI * 0.5 << 0.0
                                            << "PM 50.0° at 0.5 Hz, no phase crossover, Ms 1.40";
        QTest::newRow("no crossover") << true << 0.0 << 0.0
                                      << "no gain crossover, no phase crossover, Ms 1.40";
        QTest::newRow("unstable") << false << 2 * M_PI * 0.5 << 0.0
                                  << "loop unstable, PM 50.0° at 0.5 Hz, no phase crossover";
    }

    void figuresLine() {
        QFETCH(bool, stable);
        QFETCH(double, wc);
        QFETCH(double, w180);
        QFETCH(QString, text);
        const Freq_margins m = reported(stable, wc, 50.0, w180, 10.0);
        QCOMPARE(TFRForm::FiguresOf(m), text);
    }

    void otherCrossoversNamed() {
        Freq_margins m = reported(true, 2 * M_PI * 1.5, 3.9, 2 * M_PI * 1.5, 1.05, 2.31);
        m.gain_crossings = 3;
        m.gain_crossing[0] = {2 * M_PI * 0.17, 127.2};
        m.gain_crossing[1] = {2 * M_PI * 0.826, 127.64};
        m.gain_crossing[2] = {m.gain_crossover, m.phase_margin};
        m.phase_crossings = 2;
        m.phase_crossing[0] = {m.phase_crossover, m.gain_margin};
        m.phase_crossing[1] = {2 * M_PI * 5, 27.7256};
        QCOMPARE(TFRForm::FiguresOf(m),
                 QString("PM 3.9° at 1.5 Hz, GM 1.05 dB at 1.5 Hz, Ms 2.31\nother crossovers: PM "
                         "127.2° at 0.17 Hz, 127.6° at 0.826 Hz; GM 27.73 dB at 5 Hz"));
    }

    // The loop of the margin rules' test of several crossovers (tests/model): the
    // third gain crossover reported, the two others named on the second line.
    void severalCrossoversOfARealLoop() {
        reg_init(100);
        reg_set_params(2.0, 1.0, 0.0, 3.0, 1.0, 1.0);
        const double p0 = 0.5, r = 0.9, s1 = -2 * r * std::cos(M_PI / 4), s2 = r * r;
        const double model[6] = {0.1, 0, 0, s1 - p0, s2 - p0 * s1, -p0 * s2};
        Freq_margins m{};
        QVERIFY(freq_margins(model, reg_get_law(), &m) == 0);
        QCOMPARE(m.gain_crossings, 3);
        const QStringList lines = TFRForm::FiguresOf(m).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QString("PM %1°").arg(m.gain_crossing[2].margin, 0, 'f', 1)),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QString("other crossovers: PM %1° at ")
                                         .arg(m.gain_crossing[0].margin, 0, 'f', 1)),
                 qPrintable(lines[1]));
    }
};

QTEST_MAIN(FrFormTest)
#include "fr_form_test.moc"
