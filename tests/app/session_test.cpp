// The window's session alone: it opens and closes the engine on its worker and answers by its
// signals, refuses a second call while one is in progress, answers a refused open with the
// open's typed result, and when destroyed in the middle of an open waits for its worker (a
// thread left running would end the program) so the next session opens as usual.
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/session.h"
#include "audio/sim_device.h"
#include "engine/control_cycle.h"
#include "engine/engine.h"
#include "engine/recording.h"

Q_DECLARE_METATYPE(Engine_open)

class SessionTest : public QObject {
    Q_OBJECT

    static Engine_config on_simulator() {
        Engine_config config;
        config.in_device = config.out_device = ENGINE_SIMULATOR;
        return config;
    }

  private slots:
    void initTestCase() { qRegisterMetaType<Engine_open>(); }

    void init() {
        cycle_set_notify(nullptr);
        sim_device_set_hung(0);
        engine_init();
    }

    void cleanup() {
        sim_device_set_hung(0);
        QTRY_COMPARE_WITH_TIMEOUT(engine_abandoned_running(), 0, 5000);
        rec_close();
    }

    void opensAndClosesByItsSignals() {
        Session session;
        QSignalSpy opened(&session, &Session::opened);
        QSignalSpy closed(&session, &Session::closed);
        QVERIFY(session.open(on_simulator()));
        QVERIFY(session.busy());
        QVERIFY(!session.open(on_simulator())); // one call at a time
        QVERIFY(!session.close());
        QVERIFY(opened.wait(IO_DEVICE_CALL_MS + 5000));
        QCOMPARE(opened.takeFirst().at(0).value<Engine_open>(), ENGINE_OPENED);
        QVERIFY(session.is_open());
        QVERIFY(!session.busy());
        QTRY_VERIFY_WITH_TIMEOUT(engine_steps() > 0, 5000); // the loop runs

        QVERIFY(session.close());
        QVERIFY(session.busy());
        QVERIFY(closed.wait(IO_DEVICE_CALL_MS + 5000));
        QCOMPARE(closed.takeFirst().at(0).toBool(), false); // the devices closed in time
        QVERIFY(!session.is_open());
        QCOMPARE(opened.size(), 0);
    }

    void aRefusedOpenAnswersWithItsResult() {
        Session session;
        QSignalSpy opened(&session, &Session::opened);
        Engine_config config = on_simulator();
        config.rate = 7000;
        QVERIFY(session.open(config));
        QVERIFY(opened.wait(5000));
        QCOMPARE(opened.takeFirst().at(0).value<Engine_open>(), ENGINE_BAD_SETTING);
        QVERIFY(!session.is_open());
        QVERIFY(!session.close()); // nothing to close
        QCOMPARE(Session::open_text(ENGINE_BAD_SETTING, config),
                 QString(" Sampling rate must be 8000..192000 Hz"));
    }

    // The driver holds the open for its whole bound; the session, destroyed meanwhile, waits
    // for the worker and closes what it may have opened.
    void destroyedWhileOpeningItWaitsForItsWorker() {
        sim_device_set_hung(1);
        auto session = std::make_unique<Session>();
        QVERIFY(session->open(on_simulator()));
        QVERIFY(session->busy());
        session.reset();
        sim_device_set_hung(0);
        QTRY_COMPARE_WITH_TIMEOUT(engine_abandoned_running(), 0, 5000);
        Session next;
        QSignalSpy opened(&next, &Session::opened);
        QVERIFY(next.open(on_simulator()));
        QVERIFY(opened.wait(IO_DEVICE_CALL_MS + 5000));
        QCOMPARE(opened.takeFirst().at(0).value<Engine_open>(), ENGINE_OPENED);
    }
};

QTEST_MAIN(SessionTest)
#include "session_test.moc"
