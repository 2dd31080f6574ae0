// The lab command as a user runs it: a run's files, its figures against an independent reading
// of its rec.csv, the same run twice, a bad file, a missing device, and a comparison.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine.h"

namespace {

struct Outcome {
    int status;
    QString out, err;
};

Outcome lab(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(VANTOR_LAB_PATH, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

const char STEPS[] = "[ENGINE]\nduration = 24\n"
                     "[PROGRAM]\n0 setpoint 20\n8 setpoint 30\n16 setpoint 10\n";

class LabCommand : public testing::Test {
  protected:
    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }

    // The folder a run printed on its first line.
    QString run_folder(const Outcome& o) { return dir.filePath(o.out.section('\n', 0, 0)); }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// rec.csv read here, apart from the command: (w, y) per line.
std::vector<std::pair<double, double>> recording(const QByteArray& csv) {
    std::vector<std::pair<double, double>> rows;
    const QList<QByteArray> lines = csv.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].trimmed().split(';');
        if (f.size() == 5) rows.push_back({f[2].toDouble(), f[3].toDouble()});
    }
    return rows;
}

TEST_F(LabCommand, ARunsFiguresAgreeWithItsRecording) {
    const Outcome o = lab({"run", write("steps.ini", STEPS)}, dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QString run = run_folder(o);
    EXPECT_TRUE(QDir(run).dirName().endsWith("-steps")) << run.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(read(run + "/summary.json")).object();
    const auto rows = recording(read(run + "/rec.csv"));
    const double T = 0.07;
    ASSERT_EQ(rows.size(), 343u); // ceil(24 / 0.07) periods, every one recorded
    EXPECT_EQ(summary["periods"].toInt(), 343);
    EXPECT_FALSE(summary["interrupted"].toBool());
    EXPECT_EQ(summary["rec_csv_from_s"].toDouble(-1), 0.0); // the whole run: one time base

    // The steps as the recording shows them: a change of w starts one.
    std::vector<size_t> starts;
    for (size_t n = 0; n < rows.size(); ++n)
        if (n == 0 || rows[n].first != rows[n - 1].first) starts.push_back(n);
    starts.push_back(rows.size());
    const QJsonArray steps = summary["steps"].toArray();
    ASSERT_EQ(steps.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const QJsonObject s = steps[k].toObject();
        const size_t a = starts[k], b = starts[k + 1];
        const double w = rows[a].first, before = a > 0 ? rows[a - 1].second : 0.0;
        double iae = 0, ise = 0, peak = 0;
        size_t last_out = a;
        bool out = false;
        for (size_t n = a; n < b; ++n) {
            const double e = w - rows[n].second;
            iae += std::fabs(e) * T;
            ise += e * e * T;
            peak = std::max(peak, (w > before ? -e : e));
            if (std::fabs(e) > 0.05 * std::fabs(w - before)) last_out = n, out = true;
        }
        EXPECT_NEAR(s["w"].toDouble(), w, 1e-9) << "step " << k;
        EXPECT_NEAR(s["from_s"].toDouble(), a * T, 1e-6) << "step " << k;
        EXPECT_NEAR(s["iae"].toDouble(), iae, 1e-4) << "step " << k;
        EXPECT_NEAR(s["ise"].toDouble(), ise, 1e-3) << "step " << k;
        EXPECT_NEAR(s["overshoot_percent"].toDouble(), 100 * peak / std::fabs(w - before), 1e-3)
            << "step " << k;
        EXPECT_NEAR(s["settling_time_s"].toDouble(), out ? (last_out + 1 - a) * T : 0.0, 1e-6)
            << "step " << k;
        const size_t tenth = std::min(b - a, std::max<size_t>(5, (b - a) / 10));
        double tail = 0;
        for (size_t n = b - tenth; n < b; ++n)
            tail += rows[n].second / tenth;
        EXPECT_NEAR(s["steady_state_error"].toDouble(), w - tail, 1e-4) << "step " << k;
        // rise time: the times at which the line through (t, y) meets the 10 % and 90 % levels,
        // the speed before the step standing one period before it
        const auto crossing = [&](double level) -> double {
            double t0 = -T, y0 = before;
            for (size_t n = a; n < b; ++n) {
                const double t1 = (n - a) * T, y1 = rows[n].second;
                if ((y1 - level) * (w - before) >= 0) return t0 + (level - y0) / (y1 - y0) * T;
                t0 = t1, y0 = y1;
            }
            return std::nan("");
        };
        const double size = w - before;
        EXPECT_NEAR(s["rise_time_s"].toDouble(),
                    crossing(before + 0.9 * size) - crossing(before + 0.1 * size), 1e-4)
            << "step " << k;
    }
    // every step settles under the designed constants, and the model learnt in 24 s
    for (const QJsonValue& s : steps)
        EXPECT_LT(s.toObject()["settling_time_s"].toDouble(), 5.0);
    EXPECT_TRUE(summary["model"].toObject()["trained"].toBool());
    EXPECT_GT(summary["model"].toObject()["Kkrit"].toDouble(), 0.0);
    const QImage plot(run + "/plot.png");
    EXPECT_FALSE(plot.isNull());
    EXPECT_GE(plot.width(), 800);
}

TEST_F(LabCommand, TheSameExperimentTwiceGivesTheSameFiles) {
    const QString file =
        write("tuned.ini", "[ENGINE]\nduration = 30\n[PROGRAM]\n0 pulser 25 20 2000\n"
                           "20 tune optimal\n22 setpoint 30\n26 load 20 %\n");
    const Outcome first = lab({"run", file}, dir.path());
    const Outcome second = lab({"run", file}, dir.path());
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    ASSERT_NE(run_folder(first), run_folder(second)); // never overwritten
    for (const char* name : {"/rec.csv", "/summary.json"}) {
        const QByteArray a = read(run_folder(first) + name);
        EXPECT_FALSE(a.isEmpty()) << name;
        EXPECT_TRUE(a == read(run_folder(second) + name)) << name << " differs";
    }
    const QJsonObject summary =
        QJsonDocument::fromJson(read(run_folder(first) + "/summary.json")).object();
    const QJsonObject tuning = summary["tunings"].toArray()[0].toObject();
    EXPECT_EQ(tuning["kind"].toString(), "optimal");
    EXPECT_TRUE(tuning["applied"].toBool());
    EXPECT_EQ(tuning["constants"].toObject()["k"].toDouble(),
              summary["constants"].toObject()["k"].toDouble());
    EXPECT_LE(tuning["predicted"].toObject()["overshoot_percent"].toDouble(), 10.0);

    const QString plot = dir.filePath("both.png");
    const Outcome compared =
        lab({"compare", run_folder(first), run_folder(second), "--plot", plot}, dir.path());
    ASSERT_EQ(compared.status, 0) << compared.err.toStdString();
    EXPECT_TRUE(compared.out.contains(QDir(run_folder(first)).dirName()));
    EXPECT_TRUE(compared.out.contains(QDir(run_folder(second)).dirName()));
    EXPECT_TRUE(compared.out.contains("IAE, rev"));
    EXPECT_FALSE(QImage(plot).isNull());
}

// Starts a long run, waits until its recording has lines, and sends `signal`.
QProcess* start_and_stop(QProcess& p, const QString& dir, const QString& file, int signal) {
    p.setWorkingDirectory(dir);
    p.start(VANTOR_LAB_PATH, {"run", file});
    if (!p.waitForStarted()) return nullptr;
    QDir root(dir);
    for (int i = 0; i < 600; ++i) {
        const QStringList runs = root.entryList({"*-long"}, QDir::Dirs);
        if (!runs.isEmpty() && QFileInfo(root.filePath(runs[0] + "/rec.csv")).size() > 1000) break;
        QThread::msleep(50);
    }
    ::kill(static_cast<pid_t>(p.processId()), signal);
    return p.waitForFinished(30000) ? &p : nullptr;
}

// Ctrl+C, a kill or a closed terminal in the middle of a long run: whole lines, a summary
// that says so and by what, and the status a shell gives a process ended by that signal.
TEST_F(LabCommand, AStoppedRunKeepsWholeFilesAndSaysSo) {
    const QString file =
        write("long.ini", "[ENGINE]\nduration = 100000\n[PROGRAM]\n0 setpoint 20\n");
    const std::pair<int, const char*> stops[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : stops) {
        const QTemporaryDir own;
        QProcess p;
        ASSERT_NE(start_and_stop(p, own.path(), file, signal), nullptr) << name;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(p.exitCode(), 128 + signal) << p.readAllStandardError().toStdString();
        const QString run =
            QDir(own.path()).filePath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
        const QJsonObject summary = QJsonDocument::fromJson(read(run + "/summary.json")).object();
        EXPECT_TRUE(summary["interrupted"].toBool()) << name;
        EXPECT_EQ(summary["stopped_by"].toString(), name);
        const QByteArray csv = read(run + "/rec.csv");
        ASSERT_TRUE(csv.endsWith("\r\n")) << name;
        const int lines = csv.count('\n') - 2;
        EXPECT_GT(lines, 0) << name;
        EXPECT_EQ(lines, summary["periods"].toInt()) << name; // every period that ran, whole
        EXPECT_FALSE(QImage(run + "/plot.png").isNull()) << name;
    }
}

// A stopped run and a folder cut short before its summary are shown with what happened to
// them beside a finished run, not refused.
TEST_F(LabCommand, CompareShowsHowEachRunEnded) {
    QProcess p;
    ASSERT_NE(start_and_stop(p, dir.path(),
                             write("long.ini", "[ENGINE]\nduration = 100000\n[PROGRAM]\n0 setpoint 20\n"),
                             SIGTERM),
              nullptr);
    const QString stopped = dir.filePath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
    const Outcome done = lab({"run", write("steps.ini", STEPS)}, dir.path());
    ASSERT_EQ(done.status, 0) << done.err.toStdString();
    const QString cut = dir.filePath("cut");
    ASSERT_TRUE(QDir().mkpath(cut));
    ASSERT_TRUE(QFile::copy(stopped + "/rec.csv", cut + "/rec.csv"));

    const Outcome o = lab({"compare", run_folder(done), stopped, cut, "--plot", "c.png"}, dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QStringList lines = o.out.split('\n');
    const auto row = [&lines](const QString& name) {
        for (const QString& l : lines)
            if (l.startsWith(name + " ")) return l.simplified();
        return QString();
    };
    EXPECT_EQ(row("run"), "run 1 2 3");
    EXPECT_EQ(row("status"), "status done interrupted (SIGTERM) no summary.json");
    EXPECT_TRUE(row("folder").endsWith(" cut")) << row("folder").toStdString();
    EXPECT_TRUE(row("IAE, rev").endsWith(" -")) << row("IAE, rev").toStdString();
    EXPECT_FALSE(QImage(dir.filePath("c.png")).isNull());
}

TEST_F(LabCommand, AMalformedFileGetsOneLineAndNothingIsWritten) {
    const QString file = write("bad.ini", "[ENGINE]\nduration = 10\n[PROGRAM]\n2 setpoint fast\n");
    QDir out(dir.filePath("out"));
    ASSERT_TRUE(out.mkpath("."));
    const Outcome o = lab({"run", file, "--out", out.path()}, dir.path());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "vantor-lab: " + file + ":4: expected a set-point in rev/s, found \"fast\"\n");
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(out.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(LabCommand, BadArgumentsAndDevices) {
    const QString file = write("steps.ini", STEPS);
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{}, 2, "a command is needed"},
        {{"fly"}, 2, "unknown command \"fly\""},
        {{"run"}, 2, "run needs an experiment file"},
        {{"run", file, "--out"}, 2, "--out needs a value"},
        {{"run", file, "--set", "ENGINE.device=No such card"}, 3,
         "input device \"No such card\": no such device"},
        {{"compare"}, 2, "compare needs run folders"},
        {{"compare", dir.filePath("nothing")}, 2, "summary.json: cannot be read"},
    };
    for (const Case& c : cases) {
        const Outcome o = lab(c.args, dir.path());
        EXPECT_EQ(o.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains(c.says)) << o.err.toStdString();
    }
    EXPECT_EQ(lab({"--help"}, dir.path()).status, 0);
}

// Where the run's folder goes, and the file's own faults: what is made and what each says.
TEST_F(LabCommand, TheOutputFolderAndTheFileSayWhatIsWrong) {
    const QString steps = write("steps.ini", STEPS);
    write("blocker", "a file, not a folder");
    const QString long_name = QString(300, 'n');
    struct Case {
        const char* name;
        QStringList args;
        int status;
        QString says; // in the error line; empty: none
        QString made; // the folder the run lands in; empty: none
    };
    const Case cases[] = {
        {"missing folders are made", {"run", steps, "--out", "a/b/c"}, 0, "", "a/b/c"},
        {"a file in the way", {"run", steps, "--out", "blocker/runs"}, 4,
         "blocker/runs: no folder can be made there: blocker is a file, not a folder", ""},
        {"a file as the folder", {"run", steps, "--out", "blocker"}, 4,
         "blocker is a file, not a folder", ""},
        {"a name too long", {"run", steps, "--out", "runs/" + long_name}, 4,
         "no folder can be made there: the name is too long", ""},
        {"a byte order mark", {"run", write("bom.ini", "\xEF\xBB\xBF" + QByteArray(STEPS)),
                               "--out", "bom"}, 0, "", "bom"},
        {"a key twice",
         {"run", write("twice.ini", "[ENGINE]\nduration = 5\nperiod = 50\nperiod = 70\n"), "--out",
          "twice"},
         2, "twice.ini:4: \"period\" is set twice in [ENGINE] (first on line 3)", ""},
        {"two set-points at one time",
         {"run", write("clash.ini", "[ENGINE]\nduration = 5\n[PROGRAM]\n1 setpoint 3\n1 setpoint 5\n"),
          "--out", "clash"},
         2, "clash.ini:5: two events at one time that set the same thing (the other is on line 4)",
         ""},
    };
    for (const Case& c : cases) {
        const Outcome o = lab(c.args, dir.path());
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err.toStdString();
        if (!c.says.isEmpty()) {
            EXPECT_TRUE(o.err.contains(c.says)) << c.name << ": " << o.err.toStdString();
        }
        if (c.made.isEmpty()) {
            EXPECT_TRUE(o.out.isEmpty()) << c.name;
            continue;
        }
        const QString run = run_folder(o);
        EXPECT_TRUE(run.startsWith(dir.filePath(c.made) + "/")) << c.name << ": " << run.toStdString();
        EXPECT_TRUE(QFileInfo::exists(run + "/summary.json")) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("twice")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("clash")));
}

constexpr uid_t NOBODY = 65534;

// Whether this process may become another user (root with the right to): its children then
// run as "nobody", whom permissions bind.
bool can_drop_to_nobody() {
    if (::geteuid() != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) _exit(::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0 ? 0 : 1);
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Permissions bind every user but root, so root runs the command as "nobody".
TEST_F(LabCommand, AReadOnlyFolderIsSaidToBeOne) {
    const bool drop = can_drop_to_nobody();
    if (::geteuid() == 0 && !drop)
        GTEST_SKIP() << "root that cannot become another user: a read-only folder is writable";
    const QString file = write("steps.ini", STEPS);
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readable | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(locked, readable));
    // The build tree may lie where nobody cannot enter (root's home): nobody runs a copy.
    QString program = VANTOR_LAB_PATH;
    if (drop) {
        program = dir.filePath("vantor-lab");
        ASSERT_TRUE(QFile::copy(VANTOR_LAB_PATH, program));
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    if (drop)
        p.setChildProcessModifier([] {
            if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) _exit(99);
        });
    p.start(program, {"run", file, "--out", "locked/runs"});
    ASSERT_TRUE(p.waitForFinished(120000)) << p.errorString().toStdString();
    QFile::setPermissions(locked, readable | QFile::WriteOwner);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains("locked/runs: no folder can be made there: no permission to write "
                             "there"))
        << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(locked + "/runs"));
}

