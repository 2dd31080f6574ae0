// The main window and a lost device: the simulator, paced by the wall clock, stops
// delivering while the loop runs. The window stops the loop on its own, the button says
// "Start" again, the message panel names the device, and the next Start reads the device
// lists anew and runs again; closing the window afterwards completes and saves config.ini.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_form.h"
#include "audio/sim_device.h"
#include "audio/vantor_inout.h"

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
        form = std::make_unique<TMForm>();
        form->show();
        form->CBinDevs->setCurrentIndex(form->CBinDevs->count() - 1);
        form->CBoutDevs->setCurrentIndex(form->CBoutDevs->count() - 1);
        form->UDper->setValue(50);
    }

    void cleanup() {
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
        QTRY_COMPARE_WITH_TIMEOUT(form->BtnGo->text(), QString("Start"), 5000);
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
        QTRY_COMPARE_WITH_TIMEOUT(form->BtnGo->text(), QString("Start"), 5000);
        form->close();
        QFile config(dir.filePath("config.ini"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("period=50"));
    }
};

QTEST_MAIN(DeviceLossTest)
#include "device_loss_test.moc"
