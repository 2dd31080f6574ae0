// The main window's settings in config.ini: what a run loads from it, what it writes back,
// and what it does with a file it cannot write or cannot make sense of.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/ini_file.h"
#include "app/main_form.h"
#include "app/settings.h"
#include "audio/sim_device.h"
#include "control/encoder.h"
#include "forms/mpz_form.h"
#include "forms/ms_form.h"
#include "forms/pz_form.h"
#include "forms/sim_form.h"
#include "tests/config/write_failure.h"

namespace {

// An absent file and an empty one both give an empty array, so a test that cares about absence
// asks QFile::exists. The file is opened without the Text flag, which keeps CRLF pairs visible to
// the byte comparisons.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns only from this helper: after a failed open the calling test still runs on,
// already marked as failed. The QFile closes on return, so the bytes are on disk before a form
// looks for them.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// "SECTION/key" of every key line, in file order.
QStringList keys_in(const QByteArray& text) {
    // Keys standing before the first section header come out as "/key", because the section name
    // is still empty then.
    QStringList keys;
    QString section;
    // CRLF, lone CR and LF all end a line here, so files with any of these endings, or a mix of
    // them, are split alike.
    for (const QByteArray& raw :
         QByteArray(text).replace("\r\n", "\n").replace('\r', '\n').split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        // For "[PATH]" the bracket is found at 5, so 4 characters from position 1 are taken:
        // "PATH".
        if (line.startsWith(u'['))
            section = line.mid(1, line.indexOf(u']') - 1);
        else if (line.contains(u'='))
            keys << section + u'/' + line.left(line.indexOf(u'='));
    }
    return keys;
}

// The order counts: whole lists are compared, so a key added to the settings must be entered here
// at the place where it is written. PATH/last has to stay first, because the test without an
// export drops it with mid(1).
const QStringList key_table = {"PATH/last",
                               "Vantor/sample_rate",
                               "Vantor/period",
                               "Vantor/delay",
                               "ENCODER/pulse_per_rev",
                               "SPEED/max",
                               "SPEED/sym",
                               "PWM/freq",
                               "REGULATOR/gen_period",
                               "REGULATOR/gen_pkpk",
                               "REGULATOR/k",
                               "REGULATOR/Ti",
                               "REGULATOR/Td",
                               "REGULATOR/Tt",
                               "REGULATOR/N",
                               "REGULATOR/beta",
                               "MODEL/enabled",
                               "MODEL/show_pred",
                               "MODEL/sd_patterns",
                               "MODEL/sd_cycles",
                               "MODEL/sd_error",
                               "MODEL/sd_filter",
                               "AUTO/zn_k",
                               "AUTO/zn_Ti",
                               "AUTO/zn_Td",
                               "AUTO/rule",
                               "STEP/max_time",
                               "WINDOWS/pz_left",
                               "WINDOWS/pz_top",
                               "WINDOWS/mpz_left",
                               "WINDOWS/mpz_top",
                               "WINDOWS/ms_left",
                               "WINDOWS/ms_top",
                               "WINDOWS/fr_left",
                               "WINDOWS/fr_top",
                               "SIMULATOR/load",
                               "SIMULATOR/noise",
                               "SIMULATOR/amplitude",
                               "SIMULATOR/hum_lsb",
                               "SIMULATOR/hum_hz",
                               "SIMULATOR/bipolar",
                               "SIMULATOR/inertia",
                               "SIMULATOR/coulomb"};

// What a control shows, as one text for data-driven comparisons.
QString shown(const QWidget* control) {
    // QString::number gives the plain C form in every locale, with no trailing zeros: a double
    // spin box holding 1.0 is shown as "1" and one holding 2.5 as "2.5".
    if (auto* spin = qobject_cast<const QSpinBox*>(control)) return QString::number(spin->value());
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(control))
        return QString::number(spin->value());
    if (auto* list = qobject_cast<const QComboBox*>(control)) return list->currentText();
    // QAbstractButton is the common base of check boxes and tool buttons, so CBspdSym and
    // BtnArxTrace both pass through here.
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->isChecked() ? "on" : "off";
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    // Reached for a null pointer too, since qobject_cast of null is null: a misspelt control name
    // in a data row fails the comparison with "?" and does not crash.
    return "?";
}

} // namespace

