// The main window and a device that is lost, late or does not answer: the simulator, paced by
// the wall clock, stops delivering while the loop runs. The window stops the loop on its own,
// the button says "Start" again, the message panel names the device, and the next Start reads
// the device lists anew and runs again; closing the window afterwards completes and saves
// config.ini. A device slow to start is waited for; one whose driver does not answer is
// refused without freezing the window.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/main_form.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"
#include "tests/support/lateness_probe.h"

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
        form->BtnGoClick();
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
        form->BtnGoClick();
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QCOMPARE(form->CBinDevs->currentText(), QString("Vantor motor simulator"));
        QCOMPARE(form->CBoutDevs->currentText(), QString("Vantor motor simulator"));
        QVERIFY(!message().startsWith(" Device lost"));
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor opened ..."),
                                  5000);
        form->BtnGoClick();
        QCOMPARE(form->BtnGo->text(), QString("Start"));
    }

    void closingAfterALossCompletesAndSaves() {
        form->BtnGoClick();
        sim_device_set_stalled(1);
        QTRY_COMPARE_WITH_TIMEOUT(form->BtnGo->text(), QString("Start"), 8000);
        form->close();
        QFile config(dir.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("period=50"));
    }

    void aDeviceSlowToStartIsWaitedFor() {
        sim_device_set_stalled(1);
        form->BtnGoClick();
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString(" Waiting for Vantor motor simulator ..."),
                                  3000);
        QTest::qWait(1500);
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        sim_device_set_stalled(0);
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString(), 3000);
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        form->BtnGoClick();
    }

    // The driver's open never returns: Start gives up within the bound, the window's timers
    // keep running meanwhile, and once the driver answers again Start runs.
    void aDriverThatDoesNotAnswerIsRefused() {
        sim_device_set_hung(1);
        QTimer tick;
        QElapsedTimer took;
        qint64 last_tick = 0;
        qint64 longest_pause = 0; // between the window's timer ticks, or since the click
        connect(&tick, &QTimer::timeout, [&] {
            longest_pause = std::max(longest_pause, took.elapsed() - last_tick);
            last_tick = took.elapsed();
        });
        tick.start(20);
        Lateness_probe machine;
        took.start();
        form->BtnGoClick();
        const qint64 waited = took.elapsed();
        const bool too_busy = machine.too_busy();
        const QString busy = QString::fromStdString(machine.figures());
        longest_pause = std::max(longest_pause, waited - last_tick);
        QVERIFY(waited < IO_DEVICE_CALL_MS + 1000);
        // A window that did not answer would pause for the whole wait; a busy computer delays
        // every thread alike, which the probe shows.
        if (longest_pause > waited / 2 && too_busy)
            QSKIP(qPrintable(QString("too busy to judge: the window's timers paused %1 ms of "
                                     "the %2 ms wait; %3")
                                 .arg(longest_pause)
                                 .arg(waited)
                                 .arg(busy)));
        QVERIFY2(longest_pause <= waited / 2,
                 qPrintable(QString("the window's timers paused %1 ms of the %2 ms wait; %3")
                                .arg(longest_pause)
                                .arg(waited)
                                .arg(busy)));
        QCOMPARE(form->BtnGo->text(), QString("Start"));
        QCOMPARE(form->StatusPanels[1]->text(), QString(" Vantor opening failed!"));
        QCOMPARE(message(), QString(" Input device \"Vantor motor simulator\" does not answer "
                                    "(is its sound server stopped?)"));
        form->BtnGoClick(); // still held by the stuck call: refused at once
        QCOMPARE(form->BtnGo->text(), QString("Start"));

        sim_device_set_hung(0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                int32_t still = 0;
                io_get_abandoned(nullptr, &still);
                return still == 0;
            }(),
            5000);
        form->BtnGoClick();
        QCOMPARE(form->BtnGo->text(), QString("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels[1]->text(), QString(" Vantor opened ..."),
                                  5000);
        form->BtnGoClick();
    }
};

QTEST_MAIN(DeviceLossTest)
#include "device_loss_test.moc"
