// The main window: numeric entry, key filter, parameter groups, modes and set-point
// generator, manual duty, Start/Stop on the simulator, clipboard, help, layout.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <set>

#include "app/help_path_dialog.h"
#include "app/main_form.h"
#include "control/retune_log.h"
#include "app/number_format.h"
#include "engine/recording.h"
#include "audio/sim_device.h"
#include "control/encoder.h"
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"
#include "forms/ab_form.h"
#include "forms/mpz_form.h"
#include "forms/messages_form.h"
#include "forms/ms_form.h"
#include "forms/pz_form.h"
#include "forms/sim_form.h"
#include "plot/chart_scale.h"
#include "plot/image_view.h"
#include "tests/app/press_go.h"
#include "tests/app/sim_lockstep.h"
#include "tests/support/url_catcher.h"

namespace {

double reg_field(const QString& name) {
    const Pid_law law = reg_get_law();
    if (name == "k") return law.k;
    if (name == "Ti") return law.Ti;
    if (name == "Td") return law.Td;
    if (name == "N") return law.N;
    if (name == "beta") return law.beta;
    if (name == "Tt") return law.Tt;
    return -1.0;
}

double reg_w() {
    double w = -1.0;
    reg_get_w(&w);
    return w;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMForm> form;
    QTemporaryDir start_dir; // no config.ini, no help page

    TMForm& shown() {
        form = std::make_unique<TMForm>();
        form->show();
        return *form;
    }

    void enter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }

    // The simulator is the last device of both lists; 50 ms keeps the runs short.
    static void useSimulator(TMForm& f) {
        f.CBinDevs->setCurrentIndex(f.CBinDevs->count() - 1);
        f.CBoutDevs->setCurrentIndex(f.CBoutDevs->count() - 1);
        f.UDper->setValue(50);
    }

    // Ticks of the generator after choosing a mode, each tick's set-point.
    QList<int> ticks(int count) {
        QList<int> out;
        for (int i = 0; i < count; ++i) {
            form->TimerPulserTimer();
            out.append(int(reg_w()));
        }
        return out;
    }

