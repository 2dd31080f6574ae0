// The main window on screens of several sizes; the test runs once per screen (the screens are
// in tests/support/screens): every control within reach, and from 1024 x 768 up no window the
// program opens covers the settings, the model strip or the status bar (the charts it may).
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/main_form.h"
#include "forms/aux_window.h"
#include "forms/elided_label.h"
#include "forms/messages_form.h"
#include "forms/sim_form.h"

namespace {

QRect global_rect(const QWidget* w) {
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

// A spin box's edit or a list's drop-down is reached with its owner.
bool part_of_another(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
        if (qobject_cast<const QSpinBox*>(p) || qobject_cast<const QComboBox*>(p)) return true;
    return false;
}

QString size_text(QSize s) {
    return QString("%1 x %2").arg(s.width()).arg(s.height());
}

} // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMForm> form;
    QTemporaryDir start_dir; // no config.ini

    TMForm& shown() {
        form = std::make_unique<TMForm>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) qWarning("main window not exposed");
        return *form;
    }

    QRect screen_area() const { return form->screen()->availableGeometry(); }

  private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(start_dir.path())); }
    void cleanup() { form.reset(); }

    // The window lies on the screen, and scrolling brings every control whole into view.
    void everyControlWithinReach() {
        TMForm& f = shown();
        QVERIFY2(screen_area().contains(f.frameGeometry()),
                 qPrintable(size_text(f.frameGeometry().size()) + " on " +
                            size_text(screen_area().size())));
        auto* scroller = qobject_cast<QScrollArea*>(f.centralWidget());
        QVERIFY(scroller != nullptr);
        const QRect view = scroller->viewport()->rect();
        int reached = 0;
        for (QWidget* control : scroller->widget()->findChildren<QWidget*>()) {
            const bool operated = (control->focusPolicy() & Qt::TabFocus) ||
                                  qobject_cast<QAbstractButton*>(control) != nullptr;
            if (!control->isVisibleTo(&f) || !operated || part_of_another(control)) continue;
            // (ensureWidgetVisible would bring an edit's cursor into view, not the whole edit)
            const QPoint centre = control->mapTo(scroller->widget(), control->rect().center());
            scroller->ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1,
                                    control->height() / 2 + 1);
            const QRect at(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(view.contains(at), qPrintable(control->objectName()));
            ++reached;
        }
        QVERIFY(reached > 40);
        // the status bar's cells end within the window
        for (const QLabel* cell : f.statusBar()->findChildren<QLabel*>())
            QVERIFY2(cell->geometry().right() < f.statusBar()->width(),
                     qPrintable(cell->objectName()));
    }

    // A text wider than its cell ends in "…" there; its tooltip gives it whole.
    void longStatusTextsAreElidedWithTheWholeTextInTheirTooltip() {
        TMForm& f = shown();
        const QString long_text = " SD error: 0.0123 of the target 0.001, more than the model "
                                  "can be trusted with for tuning";
        f.StatusPanels[4]->setText(long_text);
        auto* cell = dynamic_cast<Elided_label*>(f.StatusPanels[4]);
        QVERIFY(cell != nullptr);
        QVERIFY(cell->elided());
        QCOMPARE(cell->text(), long_text);
        QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), cell->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(cell, &ask);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().startsWith(long_text.trimmed()));
        // a text that fits keeps the cell's own tooltip, if any
        f.StatusPanels[4]->setText(" SD error:");
        QVERIFY(!cell->elided());
    }

    void openedWindowsLeaveTheControlsFree() {
        TMForm& f = shown();
        if (screen_area().width() < 1024 || screen_area().height() < 768 - 48)
            QSKIP(qPrintable("on a screen below 1024 x 768 the opened windows may cover controls; "
                             "this one is " + size_text(screen_area().size())));
        for (const TMForm::PlotWindow& plot : f.PlotWindows)
            plot.entry->trigger();
        f.MMsim->trigger();
        f.MMmessages->trigger();
        std::vector<const QWidget*> opened;
        for (const TMForm::PlotWindow& plot : f.PlotWindows)
            opened.push_back(plot.window);
        opened.push_back(f.SimForm);
        opened.push_back(f.MessagesForm);
        const std::vector<const QWidget*> kept_free = {f.GroupBox1, f.BtnGo,  f.CBrec,
                                                       f.GroupBox2, f.GBarx, f.statusBar()};
        for (const QWidget* window : opened) {
            QVERIFY2(window->isVisible(), qPrintable(window->windowTitle()));
            QVERIFY2(screen_area().contains(window->frameGeometry()),
                     qPrintable(window->windowTitle()));
            for (const QWidget* control : kept_free)
                QVERIFY2(!window->frameGeometry().intersects(global_rect(control)),
                         qPrintable(window->windowTitle() + " covers " + control->objectName()));
        }
    }
};

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