// A disk that fills up during the run, as a limit on the size of each file the command may
// write: rec.csv (about 15 kB) and summary.json fit under 30 kB, plot.png (about 40 kB) does
// not; under 8 kB rec.csv is cut too. The status is 4, each message names its file, and no
// part of the plot is left.
TEST_F(LabCommand, AFileThatCannotBeWrittenWholeIsNotLeftAndSaysSo) {
    struct Case {
        rlim_t limit;
        QStringList says;
        QJsonValue recording_fault;
    };
    const Case cases[] = {
        {30000, {"/plot.png: cannot be written: the file is larger than this user may write"}, {}},
        {8000,
         {"/plot.png: cannot be written: the file is larger than this user may write",
          "/rec.csv: its last lines could not be written"},
         "its last lines could not be written"},
    };
    const QString file = write("steps.ini", STEPS);
    for (const Case& c : cases) {
        const QTemporaryDir own;
        QProcess p;
        p.setWorkingDirectory(own.path());
        const rlim_t limit = c.limit;
        p.setChildProcessModifier([limit] {
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending us
        });
        p.start(VANTOR_LAB_PATH, {"run", file});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 4) << c.limit;
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        const QString run = QDir(own.path()).filePath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
        for (const QString& says : c.says)
            EXPECT_TRUE(err.contains(QDir(run).dirName() + says)) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(run + "/plot.png")) << c.limit;
        EXPECT_EQ(QDir(run).entryList(QDir::Files), QStringList({"rec.csv", "summary.json"}));
        const QJsonObject summary = QJsonDocument::fromJson(read(run + "/summary.json")).object();
        EXPECT_EQ(summary["recording_fault"], c.recording_fault) << c.limit;
        EXPECT_TRUE(read(run + "/rec.csv").endsWith("\r\n")) << c.limit; // whole lines only
    }

    // compare's plot likewise
    ASSERT_TRUE(QDir().mkpath(dir.filePath("taken.png")));
    const Outcome done = lab({"run", file}, dir.path());
    const Outcome o = lab({"compare", run_folder(done), "--plot", "taken.png"}, dir.path());
    EXPECT_EQ(o.status, 4);
    EXPECT_TRUE(o.err.contains("taken.png: cannot be written: a folder of that name is in the way"))
        << o.err.toStdString();
}