    // Runs `action`, which may show a modal dialog of type Dialog: `inspect` sees it, then it
    // is closed. False when no such dialog showed.
    template <class Dialog>
    static bool with_modal(const std::function<void()>& action,
                           const std::function<void(Dialog*)>& inspect) {
        bool seen = false;
        QTimer timer; // dies with this call, so it never fires into a finished one
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, [&] {
            auto* shown = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (shown == nullptr) return;
            seen = true;
            inspect(shown);
            shown->accept();
        });
        timer.start(0);
        action();
        return seen;
    }

    // Opens whatever message box `action` shows, records it and closes it.
    struct Box {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool seen = false;
    };
    static Box catch_box(const std::function<void()>& action) {
        Box box;
        box.seen = with_modal<QMessageBox>(action, [&box](QMessageBox* shown) {
            box = {shown->text(), shown->windowTitle(), shown->icon(), true};
        });
        return box;
    }

  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(QDir::setCurrent(start_dir.path()));
    }

    void cleanup() {
        form.reset();
        running = 0; // a failed check may leave the loop marked running
        QLocale::setDefault(QLocale::c());
    }

    void patternFormat_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("Hz") << 1.26 << "0.0 Hz"
                            << "1.3 Hz";
        QTest::newRow("rpm rounds") << 75.6 << "0 rpm"
                                    << "76 rpm";
        QTest::newRow("four decimals") << 0.022 << "0.0000"
                                       << "0.0220";
        QTest::newRow("no group separator") << 1000.0 << "0.0000"
                                            << "1000.0000";
        QTest::newRow("negative") << -12.7 << "0.0 Hz"
                                  << "-12.7 Hz";
        QTest::newRow("rounds to zero without sign") << -0.04 << "0.0"
                                                     << "0.0";
        QTest::newRow("no number in pattern") << 7.4 << ""
                                              << "7";
    }
    void patternFormat() {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(format_float(value, pattern), text);
    }

    void patternFormatUsesLocaleSeparator() {
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(format_float(0.5, "0.000", german), QString("0,500"));
        QCOMPARE(format_float(12345.25, "0.0 Hz", german), QString("12345,3 Hz"));
    }

    // Each entry of the retune log once in the message panel, in its words; an entry the ring
    // overwrote before the refresh read it is passed over.
    void retuningsInThePanel() {
        TMForm& f = shown();
        retune_log_clear();
        retune_log_add({3.5, RETUNE_APPLIED, {0.022, 0.6, 0.025, 0.1}, {0.03, 0.4, 0.02, 0.01}, 0, 0,
                        RETUNE_SHORT_SEARCH});
        f.ShowRetunings();
        QCOMPARE(f.Messages.text(), QString(" Adaptive-tune: k 0.022 -> 0.03, Ti 0.6 -> 0.4, Td "
                                            "0.025 -> 0.02, Tt 0.1 -> 0.01 (short search)"));
        retune_log_add({4.5, RETUNE_REFUSED_BOUNDS, {0.03, 0.4, 0.02, 0.01}, {0.2, 0.1, 0, 0.01},
                        0.35, 2.5, RETUNE_BY_RULE});
        f.ShowRetunings();
        const QString refused(" Adaptive-tune: kept k 0.03, Ti 0.4: k 0.2, Ti 0.1 break the bounds: "
                              "overshoot 35.0 % (at most 10 %), |S| 2.500 (at most 1.6)");
        QCOMPARE(f.Messages.text(), refused);
        for (int i = 0; i < RETUNE_LOG_SIZE + 1; ++i)
            retune_log_add({5.0, RETUNE_REFUSED_NOT_FOUND, {1, 1, 0, 0.1}, {}, 0, 0, RETUNE_FULL_SEARCH});
        f.ShowRetunings();
        QCOMPARE(f.RetunesShown, retune_log_count());
        QCOMPARE(f.Messages.text(),
                 QString(" Adaptive-tune: kept k 1, Ti 1: no constants meet the bounds on the new "
                         "model"));
        retune_log_clear();
    }

    void designedState() {
        TMForm& f = shown();
        QCOMPARE(f.windowTitle(), QString("Vantor PSD regulator"));
        QVERIFY(f.RBman->isChecked());
        QVERIFY(!f.TimerPulser->isActive());
        QCOMPARE(f.TimerPulser->interval(), 2000);
        QCOMPARE(f.UDregPper->value(), 4000);
        QCOMPARE(f.CBsrate->currentText(), QString("48 kHz"));
        QCOMPARE(f.SBtest->minimum(), 0);
        QCOMPARE(f.SBtest->maximum(), 50);
        QCOMPARE(f.SBtest->value(), 25);
        QCOMPARE(f.SBtest->pageStep(), 0);
        QCOMPARE(f.TBpwm->value(), 50);
        QVERIFY(f.TBpwm->invertedAppearance());
        QCOMPARE(f.TBpwm->tickInterval(), 10);
        QCOMPARE(f.TBpwm->tickPosition(), QSlider::TicksBothSides);
        QVERIFY(f.BtnArxTrace->isChecked());
        QVERIFY(f.CBarxEnab->isChecked());
        QVERIFY(!f.CBrec->isChecked() && !f.BtnAdaptive->isChecked());
        QCOMPARE(f.BtnGo->text(), QString("Start"));
        // start-up applied the regulator and tuning groups
        QCOMPARE(f.EregSk->text(), QString("0.0220"));
        QCOMPARE(f.EregSn->text(), QString("1.0"));
        QCOMPARE(f.EznCtd->text(), QString("0.125"));
        QCOMPARE(f.EarxLrnE->text(), QString("0.001")); // the learning group waits for Start
        QCOMPARE(f.AppDir, QDir::currentPath());
        QCOMPARE(f.HelpPath, QDir::current().filePath("help/Vantor_regulator_eng.html"));
        const QStringList panels{"STATUS:", "", "ARX MODEL:", " SD cycles:", " SD error:"};
        const int widths[5] = {65, 200, 90, 130, 200};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(f.StatusPanels[i]->text(), panels[i]);
            QCOMPARE(f.StatusPanels[i]->width(), widths[i]);
        }
        // the simulator is listed last; the first device is selected
        QVERIFY(f.CBinDevs->count() > 0 && f.CBoutDevs->count() > 0);
        QCOMPARE(f.CBinDevs->itemText(f.CBinDevs->count() - 1), QString("Vantor motor simulator"));
        QCOMPARE(f.CBoutDevs->itemText(f.CBoutDevs->count() - 1),
                 QString("Vantor motor simulator"));
        QCOMPARE(f.CBinDevs->currentIndex(), 0);
        QCOMPARE(f.CBoutDevs->currentIndex(), 0);
    }

    // Runs before any Start of this process: the model has not learnt yet.
    void autoTuneWithoutModelRefuses() {
        TMForm& f = shown();
        const double k = reg_get_law().k;
        const QString panel1 = f.StatusPanels[1]->text();
        f.BtnAutoTuneClick();
        QCOMPARE(f.StatusPanels[1]->text(), panel1);
        QCOMPARE(f.StatusMessage->text(),
                 QString(" Auto-tune: the model has not learnt yet: let the motor run"));
        QCOMPARE(f.EregSk->text(), QString("0.0220"));
        QCOMPARE(reg_get_law().k, k);
    }

    // A rule fills the three coefficients and applies them; typing one shows "Custom".
    void tuningRuleFillsTheCoefficients() {
        TMForm& f = shown();
        QCOMPARE(f.CBznRule->count(), 8);
        emit f.CBznRule->activated(3);
        QCOMPARE(f.EznCk->text(), QString("0.330"));
        QCOMPARE(f.EznCti->text(), QString("0.500"));
        QCOMPARE(f.EznCtd->text(), QString("0.330"));
        // Applied: with the reset model's Kkrit = 1, the tuned gain is the coefficient.
        arx_setup(20, 0.07);
        arx_update(0.0, 0.0, nullptr, nullptr, nullptr);
        double k = 0;
        arx_zn_tune(&k, nullptr, nullptr);
        QCOMPARE(k, 0.33);
        QTest::keyClicks(f.EznCtd, "5");
        QCOMPARE(f.CBznRule->currentText(), QString("Custom"));
        arx_free();
    }

    // "Optimal", the list's last entry, turns both tuning buttons to the model-optimal constants:
    // Adaptive-tune to the tuner, Auto-tune (once) to the optimal search (refused here, with its
    // own words, for want of a learnt model). The coefficients stay as they were.
    void optimalRuleDrivesBothTuningButtons() {
        TMForm& f = shown();
        arx_setup(20, 0.07);
        QCOMPARE(f.CBznRule->itemText(f.CBznRule->count() - 1), QString("Optimal"));
        const QString coefficient = f.EznCk->text();
        f.BtnAdaptive->setChecked(true);
        f.BtnAdaptiveClick();
        QCOMPARE(arx_is_adaptive(), int(ARX_ADAPTIVE_RULE));
        f.CBznRule->setCurrentIndex(f.CBznRule->count() - 1);
        emit f.CBznRule->activated(f.CBznRule->count() - 1);
        QCOMPARE(arx_is_adaptive(), int(ARX_ADAPTIVE_OPTIMAL));
        QCOMPARE(f.EznCk->text(), coefficient);
        f.BtnAutoTuneClick();
        QCOMPARE(f.StatusMessage->text(),
                 QString(" Auto-tune (optimal): the model has not learnt yet: let the motor run"));
        f.CBznRule->setCurrentIndex(0);
        emit f.CBznRule->activated(0);
        QCOMPARE(arx_is_adaptive(), int(ARX_ADAPTIVE_RULE));
        f.BtnAdaptive->setChecked(false);
        f.BtnAdaptiveClick();
        QCOMPARE(arx_is_adaptive(), int(ARX_ADAPTIVE_OFF));
        arx_free();
    }

    // Without a learnt model the optimal tuning refuses and says why; nothing changes.
    void optimalTuneWithoutModelRefuses() {
        TMForm& f = shown();
        arx_setup(20, 0.07);
        const double k = reg_get_law().k;
        f.BtnOptTuneClick();
        QCOMPARE(f.StatusMessage->text(),
                 QString(" Auto-tune (optimal): the model has not learnt yet: let the motor run"));
        QCOMPARE(reg_get_law().k, k);
        arx_free();
    }

    void spinShowsLocaleGroupSeparator() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TMForm& f = shown();
        QCOMPARE(f.EregPper->text(), QString("4,000"));
    }

    void controlsFoundByName() {
        TMForm& f = shown();
        const char* const names[] = {
            "CBinDevs",   "CBoutDevs", "Eper",       "UDper",       "Eodel",        "UDodel",
            "CBsrate",    "BtnGo",     "CBrec",      "RBman",       "RBauto",       "RBautoP",
            "RBautoS",    "RBautoR",   "SBtest",     "Emanw",       "Udmanw",       "EregPper",
            "UDregPper",  "EregPpkpk", "UdregPpkpk", "EregSk",      "EregSti",      "EregStd",
            "EregSbeta",  "EregStt",   "EregSn",     "TimerPulser", "Efreq",        "Erpm",
            "Eppr",       "UDppr",     "CBscale",    "ImgEnc",      "EspdMax",      "UDspdMax",
            "CBspdSym",   "CBspdRate", "ImgSpd",     "Eduty",       "Enpwm",        "UDnpwm",
            "Epfreq",     "UDfreq",    "Exlim",      "CBinv",       "CBdutyRate",   "TBpwm",
            "ImgDuty",    "CBarxEnab", "STarxB1",    "STarxB2",     "STarxB3",      "Shape1",
            "STarxA1",    "STarxA2",   "STarxA3",    "BtnArxRst",   "BtnArxClipTf", "BtnArxTrace",
            "BtnArxClip", "EarxSn",    "UDarxSn",    "EarxLrnC",    "UDarxLrnC",    "EarxLrnE",
            "EarxFp",     "UDarxFp",   "EarxKk",     "EarxTk",      "EznCk",        "EznCti",
            "EznCtd",     "EarxK",     "EarxTi",     "EarxTd",      "BtnAutoTune",  "BtnAdaptive",
            "GroupBox1",  "GroupBox2", "GBin",       "GBspd",       "GBduty",       "GBarx",
            "Bevel6",     "OD1",       "MMexit",     "MMmpzmap",    "MMarxStep",    "MMcpoles",
            "MMabout",    "MMhelp"};
        for (const char* name : names)
            QVERIFY2(f.findChild<QObject*>(name) != nullptr, name);
        QVERIFY(f.findChild<QObject*>("NoSuchControl") == nullptr);
        // an edit and its up-down are one spin box
        QCOMPARE(f.Eper->parent(), static_cast<QObject*>(f.UDper));
    }

    void menu() {
        TMForm& f = shown();
        QCOMPARE(f.MMexit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
        QCOMPARE(f.MMmpzmap->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
        QCOMPARE(f.MMarxStep->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
        QCOMPARE(f.MMcpoles->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
        QCOMPARE(f.MMhelp->shortcut(), QKeySequence(Qt::Key_F1));
        QVERIFY(f.MMexit->isEnabled() && f.MMhelp->isEnabled());
        // the View entries show the main window's own windows, modeless
        auto* critical = f.findChild<TPZForm*>();
        auto* model = f.findChild<TMPZForm*>();
        auto* response = f.findChild<TMSForm*>();
        QVERIFY(critical && model && response);
        const std::pair<QAction*, QWidget*> entries[] = {
            {f.MMcpoles, critical}, {f.MMmpzmap, model}, {f.MMarxStep, response}};
        for (const auto& [entry, window] : entries) {
            QVERIFY(!window->isVisible());
            entry->trigger();
            QVERIFY(window->isVisible());
            QVERIFY(!window->isModal());
            window->close(); // hides it; it stays for the next show
            QVERIFY(!window->isVisible());
            entry->trigger();
            QVERIFY(window->isVisible());
        }
        // About runs modally until it is closed
        auto* about = new TAForm(&f);
        bool was_modal = false;
        QTimer::singleShot(0, about, [about, &was_modal] {
            was_modal = QApplication::activeModalWidget() == about;
            about->close();
        });
        QTimer guard; // a failed close must not hang the test
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, about, &QDialog::reject);
        guard.start(5000);
        f.MMabout->trigger();
        QVERIFY(guard.isActive());
        QVERIFY(was_modal);
        QVERIFY(!about->isVisible());
        delete about;
    }

    // Tool windows owned by the main window, so the window manager keeps them above it; the
    // refresh redraws them in the list's order, which the config keys follow too.
    void plotWindowsAreOwnedToolWindows() {
        TMForm& f = shown();
        QCOMPARE(f.PlotWindows.size(), size_t(4));
        const std::pair<QAction*, QString> order[] = {
            {f.MMcpoles, "pz"}, {f.MMmpzmap, "mpz"}, {f.MMarxStep, "ms"}, {f.MMfreq, "fr"}};
        for (size_t i = 0; i < 4; ++i) {
            const TMForm::PlotWindow& plot = f.PlotWindows[i];
            QCOMPARE(plot.entry, order[i].first);
            QCOMPARE(QString(plot.key), order[i].second);
            QCOMPARE(plot.window->parentWidget(), static_cast<QWidget*>(&f));
            // a window of its own: minimised alone, not with the main window's group
            QCOMPARE(plot.window->windowType(), Qt::Window);
            QVERIFY(plot.window->isWindow());
            QVERIFY(!(plot.window->windowFlags() & Qt::WindowMinimizeButtonHint));
            QVERIFY(plot.window->windowFlags() & Qt::WindowMaximizeButtonHint);
            QVERIFY(!plot.window->isVisible());
        }
        // shown, each lies on the screen and outside the parameter groups on the left
        for (const TMForm::PlotWindow& plot : f.PlotWindows) {
            plot.entry->trigger();
            const QRect frame = plot.window->frameGeometry();
            QVERIFY(f.screen()->availableGeometry().contains(frame.topLeft()));
            const QRect left_groups(f.GroupBox2->mapToGlobal(QPoint(0, 0)), f.GroupBox2->size());
            QVERIFY2(!frame.intersects(left_groups), qPrintable(plot.window->objectName()));
        }
    }

    // Tab walks every control once, group by group in the window's reading order, and wraps.
    void tabReachesEveryControlInOrder() {
        TMForm& f = shown();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.CBinDevs->setFocus();
        QStringList chain;
        for (QWidget* w = QApplication::focusWidget();
             w != nullptr && !chain.contains(w->objectName()); w = QApplication::focusWidget()) {
            chain << w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.CBinDevs)); // wrapped
        const QStringList order{
            "CBinDevs",     "CBoutDevs",   "UDper",      "UDodel",    "CBsrate",
            "BtnGo",        "CBrec",       "RBman",      "UDregPper", "UdregPpkpk",
            "SBtest",       "Udmanw",      "EregSk",     "EregSti",   "EregStd",
            "EregSbeta",    "EregStt",     "EregSn",     "UDppr",     "CBscale",
            "UDspdMax",     "CBspdSym",    "CBspdRate",  "UDnpwm",    "UDfreq",
            "CBdutyRate",   "CBinv",       "TBpwm",      "CBarxEnab", "BtnArxRst",
            "BtnArxClipTf", "BtnArxTrace", "BtnArxClip", "UDarxSn",   "UDarxLrnC",
            "EarxLrnE",     "UDarxFp",     "EznCk",      "EznCti",    "EznCtd",
            "BtnAutoTune",  "BtnAdaptive"};
        qsizetype last = -1;
        for (const QString& name : order) {
            const qsizetype at = chain.indexOf(name);
            QVERIFY2(at > last, qPrintable(name));
            last = at;
        }
    }

    // Every control the user sets or reads carries a tooltip; look-alike pairs differ by theirs.
    void tooltipsOnEveryControl() {
        TMForm& f = shown();
        QStringList named = TMForm::ToolTipNames();
        QCOMPARE(named.removeDuplicates(), 0);
        for (const QString& name : named) {
            auto* control = f.findChild<QWidget*>(name);
            QVERIFY2(control != nullptr, qPrintable(name));
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(name));
        }
        // the parts of a spin box or a list (its edit, its drop-down) show their owner's tooltip
        const auto part_of_another = [&f](const QWidget* w) {
            for (const QWidget* p = w->parentWidget(); p != nullptr && p != f.centralWidget();
                 p = p->parentWidget())
                if (qobject_cast<const QSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
                    return true;
            return false;
        };
        for (QWidget* control : f.centralWidget()->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus) || part_of_another(control)) continue;
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
        QVERIFY(f.Eduty->toolTip() != f.UDnpwm->toolTip());
        QVERIFY(f.BtnArxClip->toolTip() != f.BtnArxClipTf->toolTip());
        QVERIFY(f.EregSti->toolTip().contains("k*T*e/Ti"));
        QVERIFY(f.EregSk->toolTip().contains("0.0001..1000"));
    }

    // A toggle that is down looks plainly different: most of its face changes colour.
    void toggleDownStateIsPlain() {
        TMForm& f = shown();
        for (QToolButton* button : {f.CBrec, f.BtnArxTrace, f.BtnAdaptive}) {
            button->setChecked(false);
            const QImage up = button->grab().toImage();
            button->setChecked(true);
            const QImage down = button->grab().toImage();
            QCOMPARE(up.size(), down.size());
            int changed = 0;
            for (int y = 0; y < up.height(); ++y)
                for (int x = 0; x < up.width(); ++x)
                    if (qGray(up.pixel(x, y)) - qGray(down.pixel(x, y)) > 40) ++changed;
            QVERIFY2(changed > up.width() * up.height() / 2, qPrintable(button->objectName()));
        }
    }

    // The set-point bar takes the focus, and the arrow keys move w, which its number shows.
    void setPointFromTheKeyboard() {
        TMForm& f = shown();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.SBtest->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.SBtest));
        QTest::keyClick(f.SBtest, Qt::Key_Right);
        QCOMPARE(f.SBtest->value(), 26);
        QCOMPARE(reg_w(), 26.0);
        QCOMPARE(f.STw->text(), QString("26.0 Hz"));
        QTest::keyClick(f.SBtest, Qt::Key_End);
        QCOMPARE(f.STw->text(), QString("50.0 Hz"));
    }

    // Alt+letter and F10 open the menus; the captions read as designed.
    void menusFromTheKeyboard() {
        TMForm& f = shown();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QList<QAction*> top = f.MM->actions();
        QCOMPARE(top.size(), 3);
        QStringList captions;
        for (QAction* a : top)
            captions << a->text().remove(u'&');
        QCOMPARE(captions, (QStringList{"Exit", "View", "Help"}));
        QAction* view = top[1];
        QAction* help = top[2];
        QTest::keyClick(&f, Qt::Key_F10);
        QTRY_COMPARE(f.MM->activeAction(), view);
        QVERIFY(view->menu()->isVisible());
        view->menu()->close();
        QTest::keyClick(&f, Qt::Key_H, Qt::AltModifier);
        QTRY_COMPARE(f.MM->activeAction(), help);
        QVERIFY(help->menu()->isVisible());
        help->menu()->close();
    }

    // Each row: the text typed, what the field then shows, the value applied, and what the
    // message panel says (the first-step hint stays unless the text was no number).
    void numericEntry_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("applied");
        QTest::addColumn<QString>("message");
        const QString hint = " Choose the devices and press Start";
        const auto row = [](const char* name, const char* edit, const char* field,
                            const char* typed, const char* shown, double applied,
                            const QString& message) {
            QTest::newRow(name) << edit << field << typed << shown << applied << message;
        };
        row("comma", "EregSk", "k", "0,022", "0.0220", 0.022, hint);
        row("above max", "EregSk", "k", "5000", "1000.0000", 1000.0, hint);
        row("below min", "EregSk", "k", "0", "0.0001", 0.0001, hint);
        row("letters", "EregSk", "k", "abc", "1.0000", 1.0, " k: \"abc\" is not a number: 1 used");
        row("empty", "EregSti", "Ti", "", "1.0000", 1.0, " Ti: \"\" is not a number: 1 used");
        row("not finite", "EregStd", "Td", "inf", "1.0000", 1.0,
            " Td: \"inf\" is not a number: 1 used");
        row("unrounded", "EregSk", "k", "0.02222", "0.0222", 0.02222, hint);
        row("N below", "EregSn", "N", "0.04", "0.1", 0.1, hint);
        row("N above", "EregSn", "N", "60", "50.0", 50.0, hint);
        row("N letters", "EregSn", "N", "x", "3.0", 3.0, " N: \"x\" is not a number: 3 used");
        row("beta negative", "EregSbeta", "beta", "-2", "0.000", 0.0, hint);
        row("beta letters", "EregSbeta", "beta", "b", "1.000", 1.0,
            " beta: \"b\" is not a number: 1 used");
        row("Tt below", "EregStt", "Tt", "0.0001", "0.001", 0.001, hint);
    }
    void numericEntry() {
        QFETCH(QString, edit);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, applied);
        QFETCH(QString, message);
        TMForm& f = this->shown();
        auto* line = f.findChild<QLineEdit*>(edit);
        line->setText(typed);
        enter(line);
        QCOMPARE(line->text(), shown);
        QCOMPARE(reg_field(field), applied);
        QCOMPARE(f.StatusMessage->text(), message);
    }

    // Several fields of a group without a number are told together; the tuning and learning
    // groups name theirs too, and Start tells what it read after its own report.
    void notANumberInEveryGroup() {
        TMForm& f = shown();
        f.EregSk->setText("abc");
        f.EregStt->setText("1e");
        enter(f.EregSn);
        QCOMPARE(
            f.StatusMessage->text(),
            QString(" k: \"abc\" is not a number: 1 used; Tt: \"1e\" is not a number: 1 used"));
        f.EznCti->setText("?");
        enter(f.EznCk);
        QCOMPARE(f.StatusMessage->text(), QString(" zn_Ti: \"?\" is not a number: 1 used"));
        f.EarxLrnE->setText("much");
        enter(f.EarxLrnE);
        QCOMPARE(f.StatusMessage->text(), QString(" Max error: \"much\" is not a number: 1 used"));
        // a refused Start: its reason first
        f.EarxLrnE->setText("much");
        f.UDper->setValue(20);
        QVERIFY(press_go(f));
        QCOMPARE(running, 0);
        QCOMPARE(
            f.StatusMessage->text(),
            QString(" Period must be 50..10000 ms; Max error: \"much\" is not a number: 1 used"));
        // a Start that runs: only what it read
        useSimulator(f);
        f.EregSk->setText("k");
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        QCOMPARE(f.StatusMessage->text(), QString(" k: \"k\" is not a number: 1 used"));
        QVERIFY(press_go(f));
        QCOMPARE(running, 0);
    }

    void enterReadsTheWholeRegulatorGroup() {
        TMForm& f = shown();
        f.EregSk->setText("2");
        f.EregSti->setText("3,5");
        f.EregStd->setText("0.5");
        f.EregSn->setText("7");
        f.EregSbeta->setText("0.25");
        f.EregStt->setText("9");
        enter(f.EregStt);
        const QStringList texts{f.EregSk->text(), f.EregSti->text(),   f.EregStd->text(),
                                f.EregSn->text(), f.EregSbeta->text(), f.EregStt->text()};
        QCOMPARE(texts, (QStringList{"2.0000", "3.5000", "0.5000", "7.0", "0.250", "9.000"}));
        const Pid_law law = reg_get_law();
        QCOMPARE(law.k, 2.0);
        QCOMPARE(law.Ti, 3.5);
        QCOMPARE(law.Td, 0.5);
        QCOMPARE(law.N, 7.0);
        QCOMPARE(law.beta, 0.25);
        QCOMPARE(law.Tt, 9.0);
    }

    void otherKeysApplyNothing() {
        TMForm& f = shown();
        const double k = reg_get_law().k;
        f.EregSk->setText("5");
        QTest::keyClick(f.EregSk, Qt::Key_7);
        QCOMPARE(f.EregSk->text(), QString("57"));
        QCOMPARE(reg_get_law().k, k);
    }

    void separatorTyped_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("typing");
        QTest::addColumn<QString>("applied_text");
        QTest::addColumn<double>("applied");
        const QLocale german(QLocale::German, QLocale::Germany);
        QTest::newRow("comma, point locale") << QLocale::c() << "0,022"
                                             << "0.022"
                                             << "0.0220" << 0.022;
        QTest::newRow("point, comma locale") << german << "0.5"
                                             << "0,5"
                                             << "0,5000" << 0.5;
        QTest::newRow("comma, comma locale") << german << "1,25"
                                             << "1,25"
                                             << "1,2500" << 1.25;
    }
    void separatorTyped() {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QString, typing);
        QFETCH(QString, applied_text);
        QFETCH(double, applied);
        QLocale::setDefault(locale);
        TMForm& f = shown();
        f.EregSk->clear();
        QTest::keyClicks(f.EregSk, typed);
        QCOMPARE(f.EregSk->text(), typing);
        enter(f.EregSk);
        QCOMPARE(f.EregSk->text(), applied_text);
        QCOMPARE(reg_get_law().k, applied);
    }

    void enterKeyIsSwallowed() {
        TMForm& f = shown();
        QChar key(13);
        QVERIFY(f.HandleEntryKey(key));
        QVERIFY(key.isNull());
        QChar comma(u',');
        QVERIFY(!f.HandleEntryKey(comma));
        QCOMPARE(comma, QChar(u'.'));
        QChar letter(u'a');
        QVERIFY(!f.HandleEntryKey(letter));
        QCOMPARE(letter, QChar(u'a'));
    }

    void tuningAndLearningGroups() {
        TMForm& f = shown();
        f.EznCk->setText("20");
        f.EznCti->setText("0");
        enter(f.EznCtd);
        QCOMPARE(f.EznCk->text(), QString("10.000"));
        QCOMPARE(f.EznCti->text(), QString("0.001"));
        QCOMPARE(f.EznCtd->text(), QString("0.125"));

        f.EarxLrnE->setText("0,0001");
        f.UDarxLrnC->setValue(77);
        enter(f.UDarxLrnC); // the integer spin applies the learning group too
        int cycles = 0;
        double error = 0.0;
        arx_get_learning(&cycles, &error);
        QCOMPARE(cycles, 77);
        QCOMPARE(error, 0.001);
        QCOMPARE(f.EarxLrnE->text(), QString("0.001"));
    }

    void rateListsMirror() {
        TMForm& f = shown();
        f.CBspdRate->setCurrentIndex(2);
        QCOMPARE(f.CBdutyRate->currentText(), QString("3x"));
        QCOMPARE(f.SpeedChart.rate, 3);
        QCOMPARE(f.DutyChart.rate, 3);
        f.CBdutyRate->setCurrentIndex(0);
        QCOMPARE(f.CBspdRate->currentText(), QString("1x"));
        QCOMPARE(f.SpeedChart.rate, 1);
        QCOMPARE(f.DutyChart.rate, 1);
    }

    void bidirectRangePullsSetPointBack() {
        TMForm& f = shown();
        f.CBspdSym->setChecked(true);
        QVERIFY(reg_is_bidirect());
        f.UDspdMax->setValue(80);
        f.SBtest->setValue(70);
        QCOMPARE(reg_w(), 70.0);
        f.UDspdMax->setValue(60);
        QCOMPARE(f.SBtest->minimum(), -60);
        QCOMPARE(f.SBtest->maximum(), 60);
        QCOMPARE(f.SBtest->value(), 60);
        QCOMPARE(reg_w(), 60.0);
        QCOMPARE(f.SpeedChart.bottom, -60.0);
        QCOMPARE(f.SpeedChart.top, 60.0);
        // unchecked: the scroll bar's floor is 0 again at the next range change
        f.CBspdSym->setChecked(false);
        QVERIFY(!reg_is_bidirect());
        QCOMPARE(f.SBtest->minimum(), -60);
        f.UDspdMax->setValue(40);
        QCOMPARE(f.SBtest->minimum(), 0);
        QCOMPARE(f.SpeedChart.bottom, 0.0);
    }

    void desiredFrequencyEnterBeyondRange() {
        TMForm& f = shown();
        f.UDspdMax->setValue(50);
        f.Udmanw->setValue(80);
        QTest::keyClick(f.Udmanw, Qt::Key_5); // not ENTER: nothing is sent
        QCOMPARE(f.SBtest->value(), 25);
        f.Udmanw->setValue(80);
        enter(f.Udmanw);
        QCOMPARE(f.SBtest->value(), 50);
        QCOMPARE(reg_w(), 80.0);
    }

    // The number beside the bar is the w the regulator holds, whichever control set it.
    void setPointShownAsInForce() {
        TMForm& f = shown();
        QCOMPARE(f.STw->text(), QString("0.0 Hz")); // start-up cleared w; the bar stands at 25
        f.SBtest->setValue(30);
        QCOMPARE(f.STw->text(), QString("30.0 Hz"));
        f.Udmanw->setValue(80);
        enter(f.Udmanw);
        QCOMPARE(f.SBtest->value(), 50);
        QCOMPARE(f.STw->text(), QString("80.0 Hz"));
        f.UdregPpkpk->setValue(10);
        f.SBtest->setValue(20);
        f.RBautoP->setChecked(true);
        const QList<int> pulses = ticks(2);
        QCOMPARE(pulses, (QList<int>{15, 25}));
        QCOMPARE(f.STw->text(), QString("25.0 Hz"));
        f.SBtest->setValue(-5); // below the bar's range: pulled to 0
        QCOMPARE(f.STw->text(), QString("0.0 Hz"));
    }

    void manualDuty() {
        TMForm& f = shown();
        f.TBpwm->setValue(30);
        QVERIFY(reg_is_manual());
        QCOMPARE(reg_get_state()->hold.load(), 0.70);
        f.UDnpwm->setValue(30);
        enter(f.UDnpwm);
        QCOMPARE(f.TBpwm->value(), 70);
        QCOMPARE(reg_get_state()->hold.load(), 0.30);
    }

    void dutyIgnoredOutsideManualMode() {
        TMForm& f = shown();
        f.RBauto->setChecked(true);
        QVERIFY(!reg_is_manual());
        const double hold = reg_get_state()->hold.load();
        f.TBpwm->setValue(10);
        f.UDnpwm->setValue(90);
        enter(f.UDnpwm);
        QCOMPARE(f.TBpwm->value(), 10);
        QVERIFY(!reg_is_manual());
        QCOMPARE(reg_get_state()->hold.load(), hold);
        // back to manual: the track bar's duty is taken over
        f.RBman->setChecked(true);
        QVERIFY(reg_is_manual());
        QCOMPARE(reg_get_state()->hold.load(), 0.90);
    }

    void pulser() {
        TMForm& f = shown();
        f.RBautoP->setChecked(true);
        QVERIFY(f.TimerPulser->isActive());
        QCOMPARE(f.TimerPulser->interval(), 2000);
        QCOMPARE(reg_w(), 25.0); // the scroll bar's value is sent at once
        f.Generator.phase = 0;
        QCOMPARE(ticks(4), (QList<int>{15, 35, 15, 35}));
        f.UDregPper->setValue(3000);
        QCOMPARE(f.TimerPulser->interval(), 1500);
        f.RBauto->setChecked(true);
        QVERIFY(!f.TimerPulser->isActive());
    }

    void stepper() {
        TMForm& f = shown();
        f.RBautoS->setChecked(true);
        QCOMPARE(f.TimerPulser->interval(), 4000);
        QCOMPARE(ticks(9), (QList<int>{15, 20, 25, 30, 35, 30, 25, 20, 15}));
        f.RBman->setChecked(true);
        QVERIFY(!f.TimerPulser->isActive());
    }

    void stepperRestartsWhenChosenAgain() {
        TMForm& f = shown();
        f.RBautoS->setChecked(true);
        ticks(3);
        f.RBautoP->setChecked(true);
        f.RBautoS->setChecked(true);
        QCOMPARE(ticks(2), (QList<int>{15, 20}));
    }

    void randomIsFixedAndInBand() {
        TMForm& f = shown();
        f.RBautoR->setChecked(true);
        QCOMPARE(f.TimerPulser->interval(), 4000);
        gen_random_restart();
        const QList<int> first = ticks(50);
        gen_random_restart();
        QCOMPARE(ticks(50), first);
        std::set<int> distinct(first.begin(), first.end());
        QVERIFY(distinct.size() > 10);
        for (int x : first)
            QVERIFY(x >= 15 && x <= 35);
    }

    void randomSourceRange() {
        gen_random_restart();
        int low = 32767, high = 0;
        double sum = 0;
        const int n = 200000;
        for (int i = 0; i < n; ++i) {
            const int r = gen_random();
            QVERIFY(r >= 0 && r <= 32767);
            low = qMin(low, r);
            high = qMax(high, r);
            sum += r;
        }
        QVERIFY(low < 10 && high > 32757);
        QVERIFY(qAbs(sum / n - 16383.5) < 150);
    }

    void generatorClamps() {
        TMForm& f = shown();
        f.RBautoP->setChecked(true);
        f.SBtest->setValue(5);
        f.Generator.phase = 0;
        QCOMPARE(ticks(1), QList<int>{0});
        f.SBtest->setValue(50);
        QCOMPARE(ticks(1), QList<int>{50}); // high phase: 60 is clamped to the range
        // bidirectional operation keeps the floor at 0
        f.CBspdSym->setChecked(true);
        f.UDspdMax->setValue(40);
        f.SBtest->setValue(-20);
        QCOMPARE(ticks(2), (QList<int>{0, 0}));
    }

    void peakToPeak_data() {
        QTest::addColumn<int>("pkpk");
        QTest::addColumn<QList<int>>("pulser");
        QTest::addColumn<QList<int>>("stepper");
        QTest::newRow("0") << 0 << QList<int>{25, 25} << QList<int>{25, 25, 25, 25, 25, 25, 25, 25};
        QTest::newRow("21") << 21 << QList<int>{15, 35}
                            << QList<int>{15, 20, 25, 30, 35, 30, 25, 20};
        QTest::newRow("3") << 3 << QList<int>{24, 26} << QList<int>{24, 24, 25, 25, 26, 25, 25, 24};
    }
    void peakToPeak() {
        QFETCH(int, pkpk);
        QFETCH(QList<int>, pulser);
        QFETCH(QList<int>, stepper);
        TMForm& f = shown();
        f.UdregPpkpk->setValue(pkpk);
        f.RBautoP->setChecked(true);
        f.Generator.phase = 0;
        QCOMPARE(ticks(2), pulser);
        f.RBautoS->setChecked(true);
        QCOMPARE(ticks(8), stepper);
        f.RBautoR->setChecked(true);
        for (int x : ticks(20))
            QVERIFY(x >= pulser[0] && x <= pulser[1]);
    }

    void startFailsWithShortPeriod() {
        TMForm& f = shown();
        f.UDper->setValue(20);
        QVERIFY(press_go(f));
        QCOMPARE(f.StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(f.BtnGo->text(), QString("Start"));
        QCOMPARE(running, 0);
    }

    // The charts of the main window and the images of its plot windows: PNG and clipboard
    // from a right click, the BMP from a double click.
    void everyPlotImageHasTheImageMenu() {
        TMForm& f = shown();
        const QList<TImage*> images = f.findChildren<TImage*>();
        QSet<QString> windows;
        for (TImage* image : images) {
            QStringList entries;
            for (const QAction* action : image->contextMenu()->actions())
                entries << action->text();
            QCOMPARE(entries, QStringList({"Save image as PNG...", "Copy image"}));
            windows << image->window()->objectName();
        }
        QVERIFY(images.contains(f.ImgSpd) && images.contains(f.ImgDuty) &&
                images.contains(f.ImgEnc));
        for (const TMForm::PlotWindow& plot : f.PlotWindows)
            QVERIFY2(windows.contains(plot.window->objectName()),
                     qPrintable(plot.window->objectName()));
    }

    // F5 presses Start/Stop wherever the focus is; its tooltip says so.
    void startStopByF5() {
        TMForm& f = shown();
        auto* key = f.findChild<QShortcut*>("StartKey");
        QVERIFY(key != nullptr);
        QCOMPARE(key->key(), QKeySequence(Qt::Key_F5));
        QVERIFY(f.BtnGo->toolTip().contains("F5"));
        f.UDper->setValue(20); // Start refuses: nothing is opened
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.EregSk->setFocus();
        QTest::keyClick(f.EregSk, Qt::Key_F5);
        QTRY_COMPARE(f.StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(f.BtnGo->text(), QString("Start"));
        useSimulator(f);
        QTest::keyClick(f.EregSk, Qt::Key_F5);
        QTRY_COMPARE(f.BtnGo->text(), QString("Stop"));
        QCOMPARE(running, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_COMPARE(f.BtnGo->text(), QString("Start"));
        QCOMPARE(running, 0);
        // from a plot window too
        f.MMarxStep->trigger();
        auto* response = f.findChild<TMSForm*>();
        response->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(response));
        QTest::keyClick(response, Qt::Key_F5);
        QTRY_COMPARE(f.BtnGo->text(), QString("Stop"));
        QVERIFY(press_go(f));
    }

    // Every button that takes the focus shows a ring: its edge changes colour when focused.
    void focusRingOnEveryButton() {
        TMForm& f = shown();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const QList<QAbstractButton*> buttons = f.centralWidget()->findChildren<QAbstractButton*>();
        int checked = 0;
        for (QAbstractButton* button : buttons) {
            if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button)) continue;
            if (!(button->focusPolicy() & Qt::TabFocus)) continue;
            for (const bool down : {false, true}) {
                if (down && !button->isCheckable()) continue;
                button->setChecked(down);
                f.EregSk->setFocus();
                const QImage plain = button->grab().toImage();
                button->setFocus();
                QTRY_VERIFY(button->hasFocus());
                const QImage focused = button->grab().toImage();
                // the ring: at least half of the edge pixels change clearly
                int edge = 0, changed = 0;
                for (int y = 0; y < plain.height(); ++y)
                    for (int x = 0; x < plain.width(); ++x) {
                        if (x > 1 && x < plain.width() - 2 && y > 1 && y < plain.height() - 2)
                            continue;
                        ++edge;
                        const QColor a = plain.pixelColor(x, y), b = focused.pixelColor(x, y);
                        if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) +
                                qAbs(a.blue() - b.blue()) > 60)
                            ++changed;
                    }
                QVERIFY2(changed * 2 > edge, qPrintable(button->objectName()));
                ++checked;
            }
        }
        QVERIFY(checked >= 10);
    }

    // The panel's tooltip holds the whole message; the history lists every message of the run
    // with its time, newest first, from the View menu or a click on the panel.
    void messagesReadInFull() {
        TMForm& f = shown();
        const QString first = " Auto-tune: the model has not learnt yet: let the motor run";
        const QString longest = " Auto-tune (optimal): k 0.0302, Ti 0.312 s, Td 0.046 s, Tt 0.210 s;"
                                " predicted overshoot 0.9 %, settling 1.35 s";
        const QTime before = QTime::currentTime();
        f.ShowMessage(first);
        f.RaiseFault(MessagePanel::RecordingFault, " REC: write failed");
        f.ShowMessage(longest); // a note never replaces a shown fault, yet it is kept
        QCOMPARE(f.StatusMessage->text(), QString(" REC: write failed"));
        QVERIFY(f.StatusMessage->toolTip().startsWith("REC: write failed"));
        f.EndFault(MessagePanel::RecordingFault);
        QCOMPARE(f.StatusMessage->text(), longest);
        QVERIFY(f.StatusMessage->toolTip().startsWith(longest.trimmed()));
        QVERIFY(f.StatusMessage->fontMetrics().horizontalAdvance(longest) >
                f.StatusMessage->width()); // the panel cuts it

        QVERIFY(!f.MessagesForm->isVisible());
        f.MMmessages->trigger();
        QVERIFY(f.MessagesForm->isVisible());
        QVERIFY(f.screen()->availableGeometry().contains(f.MessagesForm->frameGeometry()));
        const QStringList lines = f.MessagesForm->MemoMessages->toPlainText().split('\n');
        // the first is the start-up hint
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith("  " + longest.trimmed()));
        QVERIFY(lines[1].endsWith("  REC: write failed"));
        QVERIFY(lines[2].endsWith("  " + first.trimmed()));
        QVERIFY(lines[3].endsWith("  Choose the devices and press Start"));
        const QTime stamp = QTime::fromString(lines[0].left(8), "HH:mm:ss");
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(before.secsTo(stamp)) <= 2);
        // an open window takes new messages at once
        f.ShowMessage(" ARX model settled: Kkrit 0.120, Tkrit 0.410 s");
        QVERIFY(f.MessagesForm->MemoMessages->toPlainText().section('\n', 0, 0).endsWith(
            "ARX model settled: Kkrit 0.120, Tkrit 0.410 s"));
        QVERIFY(f.MessagesForm->MemoMessages->isReadOnly());
        f.MessagesForm->BtnCopy->click();
        QCOMPARE(QApplication::clipboard()->text(), f.MessagesForm->MemoMessages->toPlainText());

        f.MessagesForm->close();
        QTest::mouseClick(f.StatusMessage, Qt::LeftButton);
        QVERIFY(f.MessagesForm->isVisible());
    }

    // Panel 1 keeps its one text; the message panel says which setting or device was refused.
    void startFailureSaysWhy_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("rate_index");
        QTest::addColumn<bool>("no_input");
        QTest::addColumn<QString>("reason");
        QTest::newRow("period 20") << 20 << 6 << false << " Period must be 50..10000 ms";
        QTest::newRow("period 49") << 49 << 6 << false << " Period must be 50..10000 ms";
        QTest::newRow("no rate") << 100 << -1 << false << " Choose a sampling rate from the list";
        QTest::newRow("no input device") << 100 << 6 << true << " Choose an input device";
    }

    void startFailureSaysWhy() {
        QFETCH(int, period);
        QFETCH(int, rate_index);
        QFETCH(bool, no_input);
        QFETCH(QString, reason);
        TMForm& f = shown();
        useSimulator(f);
        QCOMPARE(f.StatusMessage->text(), QString(" Choose the devices and press Start"));
        f.UDper->setValue(period);
        f.CBsrate->setCurrentIndex(rate_index);
        if (no_input) f.CBinDevs->setCurrentIndex(-1);
        QVERIFY(press_go(f));
        QCOMPARE(running, 0);
        QCOMPARE(f.StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(f.StatusMessage->text(), reason);
    }

    // Running, the first-step hint is gone.
    void startClearsTheHint() {
        TMForm& f = shown();
        useSimulator(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        QCOMPARE(f.StatusMessage->text(), QString());
        QVERIFY(press_go(f));
    }

    // The panel works only while the simulator is both devices.
    void simulatorPanelOnlyForTheSimulator() {
        TMForm& f = shown();
        useSimulator(f);
        QVERIFY(f.SimForm->UDload->isEnabled() && f.SimForm->BtnLoad->isEnabled());
        f.CBoutDevs->setCurrentIndex(-1);
        QVERIFY(!f.SimForm->UDload->isEnabled() && !f.SimForm->CBbipolar->isEnabled());
        QVERIFY(f.SimForm->STstate->text().contains("Vantor motor simulator"));
        f.MMsim->trigger();
        QVERIFY(f.SimForm->isVisible());
        QCOMPARE(f.SimForm->windowType(), Qt::Window);
        QCOMPARE(f.SimForm->parentWidget(), static_cast<QWidget*>(&f));
    }

    // A load step from the panel slows the running motor; releasing it lets it recover. On the
    // simulator's virtual time (tests/app/sim_lockstep.h; the times below are simulated).
    void simulatorPanelLoadStep() {
        TMForm& f = shown();
        useSimulator(f);
        f.SimForm->Defaults();
        f.TBpwm->setValue(40); // manual, 60 % duty
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        double steady = 0.0; // the speed it keeps within 0.5 rev/s
        QVERIFY(loop.holdsFor(
            [&steady] {
                const double v = sim_device_speed();
                if (v > 10.0 && std::abs(v - steady) < 0.5) return true;
                steady = v;
                return false;
            },
            0.4, 10.0));
        const double free_speed = sim_device_speed();
        Motor_params p;
        sim_device_params(&p);
        f.SimForm->UDload->setValue(30);
        QCOMPARE(f.SimForm->LoadTorque(), 0.0); // the step is off
        f.SimForm->BtnLoad->setChecked(true);
        QCOMPARE(f.SimForm->LoadTorque(), 0.30 * p.kt * p.supply_v / p.resistance);
        QVERIFY(loop.runUntil([&] { return sim_device_speed() < free_speed - 5.0; }, 5.0));
        f.SimForm->BtnLoad->setChecked(false);
        QVERIFY(loop.runUntil([&] { return sim_device_speed() > free_speed - 1.0; }, 5.0));
        loop.release();
        QVERIFY(press_go(f));
        QCOMPARE(running, 0);
    }

    // A turned-down encoder is said in the message panel and shows in the meter beside the
    // wave view; the message goes when the tracks have edges again. Simulated time.
    void weakEncoderSignalIsSaid() {
        TMForm& f = shown();
        useSimulator(f);
        f.SimForm->Defaults();
        f.SimForm->UDnoise->setValue(0.0);
        f.SimForm->UDamplitude->setValue(2);
        f.TBpwm->setValue(40); // manual, 60 % duty
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        const QString weak = QStringLiteral(" Encoder signal weak: swing 2 steps");
        QVERIFY(loop.runUntil([&] { return f.Messages.text() == weak; }, 6.0));
        QVERIFY2(f.STsignal->text().startsWith("L swing 2  noise 0.0\nR swing 2"),
                 qPrintable(f.STsignal->text()));
        loop.release();
        QVERIFY(press_go(f));
        f.SimForm->UDamplitude->setValue(100); // at the next Start
        SimLockstep again(f);
        QVERIFY(press_go(f));
        QVERIFY2(f.Messages.text() != weak, "a new Start keeps the last run's news");
        QVERIFY(again.runUntil([&] { return f.STsignal->text().startsWith("L swing 10"); }, 3.0));
        QVERIFY(f.Messages.text() != weak);
        again.release();
        QVERIFY(press_go(f));
    }

    void startFailsWithoutRate() {
        TMForm& f = shown();
        f.CBsrate->setCurrentIndex(-1);
        QVERIFY(press_go(f));
        QCOMPARE(f.StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(running, 0);
    }

    void startStopOnSimulator() {
        TMForm& f = shown();
        useSimulator(f);
        for (int round = 0; round < 3; ++round) {
            QVERIFY(press_go(f));
            QCOMPARE(running, 1);
            QCOMPARE(f.BtnGo->text(), QString("Stop"));
            QTRY_COMPARE(f.StatusPanels[1]->text(), QString(" Vantor opened ..."));
            QVERIFY(press_go(f));
            QCOMPARE(running, 0);
            QCOMPARE(f.BtnGo->text(), QString("Start"));
            QTRY_COMPARE(f.StatusPanels[1]->text(), QString(" Vantor closed ..."));
        }
    }

    void pulsesPerRevolutionReachTheEncoder() {
        TMForm& f = shown();
        const Enc_state* encoder = nullptr;
        QCOMPARE(enc_get_state(&encoder), 0);
        f.UDppr->setValue(100);
        QCOMPARE(encoder->ppr.load(), 100);
        f.UDppr->setValue(5000); // the spin box keeps to its range
        QCOMPARE(encoder->ppr.load(), 1024);
    }

    void recordingFailureIsShown() {
        TMForm& f = shown();
        useSimulator(f);
        QTemporaryDir dir;
        rec_set_path(dir.filePath("missing-folder").toStdString());
        f.CBrec->setChecked(true);
        f.BtnGoClick();
        // A busy window: the open notice, the session's answer and the first steps all wait in
        // its queue, and the notice is held back until the answer has been taken.
        QThread::msleep(300);
        const Session* session = f.findChild<Session*>();
        QVERIFY(QTest::qWaitFor([session] { return !session->busy(); }, 15000));
        QCOMPARE(running, 1);
        QTRY_COMPARE(f.findChild<QLabel*>("StatusMessage")->text(),
                     QString(" REC: cannot create rec.csv"));
        QCOMPARE(f.StatusPanels[1]->text(), QString(" Vantor opened ...")); // its own text only
        QVERIFY(press_go(f));
        f.CBrec->setChecked(false);
        f.CBrecClick();
    }

    void closeWhileRunningClosesTheEngine() {
        TMForm& f = shown();
        useSimulator(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        // The devices close first, off the GUI thread; the window closes once they have.
        QVERIFY(!f.close());
        QVERIFY(!f.BtnGo->isEnabled());
        QTRY_VERIFY(!f.isVisible());
        QCOMPARE(running, 0);
        // the engine is free again: a new window starts it
        TMForm& next = shown();
        useSimulator(next);
        QVERIFY(press_go(next));
        QCOMPARE(running, 1);
        QTRY_COMPARE(next.StatusPanels[1]->text(), QString(" Vantor opened ..."));
        QVERIFY(press_go(next));
        QCOMPARE(running, 0);
    }

    void startReadsTheWindow() {
        TMForm& f = shown();
        f.UDper->setValue(50);
        f.EregSk->setText("3");
        f.CBspdSym->setChecked(true);
        f.CBsrate->setCurrentIndex(-1); // Start fails, after preparing the chain
        f.TBpwm->setValue(20);
        QVERIFY(press_go(f));
        QCOMPARE(f.EregSk->text(), QString("3.0000"));
        QCOMPARE(reg_get_law().k, 3.0);
        QCOMPARE(reg_get_law().T, 0.05);
        QVERIFY(reg_is_manual());
        QCOMPARE(reg_get_state()->hold.load(), 0.80);
        QCOMPARE(reg_w(), 0.0); // reg_init cleared it
        QVERIFY(reg_is_bidirect());
        QCOMPARE(f.EarxLrnE->text(), QString("0.001"));
    }

    // On the simulator's virtual time, in step with the window (tests/app/sim_lockstep.h).
    // Until tuning would act, the critical point and the tuned constants are greyed, the ARX
    // panel counts the patterns learnt, and the tuning buttons' tooltips say why they refuse.
    void learningShownUntilTuningWouldAct() {
        TMForm& f = shown();
        const QList<QLineEdit*> figures = {f.EarxKk, f.EarxTk, f.EarxK, f.EarxTi, f.EarxTd};
        const QList<QWidget*> tuning = {f.BtnAutoTune, f.BtnOptTune, f.BtnAdaptive};
        const auto greyed = [&] {
            for (QLineEdit* figure : figures)
                if (figure->isEnabled()) return false;
            return true;
        };
        QVERIFY(greyed()); // nothing learnt before the first Start
        QCOMPARE(f.StatusPanels[2]->text(), QString("ARX MODEL:"));
        for (QWidget* button : tuning)
            QVERIFY2(button->toolTip().endsWith(
                         "Now it would refuse: the model has not learnt yet: let the motor run."),
                     qPrintable(button->toolTip()));

        useSimulator(f);
        f.SimForm->Defaults();
        f.UDarxSn->setValue(40);
        f.RBautoP->setChecked(true);
        f.UDregPper->setValue(1000);
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        Arx_snapshot model{};
        QVERIFY(loop.runUntil(
            [&model] {
                arx_get_snapshot(&model);
                return model.learnt >= 10;
            },
            10.0));
        QCOMPARE(model.needed, 40);
        const QString count = QString("%1/40").arg(model.learnt);
        QCOMPARE(f.StatusPanels[2]->text(), "learning " + count);
        QVERIFY(greyed());
        for (QWidget* button : tuning) {
            QVERIFY(button->toolTip().startsWith(TMForm::ToolTipOf(button->objectName())));
            QVERIFY2(button->toolTip().contains("the model has not learnt yet (" + count +
                                                " patterns)"),
                     qPrintable(button->toolTip()));
        }

        QVERIFY(loop.runUntil([] { return arx_tune_state() == ARX_TUNE_READY; }, 60.0));
        QCOMPARE(f.StatusPanels[2]->text(), QString("ARX MODEL:"));
        for (QLineEdit* figure : figures)
            QVERIFY(figure->isEnabled());
        for (QWidget* button : tuning)
            QCOMPARE(button->toolTip(), TMForm::ToolTipOf(button->objectName()));

        // a reset starts the count over at once
        f.BtnArxRst->click();
        QCOMPARE(f.StatusPanels[2]->text(), QString("learning 0/40"));
        QVERIFY(greyed());
        loop.release();
        QVERIFY(press_go(f));
    }

    // In an automatic mode the refresh keeps the speed of every period since the last change
    // of w for the step-response window; manual mode (w following the speed) forgets it.
    void measuredStepFollowsTheLastChangeOfW() {
        TMForm& f = shown();
        useSimulator(f);
        f.SimForm->Defaults();
        f.RBauto->setChecked(true);
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        f.SBtest->setValue(20);
        loop.runFor(1.0);
        const double before = loop.seconds();
        f.SBtest->setValue(30);
        loop.runFor(2.0);
        const Step_record& step = f.MeasuredStep;
        QVERIFY(step.valid);
        QCOMPARE(step.w_from, 20.0);
        QCOMPARE(step.w_to, 30.0);
        QCOMPARE(step.T, 0.05);
        const int periods = qRound((loop.seconds() - before) / 0.05); // refreshes since
        QVERIFY2(std::abs(int(step.y.size()) - periods) <= 1, qPrintable(QString::number(step.y.size())));
        const Enc_state* enc = nullptr;
        enc_get_state(&enc);
        QCOMPARE(step.y.back(), enc->speed.load());
        QVERIFY(step.y.back() > step.y.front() + 5); // the motor followed the step
        auto* response = f.findChild<TMSForm*>();
        QCOMPARE(response->Measured, &step);
        f.RBman->setChecked(true);
        loop.runFor(0.1);
        QVERIFY(!f.MeasuredStep.valid);
        loop.release();
        QVERIFY(press_go(f));
    }

    void autoTuneAfterLearningOnSimulator() {
        TMForm& f = shown();
        useSimulator(f);
        f.SimForm->Defaults();
        f.BtnArxRst->click(); // a fresh program's model, not one learnt in another test
        f.RBautoP->setChecked(true);
        f.UDregPper->setValue(1000);
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        QVERIFY(loop.runUntil([] { return arx_tune_state() == ARX_TUNE_READY; }, 60.0));
        loop.release();
        QVERIFY(press_go(f));
        double K = 0.0, Ti = 0.0, Td = 0.0;
        arx_zn_tune(&K, &Ti, &Td);
        f.EregSn->setText("2");
        f.BtnAutoTuneClick();
        QCOMPARE(reg_get_law().k, K);
        QCOMPARE(reg_get_law().Ti, Ti);
        QCOMPARE(reg_get_law().Td, Td);
        QCOMPARE(f.EregSk->text(), format_float(K, "0.0000"));
        QCOMPARE(f.EregStd->text(), format_float(Td, "0.0000"));
        QCOMPARE(f.EregSn->text(), QString("2"));

        const double N = reg_get_law().N;
        f.BtnOptTuneClick();
        double opt_k = 0, opt_Ti = 0, opt_Td = 0, opt_Tt = 0;
        QCOMPARE(arx_optimal_tune(reg_get_law(), &opt_k, &opt_Ti, &opt_Td, &opt_Tt), 0);
        QCOMPARE(reg_get_law().k, opt_k);
        QCOMPARE(reg_get_law().Ti, opt_Ti);
        QCOMPARE(reg_get_law().Tt, opt_Tt);
        QCOMPARE(reg_get_law().N, N); // the regulator's own N stays
        QCOMPARE(f.EregStt->text(), format_float(opt_Tt, "0.000"));
        QVERIFY2(f.StatusMessage->text().contains("predicted overshoot"),
                 qPrintable(f.StatusMessage->text()));
    }

    // The help page's tuning walk-through, step by step as written, on the simulator in
    // virtual time (tests/app/sim_lockstep.h; every time below is simulated): a steady speed
    // at 40 % duty; the pulser chosen first, 25 typed with Enter, so the set-point in force
    // alternates 25 -+ pk-pk/2 while the model learns and Kkrit settles; Auto-tune (once) sets
    // k, Ti and Td; in Auto mode the speed follows 25, and after a 30 % load step the
    // regulator brings it back.
    void helpWalkThroughOnSimulator() {
        TMForm& f = shown();
        useSimulator(f);
        f.SimForm->Defaults();
        f.BtnArxRst->click(); // a fresh program's model, not one learnt in another test
        const auto near = [](double target, double tolerance) {
            return [=] { return std::abs(sim_device_speed() - target) <= tolerance; };
        };
        SimLockstep loop(f);
        QVERIFY(press_go(f));
        QCOMPARE(running, 1);
        f.UDnpwm->setValue(40);
        enter(f.UDnpwm);
        QCOMPARE(reg_get_state()->hold.load(), 0.40);
        double steady = 0.0; // the speed it keeps within 0.5 rev/s
        QVERIFY(loop.holdsFor(
            [&steady] {
                const double v = sim_device_speed();
                if (v > 1.0 && std::abs(v - steady) <= 0.5) return true;
                steady = v;
                return false;
            },
            0.6, 5.0));

        f.UdregPpkpk->setValue(16); // about a third of the range 50
        f.UDregPper->setValue(4000);
        f.RBautoP->setChecked(true);
        f.Udmanw->setValue(25);
        enter(f.Udmanw);
        QSet<QString> in_force;
        QVERIFY(loop.runUntil(
            [&] {
                in_force << f.STw->text();
                return in_force.contains("17.0 Hz") && in_force.contains("33.0 Hz");
            },
            5.0));
        QCOMPARE(f.Emanw->text(), QString("25"));
        QVERIFY(loop.runUntil([] { return arx_tune_state() == ARX_TUNE_READY; }, 30.0));
        QVERIFY(loop.runUntil(
            [&f] { return f.EarxKk->text().toDouble() > 0 && f.EarxTk->text().toDouble() > 0; },
            5.0));
        // Kkrit settles over the next periods: it read up to twice the settled value when the
        // store had just filled, and tuning from that oscillated.
        loop.runFor(20.0);

        const QString designed_k = f.EregSk->text();
        f.BtnAutoTune->click();
        QVERIFY(f.EregSk->text() != designed_k);
        QCOMPARE(f.EregSk->text(), format_float(reg_get_law().k, "0.0000"));
        QCOMPARE(f.EregSti->text(), format_float(reg_get_law().Ti, "0.0000"));

        f.RBauto->setChecked(true);
        QCOMPARE(f.STw->text(), QString("25.0 Hz"));
        QVERIFY(loop.holdsFor(near(25.0, 1.0), 0.6, 15.0));
        f.SimForm->UDload->setValue(30);
        f.SimForm->BtnLoad->setChecked(true);
        QVERIFY(loop.runUntil([] { return sim_device_speed() < 24.0; }, 3.0)); // the dip
        QVERIFY(loop.holdsFor(near(25.0, 1.0), 0.6, 15.0));                    // and back
        loop.release();
        QVERIFY(press_go(f));
        QCOMPARE(running, 0);
    }

    void clipboardTexts() {
        TMForm& f = shown();
        QClipboard* clipboard = QGuiApplication::clipboard();
        QCOMPARE(f.CopyToClipboard("G = tf(1)"), 0);
        QCOMPARE(clipboard->text(), QString("G = tf(1)"));
        QCOMPARE(f.CopyToClipboard(nullptr), 1);
        QCOMPARE(clipboard->text(), QString("G = tf(1)"));

        char rational[ARX_TF_TEXT_SIZE] = {};
        char vectors[ARX_TF_TEXT_SIZE] = {};
        arx_tf_text(rational, 0);
        arx_tf_text(vectors, 1);
        QVERIFY(QString(rational) != QString(vectors));
        f.BtnArxClipClick();
        QCOMPARE(clipboard->text(), QString(rational));
        f.BtnArxClipTfClick();
        QCOMPARE(clipboard->text(), QString(vectors));
    }

    void helpMissing() {
        TMForm& f = shown();
        QTemporaryDir dir;
        f.HelpPath = dir.filePath("help/Vantor_regulator_eng.html");
        const Box box = catch_box([&f] { f.MMhelpClick(); });
        QVERIFY(box.seen);
        QCOMPARE(box.text, QString("Missing help file!"));
        QCOMPARE(box.title, QString("Error ..."));
        QCOMPARE(box.icon, QMessageBox::Warning);
        f.HelpPath.clear();
        QVERIFY(catch_box([&f] { f.MMhelpClick(); }).seen);
    }

    // An empty help page in `dir`, where the window looks for it.
    static bool place_help_page(TMForm& f, const QTemporaryDir& dir) {
        f.HelpPath = dir.filePath("help/Vantor_regulator_eng.html");
        QFile page(f.HelpPath);
        return QDir(dir.path()).mkdir("help") && page.open(QIODevice::WriteOnly);
    }

    // A program in `dir` that prints `output`.
    static bool place_program(const QTemporaryDir& dir, const QString& name,
                              const QString& output) {
        QFile program(dir.filePath(name));
        if (!program.open(QIODevice::WriteOnly)) return false;
        program.write(QStringLiteral("#!/bin/sh\necho '%1'\n").arg(output).toUtf8());
        program.close();
        return program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }

    // F1 on desktops with and without a browser. The desktop's programs are stand-ins in a
    // folder that is all of PATH: xdg-open, xdg-mime (which names the default program for
    // HTML, or nothing), x-www-browser. Where the page goes: a URL handler of the test, whose
    // slot does not exist where the opener fails.
    void helpFindsABrowserOrSaysWhere_data() {
        QTest::addColumn<bool>("xdg_open");
        QTest::addColumn<QString>("html_default");
        QTest::addColumn<bool>("www_browser");
        QTest::addColumn<QString>("browser_variable");
        QTest::addColumn<bool>("opener_works");
        QTest::addColumn<bool>("opened"); // else the path dialog
        const auto row = [](const char* name, bool xdg_open, const char* html_default,
                            bool www_browser, const char* browser_variable, bool opener_works,
                            bool opened) {
            QTest::newRow(name) << xdg_open << html_default << www_browser << browser_variable
                                << opener_works << opened;
        };
        row("no xdg-open, opener works", false, "", false, "", true, true);
        row("no xdg-open, opener fails", false, "", false, "", false, false);
        row("xdg-open, no browser", true, "", false, "", true, false);
        row("xdg-open, default browser", true, "firefox-esr.desktop", false, "", true, true);
        row("xdg-open, x-www-browser", true, "", true, "", true, true);
        row("xdg-open, BROWSER", true, "", false, "firefox", true, true);
        row("xdg-open, browser, opener fails", true, "firefox-esr.desktop", false, "", false,
            false);
    }
    void helpFindsABrowserOrSaysWhere() {
        QFETCH(bool, xdg_open);
        QFETCH(QString, html_default);
        QFETCH(bool, www_browser);
        QFETCH(QString, browser_variable);
        QFETCH(bool, opener_works);
        QFETCH(bool, opened);
        TMForm& f = shown();
        QTemporaryDir dir, bin;
        QVERIFY(place_help_page(f, dir));
        QVERIFY(!xdg_open || place_program(bin, "xdg-open", ""));
        QVERIFY(!xdg_open || place_program(bin, "xdg-mime", html_default));
        QVERIFY(!www_browser || place_program(bin, "x-www-browser", ""));
        const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
        qputenv("PATH", bin.path().toUtf8());
        qputenv("BROWSER", browser_variable.toUtf8());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, opener_works ? "open" : "noSuchSlot");
        QString shown_text, shown_path;
        const bool dialog = with_modal<THelpPathDialog>([&f] { f.MMhelpClick(); },
                                                        [&](THelpPathDialog* d) {
                                                            shown_text = d->STtext->text();
                                                            shown_path = d->Epath->text();
                                                        });
        QDesktopServices::unsetUrlHandler("file");
        qputenv("PATH", path);
        qputenv("BROWSER", browser);
        QCOMPARE(dialog, !opened);
        if (opened) {
            QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(f.HelpPath)});
        } else {
            QVERIFY(catcher.urls.isEmpty()); // without a browser the page is not handed on
            QCOMPARE(shown_text, QString("No web browser to show help; open"));
            QCOMPARE(shown_path, QDir::toNativeSeparators(f.HelpPath));
        }
    }

    // The path dialog shows the whole path, however long, and copies it.
    void helpPathDialogCopiesThePath() {
        const QString page = start_dir.path() + "/" +
                             QString("very long folder name ").repeated(20) +
                             "/help/Vantor_regulator_eng.html";
        QGuiApplication::clipboard()->clear();
        THelpPathDialog dialog(page, nullptr);
        dialog.show();
        QCOMPARE(dialog.Epath->text(), QDir::toNativeSeparators(page));
        QVERIFY(dialog.Epath->isReadOnly());
        const int widest = dialog.screen()->availableGeometry().width();
        QVERIFY(dialog.width() <= widest);
        QTest::mouseClick(dialog.BtnCopy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(page));
        QVERIFY(dialog.isVisible()); // copying leaves it open
        QTest::mouseClick(dialog.BtnClose, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    void showPidConstantsTouchesOnlyThree() {
        TMForm& f = shown();
        f.ShowPidConstants(0.12345, 2, 0.5);
        QCOMPARE(f.EregSk->text(), QString("0.1235"));
        QCOMPARE(f.EregSti->text(), QString("2.0000"));
        QCOMPARE(f.EregStd->text(), QString("0.5000"));
        QCOMPARE(f.EregSn->text(), QString("1.0"));
        QCOMPARE(f.EregSbeta->text(), QString("1.000"));
        QCOMPARE(f.EregStt->text(), QString("0.100"));
    }

    // Each scale labels both ends of its plot's present range and follows the settings. The
    // wave's 364 columns hold the trigger on column 182: -182 and +181 columns of
    // 1000 * frames / rate ms (1 frame at 100 %, 10 at 10 %).
    void scalesShowTheRangeEnds_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("bidirect");
        QTest::addColumn<int>("rate_index");
        QTest::addColumn<int>("wave_scale");
        // first and last of rev/s, rpm and ms; % is always 100..0, the level 0..255
        QTest::addColumn<QStringList>("ends");
        const auto row = [](const char* name, int range, bool bidirect, int rate, int scale,
                            const QStringList& ends) {
            QTest::newRow(name) << range << bidirect << rate << scale << ends;
        };
        row("designed", 50, false, 6, 3, {"50", "0", "3000", "0", "-3.8", "3.8"});
        row("bidirect", 50, true, 6, 3, {"50", "-50", "3000", "-3000", "-3.8", "3.8"});
        row("odd range, 96 kHz", 7, true, 7, 3, {"7", "-7", "420", "-420", "-1.9", "1.9"});
        row("wide range, 10 %", 10000, false, 6, 0, {"10000", "0", "600000", "0", "-37.9", "37.7"});
    }
    void scalesShowTheRangeEnds() {
        QFETCH(int, range);
        QFETCH(bool, bidirect);
        QFETCH(int, rate_index);
        QFETCH(int, wave_scale);
        QFETCH(QStringList, ends);
        TMForm& f = shown();
        f.UDspdMax->setValue(range);
        f.CBspdSym->setChecked(bidirect);
        f.CBsrate->setCurrentIndex(rate_index);
        f.CBscale->setCurrentIndex(wave_scale);
        QStringList shown_ends;
        for (const TScale* scale :
             {f.ScaleSpd, f.ScaleRpm, f.ScaleDuty, f.ScaleLevel, f.ScaleTime}) {
            const QList<TScale::Mark> marks = scale->marks();
            QVERIFY(marks.size() >= 2);
            shown_ends << marks.first().text << marks.last().text;
            // between the ends: values in order, a text line apart at least
            for (qsizetype i = 1; i < marks.size(); ++i) {
                QVERIFY((marks[i].value - marks[i - 1].value) *
                            (marks.last().value - marks.first().value) >
                        0);
                QVERIFY(std::abs(marks[i].at - marks[i - 1].at) >= scale->fontMetrics().height());
            }
        }
        const QStringList fixed{"100", "0", "0", "255"};
        QCOMPARE(shown_ends, ends.mid(0, 4) + fixed + ends.mid(4));
    }

    // Rows by hand: a chart H rows high spans its range plus 2 units, value v on row
    // trunc(H - (v - bottom) * H / span - 1); the wave puts level s on (s - 128) * H / 258 + H / 2.
    // A scale starts 6 px above its image, so a mark lies at 6 + row + 0.5.
    void scaleMarksLieOnThePlotsRows() {
        TMForm& f = shown();
        const auto end_rows = [](const TScale* scale) {
            const QList<TScale::Mark> marks = scale->marks();
            return std::pair{marks.first().at, marks.last().at};
        };
        QCOMPARE(end_rows(f.ScaleSpd), std::pair(9.5, 123.5)); // 50 on row 3, 0 on row 117 of 118
        QCOMPARE(end_rows(f.ScaleRpm), std::pair(9.5, 123.5));
        QCOMPARE(end_rows(f.ScaleDuty), std::pair(7.5, 130.5)); // 100 on row 1, 0 on row 124 of 125
        QCOMPARE(end_rows(f.ScaleLevel),
                 std::pair(6.5, 107.5));                        // 0 on row 0, 255 on row 101 of 103
        QCOMPARE(end_rows(f.ScaleTime), std::pair(0.5, 363.5)); // the first and last columns
        f.CBspdSym->setChecked(true);
        QCOMPARE(end_rows(f.ScaleSpd), std::pair(7.5, 123.5)); // span 102: 50 on row 1
        // the window grows 80 px: the chart is 198 rows high, the wave 100 columns wider
        f.resize(f.width() + 100, f.height() + 80);
        QTRY_COMPARE(f.ImgSpd->height(), 198);
        QCOMPARE(end_rows(f.ScaleSpd), std::pair(8.5, 203.5)); // rows 2 and 197 of 198
        QCOMPARE(end_rows(f.ScaleTime), std::pair(0.5, 463.5));
        QCOMPARE(f.ScaleTime->marks().first().text, QString("-4.8")); // 232 columns of 1/48 ms
        // a scale without an axis has nothing to mark
        TScale bare(f.GBspd, "bare", f.ImgSpd, TScale::LEFT_OF, "rev/s");
        QVERIFY(bare.marks().isEmpty());
    }

    // Columns by hand: the newest point on column 383 of 384, one push a period T with `rate`
    // points each, so t s before now lies on column 383 - round(t rate / T).
    void timeAxesFollowPeriodAndRate_data() {
        QTest::addColumn<int>("period_ms");
        QTest::addColumn<int>("rate_index");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("column");
        QTest::addColumn<double>("left_end");
        QTest::newRow("70 ms, 1x: 10 s") << 70 << 0 << -10.0 << 240 << -26.81; // 142.86 columns
        QTest::newRow("70 ms, 1x: 20 s") << 70 << 0 << -20.0 << 97 << -26.81;
        QTest::newRow("70 ms, 2x: 10 s") << 70 << 1 << -10.0 << 97 << -13.405;
        QTest::newRow("100 ms, 1x: 20 s") << 100 << 0 << -20.0 << 183 << -38.3;
        QTest::newRow("100 ms, 4x: 5 s") << 100 << 3 << -5.0 << 183 << -9.575;
    }

    void timeAxesFollowPeriodAndRate() {
        QFETCH(int, period_ms);
        QFETCH(int, rate_index);
        QFETCH(double, seconds);
        QFETCH(int, column);
        QFETCH(double, left_end);
        TMForm& f = shown();
        QCOMPARE(f.ImgSpd->width(), 384);
        reg_init(period_ms); // what Start gives the loop
        f.CBspdRate->setCurrentIndex(rate_index);
        const QList<TScale::Mark> marks = f.ScaleSpdTime->marks();
        QVERIFY(!marks.isEmpty());
        QVERIFY(qAbs(marks.first().value - left_end) < 1e-9);
        QCOMPARE(marks.first().pixel, 0);
        QCOMPARE(marks.last().value, 0.0);
        QCOMPARE(marks.last().pixel, 383);
        const auto pixel_of = [seconds](const TScale* axis) {
            for (const TScale::Mark& mark : axis->marks())
                if (qAbs(mark.value - seconds) < 1e-9) return mark.pixel;
            return -1;
        };
        QCOMPARE(pixel_of(f.ScaleSpdTime), column);
        // the duty chart, 347 columns, scrolls alike: the same time as far from its right edge
        QCOMPARE(f.ImgDuty->width(), 347);
        QCOMPARE(pixel_of(f.ScaleDutyTime), column - 383 + 346);
    }

    void growsLikeTheDesign() {
        TMForm& f = shown();
        // 86 x 20 px beyond the original for the scales, the rule row and the time axes
        QCOMPARE(f.centralWidget()->size(), QSize(901, 653));
        QCOMPARE(f.statusBar()->height(), 19);
        const QRect box1 = f.GroupBox1->geometry(), box2 = f.GroupBox2->geometry();
        const QRect in = f.GBin->geometry(), spd = f.GBspd->geometry();
        const QRect duty = f.GBduty->geometry(), arx = f.GBarx->geometry();
        const QRect img = f.ImgSpd->geometry(), enc = f.ImgEnc->geometry();
        const QRect level = f.ScaleLevel->geometry(), time = f.ScaleTime->geometry();
        const QRect rev = f.ScaleSpd->geometry(), rpm = f.ScaleRpm->geometry();
        const QRect pct = f.ScaleDuty->geometry();
        const QRect spd_time = f.ScaleSpdTime->geometry(), duty_time = f.ScaleDutyTime->geometry();
        QCOMPARE(spd, QRect(327, 159, 566, 160));
        // each scale stands right beside its image, outside the bitmap
        QCOMPARE(rev.right() + 1, img.left());
        QCOMPARE(rpm.left(), img.right() + 1);
        QCOMPARE(level.right() + 1, enc.left());
        QCOMPARE(time.top(), enc.bottom() + 1);
        QCOMPARE(pct.right() + 1, f.ImgDuty->geometry().left());
        QCOMPARE(spd_time.top(), img.bottom() + 1);
        QCOMPARE(spd_time.left(), img.left());
        QCOMPARE(spd_time.width(), img.width());
        QCOMPARE(duty_time.top(), f.ImgDuty->geometry().bottom() + 1);
        QCOMPARE(duty_time.width(), f.ImgDuty->width());
        f.resize(f.width() + 100, f.height() + 80);
        QTRY_COMPARE(f.centralWidget()->size(), QSize(1001, 733));
        QCOMPARE(f.GroupBox1->geometry(), box1);
        QCOMPARE(f.GroupBox2->geometry(), box2.translated(0, 80));
        QCOMPARE(f.GBin->geometry(), in.adjusted(0, 0, 100, 0));
        QCOMPARE(f.GBspd->geometry(), spd.adjusted(0, 0, 100, 80));
        QCOMPARE(f.GBduty->geometry(), duty.adjusted(0, 80, 100, 80));
        QCOMPARE(f.GBarx->geometry(), arx.translated(0, 80));
        QCOMPARE(f.ImgSpd->geometry(), img.adjusted(0, 0, 100, 80));
        QCOMPARE(f.ImgEnc->geometry(), enc.adjusted(0, 0, 100, 0));
        QCOMPARE(f.ScaleLevel->geometry(), level);
        QCOMPARE(f.ScaleTime->geometry(), time.adjusted(0, 0, 100, 0));
        QCOMPARE(f.ScaleSpd->geometry(), rev.adjusted(0, 0, 0, 80));
        QCOMPARE(f.ScaleRpm->geometry(), rpm.adjusted(100, 0, 100, 80));
        QCOMPARE(f.ScaleDuty->geometry(), pct);
        QCOMPARE(f.ScaleSpdTime->geometry(), spd_time.adjusted(0, 80, 100, 80));
        QCOMPARE(f.ScaleDutyTime->geometry(), duty_time.adjusted(0, 0, 100, 0));
        // it never gets smaller than designed
        f.resize(400, 300);
        QCOMPARE(f.size(), f.minimumSize());
        QCOMPARE(f.minimumWidth(), 901);
    }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
