// The lab command as a user runs it: a run's files, its figures against an independent reading
// of its rec.csv, the same run twice, a bad file, a missing device, and a comparison.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>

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
        const size_t tenth = std::max<size_t>(1, (b - a) / 10);
        double tail = 0;
        for (size_t n = b - tenth; n < b; ++n)
            tail += rows[n].second / tenth;
        EXPECT_NEAR(s["steady_state_error"].toDouble(), w - tail, 1e-4) << "step " << k;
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

// Ctrl+C in the middle of a long run: whole lines, a summary that says so, status 130.
TEST_F(LabCommand, AnInterruptedRunKeepsWholeFilesAndSaysSo) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(VANTOR_LAB_PATH, {"run", write("long.ini", "[ENGINE]\nduration = 100000\n"
                                                      "[PROGRAM]\n0 setpoint 20\n")});
    ASSERT_TRUE(p.waitForStarted());
    // until the recording has lines, then the interrupt
    QDir root(dir.path());
    for (int i = 0; i < 300; ++i) {
        const QStringList runs = root.entryList({"*-long"}, QDir::Dirs);
        if (!runs.isEmpty() && QFileInfo(root.filePath(runs[0] + "/rec.csv")).size() > 1000) break;
        QThread::msleep(50);
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
    const QString run = dir.filePath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
    const QJsonObject summary = QJsonDocument::fromJson(read(run + "/summary.json")).object();
    EXPECT_TRUE(summary["interrupted"].toBool());
    const QByteArray csv = read(run + "/rec.csv");
    ASSERT_TRUE(csv.endsWith("\r\n"));
    const int lines = csv.count('\n') - 2;
    EXPECT_GT(lines, 0);
    EXPECT_EQ(lines, summary["periods"].toInt()); // every period that ran, whole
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

} // namespace