// Qt Test runs each private slot as a test, once per row of its _data partner. A test calls
// start() to build a main window over a prepared config.ini, looks at the controls, and mostly
// calls close_window() and reads the file again. Directory, current path, default locale and
// simulator parameters are shared by the whole process, so start() and cleanup() set them anew for
// each run.
class ConfigTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after dir and therefore destroyed before it: the form never outlives the directory
    // it works in.
    std::unique_ptr<TMForm> form;

    QString config_path() const { return dir->filePath("config.ini"); }

    // A run in a fresh directory; `config` is the file's content, or none for no file;
    // `make`, when given, puts something else in the file's place.
    TMForm& start(const QByteArray* config, void (*make)(const QString& path) = nullptr) {
        // Assigning a new QTemporaryDir deletes the one before it, files included, so nothing a
        // former run wrote can be loaded.
        dir = std::make_unique<QTemporaryDir>();
        // The form is constructed without a path, so the current directory must point here before
        // it is made.
        QDir::setCurrent(dir->path());
        // A null pointer and a pointer to an empty array are different cases: no file keeps the
        // designed period of 70, while an empty file gives the key table's 100.
        if (config) write_file(config_path(), *config);
        if (make) make(config_path());
        Motor_params designed; // the simulator panel shows what the simulator holds
        motor_sim_defaults(&designed);
        // The simulator's parameters outlast a form. Without this reset, a test that loaded noise
        // 2.5 would pass it on to the panel of the next one, so it must come before the form is
        // constructed.
        sim_device_set_params(&designed);
        form = std::make_unique<TMForm>();
        form->show();
        return *form;
    }

    // Closes the window and returns the text of the message box it showed, if any.
    QString close_window() {
        // Stays empty when no box came up, which the tests use as the sign of a quiet exit.
        QString message;
        QTimer box_reader; // dies with this call, so it never fires into a later test
        box_reader.setSingleShot(true);
        // A modal box runs its own event loop inside close(), and the timer fires in that loop.
        // The text is read first, then accept() ends the loop and lets close() go on.
        connect(&box_reader, &QTimer::timeout, this, [&message] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        // Must be started before close(), which does not return while a box is open.
        box_reader.start(0);
        form->close();
        return message;
    }

  private slots:
    // The tests compare texts such as "0.0220", which would carry a comma under the locale of some
    // machines.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Runs after every test and every data row, failed ones included. The form goes first, while
    // its directory still exists.
    void cleanup() {
        form.reset();
        // The process has to leave the directory before it is deleted: Windows refuses to remove a
        // current directory.
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    void withoutAFileTheDesignedValuesStayAndNoFileAppears() {
        TMForm& f = start(nullptr);
        // 70 is the form's own value. The key table's default is 100, so this also shows that no
        // defaults were loaded.
        QCOMPARE(f.UDper->value(), 70);
        QCOMPARE(f.CBsrate->currentText(), QString("48 kHz"));
        QCOMPARE(f.UDarxFp->value(), 40);
        QCOMPARE(f.EregSk->text(), QString("0.0220"));
        QCOMPARE(close_window(), QString());
        QVERIFY(!QFile::exists(config_path()));
    }

    void anEmptyFileTakesTheKeyTableDefaultsAndGetsEveryKey() {
        const QByteArray empty;
        TMForm& f = start(&empty);
        // An empty file counts as a file: each missing key takes its key table default, here 100
        // in place of the designed 70.
        QCOMPARE(f.UDper->value(), 100);
        QCOMPARE(f.CBsrate->currentText(), QString("96 kHz"));
        QCOMPARE(f.UDarxFp->value(), 20);
        QCOMPARE(f.EregSk->text(), QString("0.0100")); // start-up applied the regulator group
        QCOMPARE(f.EregSn->text(), QString("3.0"));
        QCOMPARE(f.EarxLrnE->text(), QString("0.001")); // applied only at Start
        QCOMPARE(close_window(), QString());
        // Without an export there is no directory to remember, so the first entry, PATH/last, is
        // left out of the expected list.
        QCOMPARE(keys_in(read_file(config_path())), key_table.mid(1));
    }

    void anExportAddsTheExportDirectory() {
        const QByteArray empty;
        TMForm& f = start(&empty);
        QDir(dir->path()).mkdir("pics");
        const QString bitmap = dir->filePath("pics/speed.bmp");
        write_file(bitmap, "BM");
        f.OD1->selectFile(bitmap); // what an accepted export leaves in the dialog
        close_window();
        const QByteArray text = read_file(config_path());
        QCOMPARE(keys_in(text), key_table);
        // The directory is stored without the file name, with the platform's separators and a
        // closing one.
        QVERIFY(text.contains(
            "[PATH]\nlast=" + QDir::toNativeSeparators(dir->filePath("pics") + "/").toLocal8Bit() +
            "\n"));
    }

    void theExportDirectoryComesBackAndStaysWithoutAnExport() {
        // A directory of its own, apart from the run's, that exists until the test ends: the
        // dialog can really enter it.
        QTemporaryDir pics;
        const QByteArray file = "[PATH]\nlast=" + (pics.path() + "/").toLocal8Bit() + "\n";
        TMForm& f = start(&file);
        QCOMPARE(f.OD1->directory().absolutePath(), QDir(pics.path()).absolutePath());
        close_window();
        // Compared byte for byte: the section must stay at the head of the file as it was read,
        // and the keys added at exit come after it.
        QVERIFY(read_file(config_path()).startsWith(file));
    }

    void aVanishedExportDirectoryIsKeptAsItWas() {
        const QTemporaryDir parent;
        // The parent exists but "no-such-dir" is never created, so the dialog cannot enter this
        // path, and the file must still keep it.
        const QByteArray gone = parent.path().toLocal8Bit() + "/no-such-dir/pics/";
        const QByteArray file = "[PATH]\nlast=" + gone + "\n";
        start(&file);
        close_window();
        QVERIFY(read_file(config_path()).startsWith(file));
    }

    // What each control shows, and what the message panel says: the first-step hint, or the
    // keys that held no number and the values used instead.
    void loadsClampedAndConverted_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        // The leading space belongs to the label's text; the expected messages below begin with
        // one too.
        const QString hint = " Choose the devices and press Start";
        const auto row = [](const char* name, const char* file, const char* control,
                            const char* expected, const QString& message) {
            QTest::newRow(name) << QByteArray(file) << control << expected << message;
        };
        // The period spin runs from 20 to 10000, so 5 becomes 20 and, in the next row, 20000
        // becomes 10000. Clamping is silent: the panel still shows the hint.
        row("period 5", "[Vantor]\nperiod=5\n", "UDper", "20", hint);
        // Section and key are written in another case than in the key table and must be found all
        // the same.
        row("period 20000", "[vantor]\nPERIOD=20000\n", "UDper", "10000", hint);
        row("pulse_per_rev 5000", "[ENCODER]\npulse_per_rev=5000\n", "UDppr", "1024", hint);
        // The stored number picks an entry of the list and is not a rate itself: 12 lies past the
        // end and gives the last entry, -3 gives the first.
        row("sample_rate 12", "[Vantor]\nsample_rate=12\n", "CBsrate", "192 kHz", hint);
        row("sample_rate -3", "[Vantor]\nsample_rate=-3\n", "CBsrate", "8 kHz", hint);
        // Hexadecimal is read with either prefix: 0x20 is 2 * 16 = 32, and $40 in the next row is
        // 4 * 16 = 64.
        row("max 0x20", "[SPEED]\nmax=0x20\n", "UDspdMax", "32", hint);
        row("max $40", "[SPEED]\nmax=$40\n", "UDspdMax", "64", hint);
        row("max letters", "[SPEED]\nmax=fifty\n", "UDspdMax", "50",
            " max: \"fifty\" is not a number: 50 used");
        // A key with an empty value is reported, whereas a key that is absent takes its default
        // without a word.
        row("max empty", "[SPEED]\nmax=\n", "UDspdMax", "50",
            " max: \"\" is not a number: 50 used");
        // A switch is on for a number other than 0 and 1 as well.
        row("sym 2", "[SPEED]\nsym=2\n", "CBspdSym", "on", hint);
        row("sym yes", "[SPEED]\nsym=yes\n", "CBspdSym", "off",
            " sym: \"yes\" is not a number: 0 used");
        row("show_pred 0", "[MODEL]\nshow_pred=0\n", "BtnArxTrace", "off", hint);
        row("noise 2.5", "[SIMULATOR]\nnoise=2.5\n", "UDnoise", "2.5", hint);
        row("noise letters", "[SIMULATOR]\nnoise=loud\n", "UDnoise", "1",
            " noise: \"loud\" is not a number: 1 used");
        // A decimal comma is accepted as a number, and the regulator's field shows it with a point
        // and four decimals.
        row("k 0,5", "[REGULATOR]\nk=0,5\n", "EregSk", "0.5000", hint);
        row("k letters", "[REGULATOR]\nk=abc\n", "EregSk", "1.0000",
            " k: \"abc\" is not a number: 1 used");
        // Two bad keys share one message, parted by "; ". The control checked is the second one,
        // so the first failure must not stop the loading.
        row("k and N letters", "[REGULATOR]\nk=abc\nN=x\n", "EregSn", "3.0",
            " k: \"abc\" is not a number: 1 used; N: \"x\" is not a number: 3 used");
        // the learning group is applied at Start
        row("sd_error as written", "[MODEL]\nsd_error=0,25x\n", "EarxLrnE", "0.25x", hint);
    }

    void loadsClampedAndConverted() {
        QFETCH(QByteArray, file);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        TMForm& f = start(&file);
        QCOMPARE(shown(f.findChild<QWidget*>(control)), expected);
        // Read while the window is still open, as start-up left it.
        QCOMPARE(f.StatusMessage->text(), message);
    }

    void aMalformedFileLoadsWithoutACrash_data() {
        QTest::addColumn<QByteArray>("file");
        QByteArray garbage;
        // 37 is odd, so i * 37 modulo 256 passes through all 256 byte values before it repeats:
        // the 4096 bytes hold each value 16 times, NUL, line ends and brackets among them.
        for (int i = 0; i < 4096; ++i)
            garbage += static_cast<char>((i * 37 + 11) % 256);
        QTest::newRow("binary") << garbage;
        // The length is given because the literal holds NUL bytes, at the first of which the
        // constructor would otherwise stop: 8 for the header, 1 NUL, 7 for "period=", 2 NULs, the
        // line end and 2 NULs make 21.
        QTest::newRow("NUL bytes") << QByteArray("[Vantor]\0period=\0\0\n\0\0", 21);
        // One line of 1048576 characters, still below the 4 MB limit, so the file is parsed and
        // not refused.
        QTest::newRow("1 MB line") << QByteArray(1 << 20, 'k') + "\n[Vantor]\nperiod=300\n";
        QTest::newRow("no sections") << QByteArray("period=300\nmax=9\nthis is no ini file\n");
        QTest::newRow("CR only") << QByteArray("[Vantor]\rperiod=300\r[SPEED]\rmax=9");
    }

    void aMalformedFileLoadsWithoutACrash() {
        QFETCH(QByteArray, file);
        TMForm& f = start(&file);
        // Only the spin's range is asked for, since the rows differ in whether a usable period can
        // be found at all.
        QVERIFY(f.UDper->value() >= 20 && f.UDper->value() <= 10000);
        QCOMPARE(close_window(), QString());
        const QByteArray text = read_file(config_path());
        // What stands before the first "period" must come back unchanged; from there on values may
        // be rewritten. In the "no sections" row that part is empty, so the line demands nothing
        // there.
        QVERIFY(text.startsWith(file.left(file.indexOf("period"))));
        // However odd the content, a key the file lacked is added, and added once.
        QCOMPARE(keys_in(text).filter("STEP/max_time").size(), 1);
    }

    void aFailedWriteIsShownNamingTheFileAndLeavesItIntact() {
        const QByteArray file = "[Vantor]\nperiod=300\n";
        TMForm& f = start(&file);
        // Gives the exit something new to save: 500 against the 300 in the file.
        f.UDper->setValue(500);
        QString message;
        // Only the closing runs under the failure, so the start reads its file under normal
        // conditions.
        with_writes_failing([&] { message = close_window(); });
        QVERIFY2(message.contains(QDir::toNativeSeparators(config_path())),
                 qPrintable(message + "|" + read_file(config_path())));
        // A failed save does not keep the user in the program: the window closes after the box.
        QVERIFY(!f.isVisible());
        QCOMPARE(read_file(config_path()), file);
        // The list must hold config.ini alone, so a temporary file left by the failed write would
        // show up here.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"config.ini"});
    }

    void anUnreadableFileIsToldAtStartAndAtExitByItsCause_data() {
        using Maker = void (*)(const QString&);
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QString>("cause");
        // The captureless lambda is converted to a plain function pointer, the type that the
        // column holds and start() takes.
        QTest::newRow("a folder") << Maker([](const QString& p) { QDir().mkdir(p); })
                                  << "it is not a file";
        // The 20 bytes before the semicolons carry the file just past the limit. They also hold a
        // valid period of 300, which would show in the spin if the file were read after all.
        QTest::newRow("over 4 MB") << Maker([](const QString& p) {
            write_file(p, "[Vantor]\nperiod=300\n" + QByteArray(INI_MAX_FILE_SIZE, ';'));
        }) << "it is larger than 4 MB";
    }

    void anUnreadableFileIsToldAtStartAndAtExitByItsCause() {
        using Maker = void (*)(const QString&);
        QFETCH(Maker, make);
        QFETCH(QString, cause);
        TMForm& f = start(nullptr, make);
        QCOMPARE(f.findChild<QLabel*>("StatusMessage")->text(),
                 QString(" config.ini could not be read: defaults in use"));
        QCOMPARE(f.UDper->value(), 70); // the designed values, as without a file
        const QFileInfo before(config_path());
        const QString message = close_window();
        QVERIFY2(message.contains(QDir::toNativeSeparators(config_path())), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        // The box must tell of the reading that failed, not of a write.
        QVERIFY(!message.contains("Unable to write"));
        const QFileInfo after(config_path());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
    }

    void aByteOrderMarkHidesNoSectionAndStays() {
        // The three bytes of the mark stand directly before the bracket. If they were taken as
        // part of the line, the section would be missed and the period would be the default 100.
        const QByteArray file = "\xEF\xBB\xBF[Vantor]\r\nperiod=300\r\n";
        TMForm& f = start(&file);
        QCOMPARE(f.UDper->value(), 300);
        f.UDper->setValue(500);
        QCOMPARE(close_window(), QString());
        const QByteArray text = read_file(config_path());
        // Only the digits may differ: the mark and the CRLF line ends are written back as they
        // were.
        QVERIFY(text.startsWith("\xEF\xBB\xBF[Vantor]\r\nperiod=500\r\n"));
        // A section that was not recognised would be added a second time at exit.
        QCOMPARE(text.count("[Vantor]"), 1);
    }

    void loadSpinValueReadsClampsAndSets_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << QByteArray("[A]\n") << 100;
        QTest::newRow("inside") << QByteArray("[A]\nn=300\n") << 300;
        QTest::newRow("below") << QByteArray("[A]\nn=-7\n") << 20;
        // 0x7FFFFFFF is 2147483647, the largest 32-bit int: it must be clamped to 10000 without
        // overflowing.
        QTest::newRow("above") << QByteArray("[A]\nn=0x7FFFFFFF\n") << 10000;
        // A fraction is not cut to 3, which would be clamped to 20; the text is refused and the
        // default 100 used.
        QTest::newRow("not an integer") << QByteArray("[A]\nn=3.5\n") << 100;
    }

    void loadSpinValueReadsClampsAndSets() {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        TMForm& f = start(nullptr);
        IniFile* ini = ini_from_text(file.toStdString(), "unused.ini");
        // Names the key as a/N while the text has A/n, so each row also checks that case is
        // ignored.
        Setting row{"a", "N", SETTING_INT, 100};
        setting_read(ini, &row);
        // The file is freed before the row is used: setting_read must leave the value in the row
        // itself.
        ini_free(ini);
        QCOMPARE(f.LoadSpinValue(row, f.UDper), expected);
        QCOMPARE(f.UDper->value(), expected);
    }

    void loadSpinValueWithoutAFileGivesTheDefaultClamped() {
        TMForm& f = start(nullptr);
        Setting row{"A", "n", SETTING_INT, 5};
        setting_read(nullptr, &row);
        // The default goes through the same clamping as a value read: 5 becomes 20.
        QCOMPARE(f.LoadSpinValue(row, f.UDper), 20);
        QCOMPARE(f.UDper->value(), 20);
    }

    void loadNumberTextExchangesTheSeparators_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<double>("def");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma, point locale") << "en_US" << QByteArray("k=0,5") << 1.0 << "0.5";
        QTest::newRow("point, comma locale") << "de_DE" << QByteArray("k=0.5") << 1.0 << "0,5";
        // Every separator is exchanged, not just the first, so "1,2.3" turns into "1.2.3". The
        // text is passed on without being judged as a number.
        QTest::newRow("both") << "en_US" << QByteArray("k=1,2.3") << 1.0 << "1.2.3";
        QTest::newRow("default, point locale") << "en_US" << QByteArray() << 0.001 << "0.001";
        // With no key in the text the default is a double, and it too is written with the locale's
        // separator.
        QTest::newRow("default, comma locale") << "de_DE" << QByteArray() << 0.125 << "0,125";
        QTest::newRow("default integer") << "en_US" << QByteArray() << 3.0 << "3";
        QTest::newRow("letters unchanged") << "en_US" << QByteArray("k=abc") << 1.0 << "abc";
    }

    void loadNumberTextExchangesTheSeparators() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, file);
        QFETCH(double, def);
        QFETCH(QString, expected);
        TMForm& f = start(nullptr);
        // Set only after start(), so the form itself is built under the usual English locale.
        QLocale::setDefault(QLocale(locale));
        IniFile* ini = ini_from_text(("[REGULATOR]\n" + file).toStdString(), "unused.ini");
        Setting row{"REGULATOR", "k", SETTING_TEXT, def};
        setting_read(ini, &row);
        ini_free(ini);
        const QString text = f.LoadNumberText(row, f.EregSk);
        // Restored before the comparisons: a failing QCOMPARE leaves the function at once and
        // would hand the German locale to the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(text, expected);
        QCOMPARE(f.EregSk->text(), expected);
    }

    void loadAndSaveWithoutAFileDoNothing() {
        TMForm& f = start(nullptr);
        // 333 is neither the designed 70 nor the default 100, so a load that touched the spin
        // would be noticed.
        f.UDper->setValue(333);
        f.LoadConfig(nullptr);
        f.SaveConfig(nullptr);
        QCOMPARE(f.UDper->value(), 333);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{});
    }

    // A remembered place on a screen is where the window stays and is written again; one on no
    // screen is replaced by the place chosen beside the main window.
    void plotWindowPlacesMakeTheTripBack() {
        const QByteArray file = "[WINDOWS]\npz_left=100\npz_top=120\nmpz_left=-30000\n"
                                "mpz_top=-30000\n";
        TMForm& f = start(&file);
        auto* critical = f.findChild<TPZForm*>();
        auto* model = f.findChild<TMPZForm*>();
        QCOMPARE(critical->pos(), QPoint(100, 120));
        f.MMcpoles->trigger();
        // Checked again after the menu opened the window: showing it must not move it from the
        // remembered place.
        QCOMPARE(critical->pos(), QPoint(100, 120));
        f.MMmpzmap->trigger();
        // Taken once the window has been opened, because this is the place that must be found in
        // the file at the end.
        const QPoint chosen = model->pos();
        QVERIFY(chosen != QPoint(-30000, -30000));
        QVERIFY(f.screen()->availableGeometry().contains(chosen));
        // Moves only one of the two windows, so the file must hold a new place for this one and
        // the chosen place for the other.
        critical->move(140, 90);
        close_window();
        const QByteArray text = read_file(config_path());
        QVERIFY(text.contains("[WINDOWS]\npz_left=140\npz_top=90\n"));
        QVERIFY(text.contains(QStringLiteral("mpz_left=%1\nmpz_top=%2\n")
                                  .arg(chosen.x())
                                  .arg(chosen.y())
                                  .toLatin1()));
    }

    // The simulator panel's settings come back into the panel and reach the simulator for the
    // next Start; text that is no number gives the default, a number out of range is clamped.
    void simulatorSettingsMakeTheTripBack() {
        const QByteArray file = "[SIMULATOR]\nload=35\nnoise=2.5\namplitude=500\nhum_lsb=12.5\n"
                                "hum_hz=60\nbipolar=1\ninertia=1250\ncoulomb=nonsense\n";
        TMForm& f = start(&file);
        const TSimForm* sim = f.SimForm;
        QCOMPARE(sim->UDload->value(), 35);
        QCOMPARE(sim->TBload->value(), 35);
        QCOMPARE(sim->UDnoise->value(), 2.5);
        // 500 is above the spin's maximum of 127; the same limit is expected in the simulator and
        // in the saved file.
        QCOMPARE(sim->UDamplitude->value(), 127);
        QCOMPARE(sim->UDhum->value(), 12.5);
        QCOMPARE(sim->UDhumHz->value(), 60);
        QVERIFY(sim->CBbipolar->isChecked());
        QCOMPARE(sim->UDinertia->value(), 1250);
        QCOMPARE(sim->UDcoulomb->value(), 5.2);
        Motor_params p;
        sim_device_params(&p);
        QCOMPARE(p.noise_lsb, 2.5);
        QCOMPARE(p.amplitude, 127.0);
        QCOMPARE(p.hum_lsb, 12.5);
        QCOMPARE(p.hum_hz, 60.0);
        QCOMPARE(p.bipolar, 1);
        // The panel counts inertia in units of 1e-7 of the simulator's, 1250 giving 1.25e-4, and
        // coulomb in thousandths, 5.2 giving 0.0052.
        QCOMPARE(p.inertia, 1.25e-4);
        QCOMPARE(p.coulomb, 0.0052);
        QCOMPARE(p.stiction, 0.0065);
        close_window();
        // The file gets what the panel holds: 127 replaces 500, and the default 5.2 replaces the
        // word that was no number.
        QVERIFY(read_file(config_path())
                    .contains("[SIMULATOR]\nload=35\nnoise=2.5\namplitude=127\nhum_lsb=12.5\nhum_hz=60\n"
                              "bipolar=1\n"
                              "inertia=1250\ncoulomb=5.2\n"));
    }

    // The rule only selects its item: coefficients the user typed survive the trip.
    void theTuningRuleSelectsWithoutRefilling() {
        const QByteArray file = "[AUTO]\nzn_k=0.250\nzn_Ti=0.800\nzn_Td=0.100\nrule=5\n";
        TMForm& f = start(&file);
        QCOMPARE(f.CBznRule->currentIndex(), 5);
        QCOMPARE(f.CBznRule->currentText(), QString("Tyreus-Luyben"));
        QCOMPARE(f.EznCk->text(), QString("0.250"));
        QCOMPARE(f.EznCti->text(), QString("0.800"));
        // An index set from code emits currentIndexChanged but not activated, the signal of a
        // choice made by the user.
        f.CBznRule->setCurrentIndex(3);
        close_window();
        // The coefficients keep their trailing zeros, as in 0.250: they go back as text and are
        // not formatted anew from numbers.
        QVERIFY(
            read_file(config_path()).contains("zn_k=0.250\nzn_Ti=0.800\nzn_Td=0.100\nrule=3\n"));
    }

    // The step-response window's length spin takes the value, clamped to 1..1000.
    void theStepLengthMakesTheTripBackClamped_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("shown");   // in the window's spin
        QTest::addColumn<int>("changed"); // typed into it before closing, 0 for none
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("kept") << QByteArray("37") << 37 << 0 << QByteArray("37");
        QTest::newRow("too long") << QByteArray("5000") << 1000 << 0 << QByteArray("1000");
        QTest::newRow("zero") << QByteArray("0") << 1 << 0 << QByteArray("1");
        QTest::newRow("changed") << QByteArray("37") << 37 << 250 << QByteArray("250");
    }

    void theStepLengthMakesTheTripBackClamped() {
        QFETCH(QByteArray, stored);
        QFETCH(int, shown);
        QFETCH(int, changed);
        QFETCH(QByteArray, saved);
        const QByteArray file = "[STEP]\nmax_time=" + stored + "\n";
        TMForm& f = start(&file);
        auto* step_window = f.findChild<TMSForm*>();
        QCOMPARE(step_window->UDlen->value(), shown);
        // 0 can stand for "no change" because the spin's lowest value is 1.
        if (changed != 0) step_window->UDlen->setValue(changed);
        close_window();
        // A clamped length is what gets saved: after one run with 5000 the file says 1000.
        QVERIFY(read_file(config_path()).contains("[STEP]\nmax_time=" + saved + "\n"));
    }
};

// Makes the QApplication that the widgets need and runs the slots. The class is declared in this
// source file, so the moc output has to be included below it.
QTEST_MAIN(ConfigTest)
#include "config_test.moc"