// rec.csv's time starts at its "record on"; the summary says when that was in experiment time,
// and the two agree on when w changed.
TEST_F(LabCommand, TheRecordingsTimeBaseIsSaid) {
    const Outcome o = lab({"run", write("part.ini", "[ENGINE]\nduration = 5\n[PROGRAM]\n"
                                                   "0 setpoint 10\n1 record on\n2 setpoint 20\n"
                                                   "3 record off\n")},
                          dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject summary =
        QJsonDocument::fromJson(read(run_folder(o) + "/summary.json")).object();
    const double from = summary["rec_csv_from_s"].toDouble();
    EXPECT_NEAR(from, 1.05, 1e-9); // the first period that starts at or after 1 s
    const double step_at = summary["steps"].toArray()[1].toObject()["from_s"].toDouble();
    const QList<QByteArray> lines = read(run_folder(o) + "/rec.csv").split('\n');
    ASSERT_GT(lines.size(), 3);
    EXPECT_DOUBLE_EQ(lines[2].split(';')[0].toDouble(), 0.0);
    double changed = -1;
    for (int i = 2; i < lines.size() && changed < 0; ++i)
        if (lines[i].split(';').value(2).toDouble() == 20.0) changed = lines[i].split(';')[0].toDouble();
    EXPECT_NEAR(changed + from, step_at, 1e-6);
    EXPECT_EQ(lines.size() - 3, 28); // periods 15 to 42, "record off" acting at 3.01 s
}

// Every combination of the values, each a run of its own in one folder, and their table: the
// first --vary changes slowest; each run's summary holds its own combination.
TEST_F(LabCommand, ASweepRunsEveryCombinationAndComparesThem) {
    const QString file = write("steps.ini", STEPS);
    const Outcome o = lab({"sweep", file, "--vary", "REGULATOR.k=0.01,0.03", "--vary",
                           "REGULATOR.Ti=0.3,0.6", "--jobs", "2", "--out", "class"},
                          dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QString sweep = dir.filePath(o.out.trimmed().section('\n', -1));
    EXPECT_TRUE(QDir(sweep).dirName().endsWith("-steps-sweep")) << sweep.toStdString();
    const QStringList runs = QDir(sweep).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 4);
    const QString table = QString::fromUtf8(read(sweep + "/compare.txt"));
    const QStringList expected[] = {{"REGULATOR.k=0.01", "REGULATOR.Ti=0.3"},
                                    {"REGULATOR.k=0.01", "REGULATOR.Ti=0.6"},
                                    {"REGULATOR.k=0.03", "REGULATOR.Ti=0.3"},
                                    {"REGULATOR.k=0.03", "REGULATOR.Ti=0.6"}};
    QStringList folders = table.section('\n', 1, 1).simplified().split(' ');
    ASSERT_EQ(folders.size(), 5) << table.toStdString(); // "folder" and one a run
    for (int i = 0; i < 4; ++i) {
        const QJsonObject summary =
            QJsonDocument::fromJson(read(sweep + "/" + folders[i + 1] + "/summary.json")).object();
        QStringList overrides;
        for (const QJsonValue& v : summary["overrides"].toArray())
            overrides << v.toString();
        EXPECT_EQ(overrides, expected[i]) << i;
        EXPECT_NEAR(summary["constants"].toObject()["Ti"].toDouble(),
                    expected[i][1].section('=', 1).toDouble(), 1e-12);
    }
    EXPECT_FALSE(QImage(sweep + "/compare.png").isNull());
    // compare takes the sweep's folder for its runs
    const Outcome again = lab({"compare", sweep, "--plot", "again.png"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QRegularExpression("\nstatus +done +done +done +done\n")))
        << again.out.toStdString();

    // a bad value anywhere stops the sweep before anything runs
    const Outcome bad = lab({"sweep", file, "--vary", "REGULATOR.k=0.01,-1", "--out", "bad"},
                            dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains("--set REGULATOR.k=-1: expected a number from 0.0001 to 1000"))
        << bad.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("bad")));
    const Outcome no_vary = lab({"sweep", file, "--vary", "k=1"}, dir.path());
    EXPECT_EQ(no_vary.status, 2);
    EXPECT_TRUE(no_vary.err.contains("--vary k=1: expected SECTION.key=VALUE[,VALUE...]"))
        << no_vary.err.toStdString();
}

