// The About box on the offscreen platform: mouse and keys go in through the platform window,
// as a user's would, so the routing to the controls is part of what is tested.
#include "forms/ab_form.h"
#include "tests/support/url_catcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#include <functional>

namespace {

// How a modal run ended besides the box closing itself (QDialog::Rejected).
constexpr int still_open = 2;
// QDialog gives 0 for Rejected and 1 for Accepted, so 2 and 3 cannot be mistaken for a result the
// box set itself. This one comes from the guard timer in run_modal.
constexpr int hung = 3;

// Runs the box modally and does `action` inside the run. A box the action left open is ended
// from here, so the result tells whether the action closed it.
int run_modal(TAForm& form, const std::function<void()>& action) {
    QTimer guard; // a box that never comes up must fail the test, not hang it
    // The guard lives on this stack frame, so it goes with the return from run_modal and cannot
    // end a later run of the same form. It fires from the event loop, which means it ends a run
    // that waits, not an action that blocks.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &form, [&form] { form.done(hung); });
    guard.start(10000);
    // The zero timer waits for the event loop that exec() starts, and exec() shows the box first.
    // The action therefore finds a visible form with a window handle. Capturing by reference holds
    // because exec() does not return before the run ends.
    QTimer::singleShot(0, &form, [&] {
        action();
        // done() hides the box, so a box still visible here was not closed by the action. Calling
        // done() without this check would overwrite the result of a box that had closed itself.
        if (form.isVisible()) form.done(still_open);
    });
    return form.exec();
}

// Searches the whole child tree by object name and gives null for an unknown name. point_on uses
// the result unchecked, so its names must exist.
QWidget* control(TAForm& form, const QString& name) {
    return form.findChild<QWidget*>(name);
}

// A point of the window on `name`: `at` in its coordinates, or its centre when `at` is null.
QPoint point_on(TAForm& form, const QString& name, QPoint at = QPoint()) {
    // Panel2 with (300, 100) gives (453, 100), since the panel starts at x = 153. QPoint(0, 0)
    // also counts as null, so a control's top left corner cannot be asked for: it would give the
    // centre.
    QWidget* widget = control(form, name);
    return widget->mapTo(&form, at.isNull() ? widget->rect().center() : at);
}

// windowHandle() is null until the native window exists, so call this on a shown form, as the
// actions inside run_modal do.
void click(TAForm& form, QPoint point) {
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

// The enter and leave events the window system gives the control under the mouse (the
// offscreen platform has no pointer that could enter a window).
void enter(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    // The event carries the same point three times: in the control's, the window's and the
    // screen's coordinates. sendEvent delivers it before returning, so the event may live on the
    // stack and the caller can check the effect at once.
    QEnterEvent event(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// QColor::rgb() sets the alpha byte to 0xFF. Masking it off lets a colour be compared with a plain
// value such as 0x0000DD.
QRgb rgb(const QColor& color) {
    return color.rgb() & 0xFFFFFF;
}
QRgb text_colour(const QLabel* label) {
    return rgb(label->palette().color(QPalette::WindowText));
}

} // namespace

// A control that uses every key it gets, so a key reaches the box only by the preview.
class KeyEater : public QWidget {
  public:
    using QWidget::QWidget;
    // Key presses that got as far as this control. It stays 0 when the box takes the key first.
    int eaten = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++eaten;
        // An accepted key press does not travel on to the parent widgets, so the box cannot get it
        // that way.
        event->accept();
    }
};

// Qt Test runs each private slot as a test. A slot with a partner ending in _data runs once for
// each row the partner adds, and QFETCH reads the row's columns by name, so name and type must
// match the addColumn call.
class AbFormTest : public QObject {
    Q_OBJECT

  private slots:
    void layoutAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // size empty: sized by its text
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << QRect(59, 10, 297, 25) << 21 << true << false
                                << "Vantor PSD regulator";
        QTest::newRow("Label2") << "Label2" << QRect(16, 45, 60, 14) << 11 << false << false << "";
        QTest::newRow("Label8") << "Label8" << QRect(172, 45, 49, 14) << 12 << false << true
                                << "V1.00";
        QTest::newRow("Label3") << "Label3" << QRect(333, 45, 62, 14) << 11 << false << false
                                << about_release_date;
        QTest::newRow("Label4") << "Label4" << QRect(16, 75, 0, 0) << 12 << false << false
                                << "Author: ";
        QTest::newRow("Label6") << "Label6" << QRect(80, 75, 0, 0) << 12 << false << false
                                << about_author;
        QTest::newRow("Label5") << "Label5" << QRect(16, 93, 0, 0) << 12 << false << false
                                << "E-mail: ";
        QTest::newRow("Label7") << "Label7" << QRect(80, 93, 0, 0) << 12 << false << false
                                << about_email;
        QTest::newRow("Label9") << "Label9" << QRect(16, 111, 0, 0) << 12 << false << false
                                << "www: ";
        QTest::newRow("Label10") << "Label10" << QRect(80, 112, 167, 13) << 11 << false << false
                                 << about_site;
    }

    void layoutAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, text);
        TAForm form;
        QCOMPARE(form.objectName(), QString("AForm"));
        QCOMPARE(form.size(), QSize(559, 135));
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        auto* label = qobject_cast<QLabel*>(control(form, name));
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), form.Panel2);
        // A QRect with zero width or height is empty, as in the row for Label4. There the position
        // is fixed but the size depends on the font's metrics, so it is compared with the label's
        // own size hint instead of numbers.
        if (geometry.isEmpty()) {
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->size(), label->sizeHint());
        } else {
            QCOMPARE(label->geometry(), geometry);
        }
        // pixelSize() is -1 for a font set in points, so this also checks that the size was given
        // in pixels.
        QCOMPARE(label->font().pixelSize(), pixels);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().italic(), italic);
        QCOMPARE(label->text(), text);
    }

    void panelsAndBarsAsDesigned() {
        TAForm form;
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 153, 135));
        // The panels share the box's width without a gap: 153 + 406 = 559.
        QCOMPARE(form.Panel2->geometry(), QRect(153, 0, 406, 135));
        QCOMPARE(form.Shape1->geometry(), QRect(11, 38, 385, 3));
        QCOMPARE(form.Shape2->geometry(), QRect(11, 65, 385, 3));
        QCOMPARE(form.Shape1->parentWidget(), form.Panel2);
        QCOMPARE(form.Image1->parentWidget(), form.Panel1);
        QCOMPARE(form.backgroundRole(), QPalette::Button);
    }

    void pictureComesFromTheLibrary() {
        const QPixmap picture(about_picture);
        // A picture that fails to load gives a null pixmap rather than an error, so this comes
        // before the checks of its size and pixels.
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(130, 114));
        // Transparent around the drawing, so the panel shows through.
        QCOMPARE(qAlpha(picture.toImage().pixel(129, 113)), 0);
        TAForm form;
        QCOMPARE(form.Image1->pixmap().size(), picture.size());
        QCOMPARE(form.Image1->geometry(), QRect(10, 8, 130, 114));
        QVERIFY(!form.Image1->autoFillBackground());
    }

    void clicks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at"); // null: the control's centre
        QTest::addColumn<int>("result");
        QTest::addColumn<QUrl>("opened");
        // An int rather than the enum, because the type streamed into a row must be that of the
        // "result" column.
        const int closed = QDialog::Rejected;
        const QUrl none;
        for (const char* name : {"Image1", "Label1", "Label2", "Label8", "Label3", "Label4",
                                 "Label6", "Label5", "Label9"})
            QTest::newRow(name) << name << QPoint() << closed << none;
        // The picture covers x 10 to 139 and y 8 to 121 of Panel1, so (147, 128) is to the right
        // of it and below it.
        QTest::newRow("Panel1 beside the picture")
            << "Panel1" << QPoint(147, 128) << closed << none;
        QTest::newRow("Panel2 beside the labels") << "Panel2" << QPoint(300, 100) << closed << none;
        // The bars are 3 pixels high, so y = 1 is the middle row. A click on a bar leaves the box
        // open, although one on the panel around it closes it.
        QTest::newRow("Shape1") << "Shape1" << QPoint(100, 1) << still_open << none;
        QTest::newRow("Shape2") << "Shape2" << QPoint(300, 1) << still_open << none;
        QTest::newRow("e-mail link")
            << "Label7" << QPoint() << still_open << QUrl("mailto:vantor@example.org");
        QTest::newRow("web link") << "Label10" << QPoint(5, 6) << still_open
                                  << QUrl("https://www.example.org/vantor/");
    }

    void clicks() {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(int, result);
        QFETCH(QUrl, opened);
        TAForm form;
        UrlCatcher catcher;
        // While these handlers are set, openUrl() for the two schemes calls the catcher's "open"
        // slot instead of starting the desktop's mail program or browser.
        QDesktopServices::setUrlHandler("mailto", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QWidget* hit = nullptr;
        const int ended = run_modal(form, [&] {
            const QPoint point = point_on(form, name, at);
            // childAt() skips hidden children, so it is asked while the box is up and before the
            // click can close it. The comparison waits until after the run, since a failing
            // QCOMPARE in here would leave the lambda and not the test.
            hit = form.childAt(point);
            click(form, point);
        });
        // The handlers are global and point at a local object, so they are removed before the
        // first QCOMPARE: a failing one returns from the test at once.
        QDesktopServices::unsetUrlHandler("mailto");
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(hit, control(form, name));
        QCOMPARE(ended, result);
        QVERIFY(!form.isVisible());
        // A row without a URL expects an empty list, so a click elsewhere must open nothing, and a
        // link must open its address exactly once.
        QCOMPARE(catcher.urls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{opened});
    }

    // A click is a left-button release on the pressed control: other buttons, and a press
    // dragged off the control, do nothing.
    void notAClick() {
        TAForm form;
        const QPoint label1 = point_on(form, "Label1"),
                     free = point_on(form, "Panel2", QPoint(300, 100));
        const int ended = run_modal(form, [&] {
            QTest::mouseClick(form.windowHandle(), Qt::RightButton, Qt::NoModifier, label1);
            QTest::mousePress(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, label1);
            // The release lands on a point of Panel2 where a full click closes the box, as a row
            // of clicks_data shows. Staying open proves that the release alone is not taken as a
            // click there.
            QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, Qt::NoModifier, free);
        });
        QCOMPARE(ended, still_open);
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("hovered"); // a link under the mouse, or none
        QTest::addColumn<int>("result");
        const int closed = QDialog::Rejected;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << "" << closed;
        QTest::newRow("Escape over the e-mail link") << int(Qt::Key_Escape) << "Label7" << closed;
        QTest::newRow("Escape over the web link") << int(Qt::Key_Escape) << "Label10" << closed;
        QTest::newRow("letter") << int(Qt::Key_X) << "" << still_open;
        QTest::newRow("Return") << int(Qt::Key_Return) << "" << still_open;
        QTest::newRow("space over a link") << int(Qt::Key_Space) << "Label7" << still_open;
    }

    // A focused control that takes every key does not keep Escape from the box; other keys
    // go on to it untouched.
    void keys() {
        QFETCH(int, key);
        QFETCH(QString, hovered);
        QFETCH(int, result);
        TAForm form;
        auto* eater = new KeyEater(form.Panel2);
        eater->setGeometry(380, 120, 10, 10);
        eater->setFocusPolicy(Qt::StrongFocus);
        // The window is not shown yet, so Qt remembers the focus and gives it to the eater once
        // the window becomes active.
        eater->setFocus();
        // Rows without a link have no hover to look for, so they start as passed.
        bool hover_seen = hovered.isEmpty();
        const int ended = run_modal(form, [&] {
            if (!hovered.isEmpty()) {
                auto* link = qobject_cast<QLabel*>(control(form, hovered));
                enter(link);
                hover_seen = link->font().underline();
            }
            QTest::keyClick(form.windowHandle(), Qt::Key(key));
        });
        // Without this check the underline tests at the end would also pass if the hover look had
        // never come on.
        QVERIFY(hover_seen);
        QCOMPARE(ended, result);
        // keyClick sends a press and a release and the eater counts presses, so a key passed on
        // gives exactly 1. A 2 would mean it was delivered twice.
        QCOMPARE(eater->eaten, result == QDialog::Rejected ? 0 : 1);
        // Closed under the mouse, a link comes back without its hover look.
        QVERIFY(!form.Label7->font().underline());
        QVERIFY(!form.Label10->font().underline());
    }

    void hover_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // Four styles for each of two links make eight rows. Between them they show that hovering
        // touches the underline and the colour but keeps bold and italic.
        for (const char* link : {"Label7", "Label10"}) {
            QTest::addRow("%s plain", link) << link << false << false;
            QTest::addRow("%s bold", link) << link << true << false;
            QTest::addRow("%s italic", link) << link << false << true;
            QTest::addRow("%s bold italic", link) << link << true << true;
        }
    }

    void hover() {
        QFETCH(QString, link);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        TAForm form;
        auto* label = qobject_cast<QLabel*>(control(form, link));
        QFont font = label->font();
        font.setBold(bold);
        font.setItalic(italic);
        label->setFont(font);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRgb window_text = rgb(QApplication::palette().color(QPalette::WindowText));
        // If the platform's normal text colour were the hover blue, the colour checks before and
        // after leaving could not tell the two states apart.
        QVERIFY(window_text != 0x0000DD);

        enter(label);
        QVERIFY(label->font().underline());
        QCOMPARE(text_colour(label), QRgb(0x0000DD));
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().italic(), italic);

        leave(label);
        QVERIFY(!label->font().underline());
        QCOMPARE(text_colour(label), window_text);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().italic(), italic);
    }

    void hoverOfNoLabelIsIgnored() {
        // Passes by not crashing: a null label must be accepted both for entering and for leaving.
        about_link_hover(nullptr, true);
        about_link_hover(nullptr, false);
        QLabel label("x");
        about_link_hover(&label, true);
        QCOMPARE(text_colour(&label), QRgb(0x0000DD));
    }

    void showsAgainAfterClosing() {
        TAForm form;
        // Both runs use the same form object, so a close must leave it fit for another exec(). The
        // second run ends by Escape, which covers both ways of closing.
        QCOMPARE(run_modal(form, [&] { click(form, point_on(form, "Label1")); }),
                 int(QDialog::Rejected));
        QCOMPARE(run_modal(form, [&] { QTest::keyClick(form.windowHandle(), Qt::Key_Escape); }),
                 int(QDialog::Rejected));
    }

    void centredOverItsParent() {
        QWidget main_window;
        main_window.setGeometry(120, 90, 640, 420);
        main_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main_window));
        TAForm form(&main_window);
        QRect shown;
        // The geometry is read inside the run, once the box has been placed. The action leaves the
        // box open, so run_modal ends it, and the result does not matter here.
        run_modal(form, [&] { shown = form.geometry(); });
        QCOMPARE(shown.size(), QSize(559, 135));
        const QPoint offset = shown.center() - main_window.geometry().center();
        // The main window's centre is (439, 299) in whole pixels. Its even size against the box's
        // odd 559 by 135 leaves room for rounding, so x and y together may be off by 2.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QString("off by %1, %2").arg(offset.x()).arg(offset.y())));
    }

    void controlsFollowTheirAnchors() {
        TAForm form;
        form.resize(559 + 40, 135 + 20);
        // Qt holds back the resize event of a hidden widget until it is shown, so the children are
        // checked only after the box is up.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 153, 155));
        // Growing by 40 and 20 stretches Panel2 both ways: 406 + 40 = 446 and 135 + 20 = 155.
        // Shape1 widens with it, Label3 keeps its distance from the right edge (333 + 40 = 373),
        // Label10 and Label4 theirs from the bottom (112 + 20 = 132), and Label1 stays put.
        QCOMPARE(form.Panel2->geometry(), QRect(153, 0, 446, 155));
        QCOMPARE(form.Shape1->geometry(), QRect(11, 38, 425, 3));
        QCOMPARE(form.Label3->geometry(), QRect(373, 45, 62, 14));
        QCOMPARE(form.Label10->geometry(), QRect(80, 132, 167, 13));
        QCOMPARE(form.Label4->pos(), QPoint(16, 95));
        QCOMPARE(form.Label1->geometry(), QRect(59, 10, 297, 25));
    }

    void formVariableIsTheLatestBox() {
        // The other tests' boxes are local to them, so this also checks that each one cleared the
        // variable when it was destroyed.
        QVERIFY(AForm == nullptr);
        auto first = std::make_unique<TAForm>();
        QCOMPARE(AForm, first.get());
        auto second = std::make_unique<TAForm>();
        // Destroying an older box must leave the variable alone, as it already points at the
        // second one. Clearing it is up to the box it points at.
        first.reset();
        QCOMPARE(AForm, second.get());
        second.reset();
        QVERIFY(AForm == nullptr);
    }
};

// Makes a main() that creates the QApplication the widgets need and then runs the test slots. The
// moc file is included below because the Q_OBJECT class is declared in this source file, not in a
// header.
QTEST_MAIN(AbFormTest)
#include "ab_form_test.moc"
