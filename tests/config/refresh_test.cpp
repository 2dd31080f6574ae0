// The display refresh: readouts, indicators, charts and the controls that follow the loop,
// driven through the real units (encoder, PWM synthesiser, regulator, model, wave view).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <vector>

#include "app/main_form.h"
#include "app/number_format.h"
#include "audio/vantor_inout.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "forms/mpz_form.h"
#include "forms/ms_form.h"
#include "forms/pz_form.h"
#include "plot/graph.h"
#include "plot/image_view.h"

namespace {

constexpr int RATE = 48000;
constexpr int FRAMES = 3360; // one 70 ms buffer
constexpr int PPR = 24;

// Quadrature encoder tracks for a speed in rev/s (negative: backwards), fed to the decoder
// over a few buffers; the last buffer is returned for the wave view.
std::vector<uint8_t> turn_at(double speed) {
    enc_init(2, PPR, 16);
    // At 10 rev/s this is 10 * 24 / 48000 = 0.005, or 200 frames for one cycle. The sign is
    // dropped because the direction is carried by the phase lead alone.
    const double cycles_per_frame = std::abs(speed) * PPR / RATE;
    // Turning forwards the right track leads the left by a quarter period.
    const double lead = speed >= 0 ? 0.25 : -0.25;
    // A square wave: the first half of each cycle is high and the second low, 100 above and below
    // the middle of 128. floor also handles the negative phase at the start of a backward turn:
    // -0.25 has the fraction 0.75 and is low.
    auto level = [](double cycles) { return cycles - std::floor(cycles) < 0.5 ? 228 : 28; };
    std::vector<uint8_t> buffer(2 * FRAMES);
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < FRAMES; ++i) {
            // The phase runs on through all four buffers. Starting again from zero in each would
            // put a jump at the border, which the decoder could take for an edge.
            const double cycles = (b * FRAMES + i) * cycles_per_frame;
            // The samples are interleaved, left track at even and right track at odd places, so a
            // buffer holds 2 * 3360 = 6720 bytes.
            buffer[2 * i] = uint8_t(level(cycles));
            buffer[2 * i + 1] = uint8_t(level(cycles + lead));
        }
        enc_process(buffer.data(), FRAMES, RATE);
    }
    return buffer;
}

double measured_speed() {
    const Enc_state* enc = nullptr;
    enc_get_state(&enc);
    return enc->speed.load();
}

double duty() {
    // The start value lies outside the range of a duty, so a getter that stored nothing would show
    // up in the comparisons.
    double d = -1;
    pwm_get_duty(&d);
    return d;
}

double set_point() {
    double w = -1;
    reg_get_w(&w);
    return w;
}

// Columns of the image that hold `colour` (RGB) below the legend rows.
int columns_with(const QImage& image, uint32_t colour, int from_row) {
    // A column counts once however many of its pixels match, because the inner loop stops at the
    // first. The mask drops the alpha byte; the other 24 bits have to match exactly, so blended
    // pixels don't count.
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = from_row; y < image.height(); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour) {
                ++columns;
                break;
            }
    return columns;
}

constexpr uint32_t Y_COLOUR = 0x00EE00;
constexpr uint32_t PRED_COLOUR = 0x22AAEE;
constexpr int BELOW_LEGEND = 20;

} // namespace