// A sweep stopped by SIGTERM stops its runs the same way: each folder says so, and the table
// of them is still written.
TEST_F(LabCommand, AStoppedSweepLeavesRunsThatSaySo) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(VANTOR_LAB_PATH, {"sweep", write("long.ini", "[ENGINE]\nduration = 100000\n[PROGRAM]\n"
                                                        "0 setpoint 20\n"),
                              "--vary", "REGULATOR.k=0.01,0.02", "--jobs", "2", "--out", "s"});
    ASSERT_TRUE(p.waitForStarted());
    const auto recording = [this] {
        int busy = 0;
        QDirIterator it(dir.filePath("s"), {"rec.csv"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            busy += QFileInfo(it.next()).size() > 1000 ? 1 : 0;
        return busy;
    };
    for (int i = 0; i < 600 && recording() < 2; ++i)
        QThread::msleep(50);
    ASSERT_EQ(recording(), 2);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM) << p.readAllStandardError().toStdString();
    const QString sweep = dir.filePath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().section('\n', -1));
    const QString table = QString::fromUtf8(read(sweep + "/compare.txt"));
    EXPECT_TRUE(table.contains(QRegularExpression("status +interrupted \\(SIGTERM\\) +interrupted "
                                                  "\\(SIGTERM\\)\n")))
        << table.toStdString();
}

