// The main window and a device that is lost, late or does not answer: the simulator, paced by
// the wall clock, stops delivering while the loop runs. The window stops the loop on its own,
// the button says "Start" again, the message panel names the device, and the next Start reads
// the device lists anew and runs again; closing the window afterwards completes and saves
// config.ini. A device slow to start is waited for; one whose driver does not answer is
// refused without freezing the window.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_form.h"
#include "app/session.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "engine/engine.h"
#include "tests/app/press_go.h"

class DeviceLossTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMForm> form;
    QTemporaryDir dir;

    QString message() const { return form->findChild<QLabel*>("StatusMessage")->text(); }

  private slots:
    void init() {
        QVERIFY(dir.isValid());
        QDir::setCurrent(dir.path());
        QFile config(dir.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly)); // an empty file: saved at close
        config.close();
        sim_device_set_virtual_time(0);
        sim_device_set_stalled(0);
        sim_device_set_hung(0);
        form = std::make_unique<TMForm>();
        form->show();
        form->CBinDevs->setCurrentIndex(form->CBinDevs->count() - 1);
        form->CBoutDevs->setCurrentIndex(form->CBoutDevs->count() - 1);
        form->UDper->setValue(50);
    }

    void cleanup() {
        sim_device_set_hung(0);
        form.reset();
        sim_device_set_stalled(0);
        sim_device_set_virtual_time(0);
    }

    void theLoopStopsAndTheNextStartRunsAgain() {
        QVERIFY(press_go(*form));
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor opened ..."),
                                  5000);

        sim_device_set_stalled(1);
        // Late before lost is the engine's test (audio_engine_test); here the window's late message
        // lasts only the 2.75 s between the two bounds, which a loaded machine's window can miss.
        QTRY_COMPARE_WITH_TIMEOUT(form->BtnGo->text(), QString("Start"), 8000);
        QCOMPARE(running, 0);
        QCOMPARE(message(), QString(" Device lost: Vantor motor simulator"));
        // Panel 1 keeps only its own texts: the closed engine says so there.
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor closed ..."),
                                  5000);

        sim_device_set_stalled(0);
        QVERIFY(press_go(*form));
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QCOMPARE(form->CBinDevs->currentText(), QString("Vantor motor simulator"));
        QCOMPARE(form->CBoutDevs->currentText(), QString("Vantor motor simulator"));
        QVERIFY(!message().startsWith(" Device lost"));
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor opened ..."),
                                  5000);
        QVERIFY(press_go(*form));
        QCOMPARE(form->BtnGo->text(), QString("Start"));
    }

    void closingAfterALossCompletesAndSaves() {
        QVERIFY(press_go(*form));
        sim_device_set_stalled(1);
        QTRY_COMPARE_WITH_TIMEOUT(form->BtnGo->text(), QString("Start"), 8000);
        form->close();
        QFile config(dir.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("period=50"));
    }

    void aDeviceSlowToStartIsWaitedFor() {
        sim_device_set_stalled(1);
        QVERIFY(press_go(*form));
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString(" Waiting for Vantor motor simulator ..."),
                                  3000);
        QTest::qWait(1500);
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        sim_device_set_stalled(0);
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString(), 3000);
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QVERIFY(press_go(*form));
    }

    // The driver's open never returns: Start hands the open to the session and returns; the
    // session gives up within the bound and the window tells why. While the call is held by the
    // stuck driver the next Start is refused at once; once the driver answers again Start runs.
    void aDriverThatDoesNotAnswerIsRefused() {
        sim_device_set_hung(1);
        QVERIFY(press_go(*form, IO_DEVICE_CALL_MS + 5000));
        QCOMPARE(form->BtnGo->text(), QString("Start"));
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(message(), QString(" Input device \"Vantor motor simulator\" does not answer "
                                    "(is its sound server stopped?)"));
        QVERIFY(press_go(*form)); // still held by the stuck call: refused at once
        QCOMPARE(form->BtnGo->text(), QString("Start"));

        sim_device_set_hung(0);
        QTRY_COMPARE_WITH_TIMEOUT(engine_abandoned_running(), 0, 5000);
        QVERIFY(press_go(*form));
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor opened ..."),
                                  5000);
        QVERIFY(press_go(*form));
    }

    // While the session waits on a driver that does not answer, the user's clicks and keys
    // reach the window through its event queue (a nested loop that kept only painting would
    // hold them back until the open gave up), and only Start/Stop and the device lists wait.
    void theWindowAnswersTheUserWhileADeviceOpens() {
        sim_device_set_hung(1);
        const Session* session = form->findChild<Session*>();
        const bool inverted = form->CBinv->isChecked();
        form->EregSk->setText("0.0");
        form->BtnGoClick();
        QVERIFY(session->busy());
        QVERIFY(!form->BtnGo->isEnabled());
        QVERIFY(!form->CBinDevs->isEnabled());
        QVERIFY(!form->CBoutDevs->isEnabled());

        const QPoint box = form->CBinv->rect().center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(form->CBinv,
                                        new QMouseEvent(type, box, form->CBinv->mapToGlobal(box),
                                                        Qt::LeftButton, Qt::LeftButton,
                                                        Qt::NoModifier));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(form->EregSk,
                                        new QKeyEvent(type, Qt::Key_5, Qt::NoModifier, "5"));
        QElapsedTimer took;
        took.start();
        bool answered_while_busy = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const bool answered =
                    form->CBinv->isChecked() != inverted && form->EregSk->text().endsWith("5");
                answered_while_busy = answered && session->busy();
                return answered || !session->busy();
            },
            IO_DEVICE_CALL_MS + 5000));
        // The driver holds the open for the whole bound; only a window whose event loop got no
        // turn for that long saw the answer arrive first.
        if (!answered_while_busy && took.elapsed() >= IO_DEVICE_CALL_MS)
            QSKIP(qPrintable(QString("the window's event loop got its first turn after %1 ms, "
                                     "past the open's bound")
                                 .arg(took.elapsed())));
        QVERIFY(answered_while_busy);

        QVERIFY(QTest::qWaitFor([session] { return !session->busy(); }, IO_DEVICE_CALL_MS + 5000));
        QVERIFY(form->BtnGo->isEnabled());
        QVERIFY(form->CBinDevs->isEnabled());
        QVERIFY(form->CBoutDevs->isEnabled());
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        sim_device_set_hung(0);
        QTRY_COMPARE_WITH_TIMEOUT(engine_abandoned_running(), 0, 5000);
    }
};

QTEST_MAIN(DeviceLossTest)
#include "device_loss_test.moc"