// The test framework runs init before and cleanup after each test function, so each gets its own
// folder, form and wave store. The encoder, PWM, regulator and model are reached through free
// functions, and the tests set the values in them that they check.
class RefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after the folder, so it is destroyed before it if cleanup didn't run.
    std::unique_ptr<TMForm> form;

    // The motor turns at `speed`; its last buffer is the one the wave view shows.
    void turn(double speed) {
        const std::vector<uint8_t> buffer = turn_at(speed);
        // A refresh shows new figures only when a complete buffer is stored, so tests that expect
        // new readouts call turn before refresh.
        graph_wave_store(buffer.data(), FRAMES);
        // The tolerance is tight enough for the text checks: 0.005 rev/s is 0.3 rpm, so 1.26 rev/s
        // gives 75.3 to 75.9 rpm and rounds to 76 either way. A failure here returns only from
        // this helper; the calling test is marked as failed but runs on.
        QVERIFY2(std::abs(measured_speed() - speed) < 0.005,
                 qPrintable(QString::number(measured_speed())));
    }

    void refresh() { form->RefreshView(IO_IN_DATA); }

    // A first-order plant under a square input fills a small store: the model has learnt and
    // has a critical point.
    void teachModel() {
        arx_setup(20, 0.07);
        arx_enable(1);
        arx_set_learning(50, 1e-6);
        double y = 0;
        for (int k = 0; k < 40; ++k) {
            // Five steps at 0.2 alternate with five at 0.8, so the input keeps changing and the
            // model has something to learn from.
            const double u = (k / 5) % 2 ? 0.8 : 0.2;
            arx_update(u, y, nullptr, nullptr, nullptr);
            // Advanced after the update, so the model sees the output as it was before this input
            // acted. From 0 with an input of 0.2 the output goes to 0.6, then to 0.7 * 0.6 + 0.6 =
            // 1.02.
            y = 0.7 * y + 3.0 * u;
        }
        QCOMPARE(arx_tune_state(), int(ARX_TUNE_READY));
    }

  private slots:
    // The expected texts use a decimal point, so the locale is fixed before the first form is
    // built and the result doesn't depend on the machine's settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        // Has to come before the form is built, or a config.ini in the folder the tests were
        // started from could change the starting values.
        QDir::setCurrent(dir->path()); // no config.ini: the designed values
        form = std::make_unique<TMForm>();
        form->show();
        // Room for one buffer of two tracks, the size that turn stores.
        QCOMPARE(graph_wave_alloc(2 * FRAMES), 0);
    }

    void cleanup() {
        // The form goes first, while the wave store its refresh reads still exists. The working
        // folder is then moved elsewhere before the temporary one is deleted, since some platforms
        // refuse to remove the current folder.
        form.reset();
        graph_wave_free();
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    void deviceCodesWriteTheStatusPanel() {
        form->RefreshView(IO_IN_OPEN);
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor opened ..."));
        form->RefreshView(IO_IN_CLOSE);
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor closed ..."));
        // Neither this code nor the unknown -1 may touch the panel, so the text from the close
        // stays. Panel 3 still has its bare caption because no refresh with data has run.
        form->RefreshView(IO_OUT_DONE);
        form->RefreshView(-1);
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor closed ..."));
        QCOMPARE(form->StatusPanels[3]->text(), QString(" SD cycles:"));
    }

    void speedReadouts_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("hz");
        QTest::addColumn<QString>("rpm");
        // Both texts are rounded and not cut off: 1.26 gives 1.3, and 1.26 * 60 = 75.6 gives 76.
        // Turning backwards keeps the sign in both.
        QTest::newRow("1.26") << 1.26 << "1.3 Hz"
                              << "76 rpm";
        QTest::newRow("37.9") << 37.9 << "37.9 Hz"
                              << "2274 rpm";
        QTest::newRow("backwards -12.7") << -12.7 << "-12.7 Hz"
                                         << "-762 rpm";
    }

    void speedReadouts() {
        QFETCH(double, speed);
        QFETCH(QString, hz);
        QFETCH(QString, rpm);
        turn(speed);
        refresh();
        QCOMPARE(form->Efreq->text(), hz);
        QCOMPARE(form->Erpm->text(), rpm);
    }

    void dutyReadoutAndTrackBar_data() {
        QTest::addColumn<double>("d");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("position");
        QTest::newRow("0.5") << 0.5 << "50" << 50;
        QTest::newRow("0.25") << 0.25 << "25" << 75;
        // The bar runs opposite to the duty, and each figure is truncated on its own: 33.3 becomes
        // 33 and 100 - 33.3 = 66.7 becomes 66, so the two don't add up to 100.
        QTest::newRow("0.333 truncates both ways") << 0.333 << "33" << 66;
    }

    void dutyReadoutAndTrackBar() {
        QFETCH(double, d);
        QFETCH(QString, shown);
        QFETCH(int, position);
        // The track bar follows the duty in automatic mode; the next test shows that it stays put
        // in manual mode.
        form->RBauto->setChecked(true);
        turn(10.0);
        pwm_set_duty(d);
        QVERIFY(std::abs(duty() - d) < 0.001);
        refresh();
        QCOMPARE(form->Eduty->text(), shown);
        QCOMPARE(form->TBpwm->value(), position);
    }

    void manualModeScrollBarFollowsTheSpeed_data() {
        QTest::addColumn<bool>("bidirect");
        QTest::addColumn<int>("range");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("position");
        // The position is cut towards zero: 37.9 gives 37 and -12.7 gives -12, where rounding down
        // would give -13. Speeds outside the range stop at its ends, which is 0 for a negative
        // speed when only one direction is allowed.
        QTest::newRow("37.9") << false << 50 << 37.9 << 37;
        QTest::newRow("above the range") << false << 50 << 60.0 << 50;
        QTest::newRow("negative, bidirectional") << true << 60 << -12.7 << -12;
        QTest::newRow("negative, one way") << false << 50 << -12.7 << 0;
    }

    void manualModeScrollBarFollowsTheSpeed() {
        QFETCH(bool, bidirect);
        QFETCH(int, range);
        QFETCH(double, speed);
        QFETCH(int, position);
        QVERIFY(form->RBman->isChecked());
        // Set before the range, because the change of the range is what applies both settings to
        // the scroll bar.
        form->CBspdSym->setChecked(bidirect);
        form->UDspdMax->setValue(range); // re-ranges the scroll bar with "Bidirect"
        pwm_set_duty(0.5);
        // Taken before the refresh, to show at the end that manual mode moves the scroll bar and
        // leaves the track bar alone.
        const int track_bar = form->TBpwm->value();
        turn(speed);
        refresh();
        QCOMPARE(form->SBtest->value(), position);
        QCOMPARE(set_point(), double(position)); // through the scroll bar's own handler
        QCOMPARE(form->TBpwm->value(), track_bar);
    }

    void limitIndicatorFollowsTheRegulator() {
        turn(10.0);
        // The normal background is read from the Window role but compared with the Base role
        // later: with no limit active the indicator blends into the form.
        const QColor face = form->Exlim->palette().color(QPalette::Window);
        reg_set_params(1000, 1, 0.001, 3, 1, 1); // any error saturates the output
        reg_set_w(50);
        double u = 0;
        // One step at speed 0 against a set point of 50 is enough to set the limit flag that the
        // refresh then reads.
        reg_step(0.0, &u);
        QCOMPARE(reg_get_limit(), 1);
        refresh();
        QCOMPARE(form->Exlim->palette().color(QPalette::Base), QColor(Qt::red));
        QCOMPARE(form->Exlim->text(), QString());
        reg_set_manual(1, 0.5); // a held duty is never clamped
        reg_step(0.0, &u);
        QCOMPARE(reg_get_limit(), 0);
        refresh();
        QCOMPARE(form->Exlim->palette().color(QPalette::Base), face);
    }

    void modelFiguresGoToTheirPlaces() {
        // A larger store and a wider error bound than in teachModel. The 50 and the 1.0 given to
        // arx_set_learning come back as "/50" and "/1.000" in the status panels.
        arx_setup(200, 0.07);
        arx_enable(1);
        arx_set_learning(50, 1.0);
        double y = 0;
        for (int k = 0; k < 60; ++k) { // a first-order plant under a square input
            const double u = (k / 7) % 2 ? 0.8 : 0.2;
            arx_update(u, y, nullptr, nullptr, nullptr);
            y = 0.8 * y + 2.0 * u;
        }
        turn(10.0);
        refresh();
        double y_pred, model[6], critical[2], learn_error;
        int learn_cycles;
        // The expected texts come from the same model and the same formatting as the form, so this
        // test checks that each figure lands in its own field, not that the numbers are right.
        arx_get_model(&y_pred, model, critical, &learn_error, &learn_cycles);
        double K, Ti, Td;
        arx_zn_tune(&K, &Ti, &Td);
        // Follows the order of the model array: first the three B coefficients, then the three A
        // coefficients.
        const QLabel* labels[6] = {form->STarxB1, form->STarxB2, form->STarxB3,
                                   form->STarxA1, form->STarxA2, form->STarxA3};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(labels[i]->text(), format_float(model[i], "0.0000"));
        QCOMPARE(form->EarxKk->text(), format_float(critical[0], "0.000"));
        QCOMPARE(form->EarxTk->text(), format_float(critical[1], "0.000"));
        QCOMPARE(form->EarxK->text(), format_float(K, "0.000"));
        QCOMPARE(form->EarxTi->text(), format_float(Ti, "0.000"));
        QCOMPARE(form->EarxTd->text(), format_float(Td, "0.000"));
        QCOMPARE(form->StatusPanels[3]->text(), QString(" SD cycles: %1/50").arg(learn_cycles));
        QCOMPARE(form->StatusPanels[4]->text(),
                 " SD error: " + format_float(learn_error, "0.000") + "/1.000");
    }

    void adaptiveTuningWaitsForALearntModelAndSaysSo() {
        turn(10.0);
        arx_setup(20, 0.07);
        // The reset comes after the setup and no update follows, so the tuner has no learnt model
        // to work from.
        arx_reset(1);
        // A marker no tuning put there: if it is still in place after the refresh, nothing was
        // written to the entry.
        form->EregSk->setText("9.9999");
        arx_adaptive(1);
        refresh();
        // Switched off right after the refresh, before the checks, so that a failing check, which
        // leaves the function at once, doesn't leave adaptive tuning on for the next test.
        arx_adaptive(0);
        QCOMPARE(form->EregSk->text(), QString("9.9999"));
        QVERIFY2(form->StatusMessage->text().startsWith(
                     " Adaptive-tune: waiting: the model has not learnt"),
                 qPrintable(form->StatusMessage->text()));
    }

    void adaptiveTuningShowsTheConstantsInForceAndOnlyThen() {
        turn(10.0);
        teachModel();
        for (QLineEdit* e : {form->EregSk, form->EregSti, form->EregStd, form->EregSn})
            e->setText("9.9999");
        // The model is ready at this point, so the untouched entries show that it is the switch,
        // and not a lack of data, that holds the update back.
        arx_adaptive(0);
        refresh();
        for (QLineEdit* e : {form->EregSk, form->EregSti, form->EregStd})
            QCOMPARE(e->text(), QString("9.9999"));

        // the tuner's guard decides what is in force; the entries show it
        reg_set_params(0.3333, 0.4444, 0.0555, 1.0, 1.0, 0.1234);
        arx_adaptive(1);
        refresh();
        arx_adaptive(0);
        // These values were given to the regulator directly, so the entries show its constants and
        // not the tuner's proposal. The first three have four decimals and EregStt three, so
        // 0.1234 reads "0.123"; EregSn isn't part of the update and keeps its marker.
        QCOMPARE(form->EregSk->text(), QString("0.3333"));
        QCOMPARE(form->EregSti->text(), QString("0.4444"));
        QCOMPARE(form->EregStd->text(), QString("0.0555"));
        QCOMPARE(form->EregStt->text(), QString("0.123"));
        QCOMPARE(form->EregSn->text(), QString("9.9999"));
    }

    void predictionIsDrawnOnlyWhileShownWithItsWholeHistory() {
        form->RBauto->setChecked(true);
        turn(30.0);
        reg_set_w(15);
        double y_pred = 0;
        arx_get_model(&y_pred, nullptr, nullptr, nullptr, nullptr);
        // The prediction must lie well away from the speed of 30 and the set point of 15;
        // otherwise another trace could cover its pixels and the column counts would mean nothing.
        QVERIFY(std::abs(y_pred - 30) > 2 && std::abs(y_pred - 15) > 2);

        form->BtnArxTrace->setChecked(false);
        for (int i = 0; i < 20; ++i)
            refresh();
        const QImage& image = form->ImgSpd->image();
        // Makes sure there is a real area below the legend, as the check for no prediction pixels
        // would pass on an image that is too low.
        QVERIFY(image.height() > 2 * BELOW_LEGEND);
        QVERIFY(columns_with(image, Y_COLOUR, BELOW_LEGEND) >= 19);
        QCOMPARE(columns_with(image, PRED_COLOUR, BELOW_LEGEND), 0);

        form->BtnArxTrace->setChecked(true);
        refresh();
        // A single refresh since the trace was switched on gives at least 20 columns, so the
        // points were recorded while it was hidden. Recording only while shown would leave just
        // the newest one.
        QVERIFY(columns_with(form->ImgSpd->image(), PRED_COLOUR, BELOW_LEGEND) >= 20);
    }

    void aRefreshWithoutACompleteBufferChangesNothing() {
        form->RBauto->setChecked(true);
        turn(20.0);
        pwm_set_duty(0.5);
        refresh();
        const QStringList texts = {form->Efreq->text(), form->Erpm->text(), form->Eduty->text(),
                                   form->StatusPanels[3]->text(), form->StatusPanels[4]->text()};
        // A copy is needed because image() refers to the live picture, which a later refresh may
        // draw over.
        const QImage speed_image = form->ImgSpd->image().copy();
        const int pos = form->SpeedChart.pos[0];
        const int track_bar = form->TBpwm->value();

        // Fresh storage: ready = 0, as while a store is copying a new buffer.
        QCOMPARE(graph_wave_alloc(2 * FRAMES), 0);
        // turn_at and not turn, since turn would also store the buffer and make it complete. The
        // new speed and duty differ from those on show, so a refresh that went ahead would change
        // the texts.
        turn_at(33.0);
        pwm_set_duty(0.25);
        refresh();
        QCOMPARE((QStringList{form->Efreq->text(), form->Erpm->text(), form->Eduty->text(),
                              form->StatusPanels[3]->text(), form->StatusPanels[4]->text()}),
                 texts);
        QCOMPARE(form->ImgSpd->image(), speed_image);
        QCOMPARE(form->SpeedChart.pos[0], pos);
        QCOMPARE(form->TBpwm->value(), track_bar);
    }

    // Each visible auxiliary window is redrawn by a refresh with data; a hidden one is not.
    void visibleAuxiliaryWindowsAreRedrawn() {
        const std::vector<std::pair<QWidget*, TImage*>> windows = [this] {
            auto* critical = form->findChild<TPZForm*>();
            auto* model = form->findChild<TMPZForm*>();
            auto* response = form->findChild<TMSForm*>();
            return std::vector<std::pair<QWidget*, TImage*>>{
                {critical, critical->img}, {model, model->img}, {response, response->img}};
        }();
        for (size_t shown = 0; shown < windows.size(); ++shown) {
            for (size_t i = 0; i < windows.size(); ++i) {
                // Exactly one window is visible in each round, so a window redrawn by mistake can
                // be told apart from the one that should be.
                windows[i].first->setVisible(i == shown);
                windows[i].second->resize(320, 240);
                windows[i].second->image() = QImage(320, 240, QImage::Format_RGB32);
                // Plain green serves as the mark of an image nobody has painted; the pixel near
                // the corner is compared with it after the refresh.
                windows[i].second->image().fill(Qt::green);
            }
            turn(10.0);
            refresh();
            for (size_t i = 0; i < windows.size(); ++i) {
                const bool untouched =
                    (windows[i].second->image().pixel(1, 1) & 0xFFFFFF) == 0x00FF00;
                // A window has to be untouched exactly when it is hidden, so this catches both a
                // missing redraw and an unwanted one.
                QVERIFY2(untouched == (i != shown), qPrintable(QString("window %1").arg(i)));
            }
        }
    }
};

// Supplies main with the application object that the widgets need, and runs the private slots as
// tests.
QTEST_MAIN(RefreshTest)
#include "refresh_test.moc"