// The example of a load: the set-point step is measured up to the load, and the load on and
// off each get a dip (or a bump), its IAE and the time back within 5 % of w.
TEST_F(LabCommand, ALoadIsADisturbanceOfItsOwn) {
    const Outcome o = lab({"run", VANTOR_EXAMPLES "/load_rejection.ini", "--set", "ENGINE.duration=90"},
                          dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QString run = run_folder(o);
    EXPECT_TRUE(QDir(run).dirName().endsWith("-load_rejection-ENGINE.duration_90")) << run.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(read(run + "/summary.json")).object();
    EXPECT_EQ(summary["overrides"].toArray(), QJsonArray({"ENGINE.duration=90"}));
    const QJsonArray steps = summary["steps"].toArray();
    const QJsonObject held = steps.last().toObject(); // 40 s: w = 25 until the load at 60 s
    EXPECT_NEAR(held["from_s"].toDouble(), 40.04, 1e-9); // the first period from 40 s
    EXPECT_NEAR(held["to_s"].toDouble(), 60.06, 1e-9);
    EXPECT_LT(held["overshoot_percent"].toDouble(), 20.0);
    const QJsonArray d = summary["disturbances"].toArray();
    ASSERT_EQ(d.size(), 2);
    const QJsonObject on = d[0].toObject(), off = d[1].toObject();
    EXPECT_NEAR(on["from_s"].toDouble(), 60.06, 1e-9);
    EXPECT_NEAR(on["to_s"].toDouble(), 75.04, 1e-9);
    EXPECT_GT(on["load_nm"].toDouble(), 0.0);
    EXPECT_LT(on["peak_deviation"].toDouble(), -1.25); // a dip beyond the 5 % band
    EXPECT_GT(off["peak_deviation"].toDouble(), 1.25);  // and a bump when the load goes
    for (const QJsonObject& x : {on, off}) {
        EXPECT_GT(x["recovery_time_s"].toDouble(), 0.0);
        EXPECT_LT(x["recovery_time_s"].toDouble(), 5.0);
        EXPECT_GT(x["iae"].toDouble(), 0.0);
    }
}

// A signal that cannot be read is never a silent 0: the summary lists what the panel said, with
// its time, and a tuning refused for it; a clean run lists nothing.
TEST_F(LabCommand, WarningsSayWhatTheRunHadToSay) {
    const char weak[] = "[ENGINE]\nduration = 12\n[SIMULATOR]\namplitude = 2\nnoise_lsb = 0\n"
                        "[PROGRAM]\n0 setpoint 20\n";
    const char dead[] = "[ENGINE]\nduration = 12\n[SIMULATOR]\namplitude = 1\nnoise_lsb = 1\n"
                        "[PROGRAM]\n0 setpoint 20\n11 tune once\n";
    const struct {
        const char* file;
        const char* text;
        std::vector<QString> said; // in order
    } cases[] = {
        {STEPS, "", {}},
        {weak, "weak.ini", {"Encoder signal weak: swing 2 steps"}},
        {dead, "dead.ini", {"No encoder signal", "tuning refused: no encoder signal"}},
    };
    for (const auto& c : cases) {
        const Outcome o = lab({"run", write(QString(c.text).isEmpty() ? "clean.ini" : c.text, c.file)},
                              dir.path());
        ASSERT_EQ(o.status, 0) << o.err.toStdString();
        const QJsonObject summary =
            QJsonDocument::fromJson(read(run_folder(o) + "/summary.json")).object();
        const QJsonArray warnings = summary["warnings"].toArray();
        ASSERT_EQ(warnings.size(), qsizetype(c.said.size())) << c.text;
        double last = 0.0;
        for (qsizetype i = 0; i < warnings.size(); ++i) {
            const QJsonObject w = warnings[i].toObject();
            EXPECT_EQ(w["text"].toString(), c.said[size_t(i)]);
            EXPECT_GE(w["time_s"].toDouble(), last);
            last = w["time_s"].toDouble();
        }
    }
}

// The loop in force at the end, by its margins: they must fit the textbook bounds that the
// peak sensitivity Ms sets, GM >= Ms / (Ms - 1) and PM >= 2 asin(1 / (2 Ms)).
TEST_F(LabCommand, TheSummaryGivesTheMarginsOfTheLoopInForce) {
    const Outcome o = lab({"run", write("steps.ini", STEPS)}, dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(read(run_folder(o) + "/summary.json")).object();
    ASSERT_TRUE(summary["model"].toObject()["trained"].toBool());
    const QJsonObject m = summary["margins"].toObject();
    ASSERT_TRUE(m["stable"].toBool());
    const double ms = m["ms"].toDouble();
    ASSERT_GT(ms, 1.0);
    const double pi = std::acos(-1.0);
    EXPECT_GE(std::pow(10.0, m["gain_margin_db"].toDouble() / 20.0), 0.99 * ms / (ms - 1.0));
    EXPECT_GE(m["phase_margin_deg"].toDouble(), 0.99 * 2.0 * std::asin(0.5 / ms) * 180.0 / pi);
    EXPECT_GT(m["gain_crossover_rad_s"].toDouble(), 0.0);
    EXPECT_GT(m["phase_crossover_rad_s"].toDouble(), m["gain_crossover_rad_s"].toDouble());
}

// Adaptive tuning under a pulser, then steps: each retune with its constants before and after,
// each refusal with the constants it kept and why. Nothing else changes the constants, so the
// applied ones chain, from the regulator's defaults to the constants in force at the end.
TEST_F(LabCommand, TheSummaryListsTheRunsRetunings) {
    const Outcome o = lab({"run", write("adaptive.ini", "[ENGINE]\nduration = 50\n[PROGRAM]\n"
                                                        "0 pulser 25 20 2000\n0 adaptive optimal\n"
                                                        "30 setpoint 10\n40 setpoint 30\n")},
                          dir.path());
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(read(run_folder(o) + "/summary.json")).object();
    const QJsonArray retunings = summary["retunings"].toArray();
    ASSERT_FALSE(retunings.isEmpty());
    EXPECT_EQ(summary["retunings_lost"].toInt(-1), 0);
    const Engine_regulator defaults{};
    QJsonObject in_force{{"k", defaults.k}, {"Ti", defaults.Ti}, {"Td", defaults.Td},
                         {"Tt", defaults.Tt}};
    double last_time = 0.0;
    int applied = 0;
    for (const QJsonValue& v : retunings) {
        const QJsonObject r = v.toObject();
        const double time = r["time_s"].toDouble();
        EXPECT_GE(time, last_time);
        EXPECT_LE(time, 50.0);
        last_time = time;
        EXPECT_EQ(r["before"].toObject(), in_force) << "at " << time << " s";
        const QString search = r["search"].toString();
        EXPECT_TRUE(search == "short search" || search == "full search") << "at " << time << " s";
        if (r["applied"].toBool()) {
            in_force = r["after"].toObject();
            ++applied;
            EXPECT_FALSE(r.contains("reason"));
        } else {
            EXPECT_FALSE(r["reason"].toString().isEmpty()) << "at " << time << " s";
            EXPECT_FALSE(r.contains("after"));
        }
    }
    EXPECT_GT(applied, 0);
    const QJsonObject end = summary["constants"].toObject();
    for (const char* key : {"k", "Ti", "Td", "Tt"})
        EXPECT_DOUBLE_EQ(end[key].toDouble(), in_force[key].toDouble()) << key;
}

} // namespace
