/*
 * Turns the --vary arguments into combinations of settings and runs each as a child process.
 * lab_read_vary parses one argument, lab_combinations multiplies the parsed ones out, and
 * lab_sweep keeps up to `jobs` children going, polling them in turn from a single thread. Each
 * child carries the index of its combination, so the results stay in combination order whatever
 * order the children end in.
 */
#include "tools/lab_sweep.h"

#include <QProcess>
#include <algorithm>
#include <deque>
#include <memory>

namespace {

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
        parts.push_back(text.substr(from, to - from));
    // The text after the last separator is a part even when empty: "1,,2" gives three parts and
    // "1," gives two. lab_read_vary relies on this to find empty values.
    parts.push_back(text.substr(from));
    return parts;
}

// A child and its place in the results; the pointer lets the entry move within the deque, as a
// QProcess itself can be neither copied nor moved.
struct Running {
    size_t index;
    std::unique_ptr<QProcess> process;
};

std::unique_ptr<QProcess> start_run(const QString& program, const QString& experiment,
                                    const QString& dir, const QStringList& common,
                                    const std::vector<std::string>& combination) {
    QStringList args{"run", experiment, "--out", dir};
    for (const QString& s : common)
        args << "--set" << s;
    for (const std::string& s : combination)
        args << "--set" << QString::fromStdString(s);
    auto p = std::make_unique<QProcess>();
    p->start(program, args);
    return p;
}

void take_outcome(QProcess& p, Lab_sweep_run& run) {
    // A process that failed to start still has the default NormalExit, so its error is checked as
    // well; otherwise it would pass for a run that ended with 0.
    run.status = p.exitStatus() == QProcess::NormalExit && p.error() != QProcess::FailedToStart
                     ? p.exitCode()
                     : -1;
    // Only the first line of the output is taken, as a run prints its folder there.
    run.folder = QString::fromLocal8Bit(p.readAllStandardOutput()).section('\n', 0, 0).trimmed();
    run.error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (p.error() == QProcess::FailedToStart) run.error = p.errorString();
}

} // namespace

bool lab_read_vary(const std::string& text, Lab_vary* out, std::string* error) {
    const size_t equals = text.find('=');
    const size_t dot = text.find('.');
    // The dot must stand before the first '=' with text on both sides: "REGULATOR.k=0.03" passes,
    // while "k=0.03", ".k=1" and "REGULATOR.=1" are refused.
    if (equals == std::string::npos || dot == std::string::npos || dot > equals || dot == 0 ||
        equals == dot + 1) {
        *error = "--vary " + text + ": expected SECTION.key=VALUE[,VALUE...]";
        return false;
    }
    out->setting = text.substr(0, equals);
    out->values = split(text.substr(equals + 1), ',');
    for (const std::string& v : out->values)
        if (v.empty()) {
            *error = "--vary " + text + ": an empty value";
            return false;
        }
    return true;
}

std::vector<std::vector<std::string>> lab_combinations(const std::vector<Lab_vary>& vary) {
    // Starts from one empty combination that each setting extends: A.a=1,2 with B.b=3,4 gives 1/3,
    // 1/4, 2/3, 2/4. With no settings the one empty combination remains.
    std::vector<std::vector<std::string>> all{{}};
    for (const Lab_vary& v : vary) {
        std::vector<std::vector<std::string>> longer;
        for (const std::vector<std::string>& head : all)
            for (const std::string& value : v.values) {
                longer.push_back(head);
                longer.back().push_back(v.setting + "=" + value);
            }
        all = std::move(longer);
    }
    return all;
}

std::vector<Lab_sweep_run> lab_sweep(const QString& program, const QString& experiment,
                                     const QString& dir, const QStringList& common,
                                     const std::vector<std::vector<std::string>>& combinations,
                                     int jobs, const std::atomic<bool>& stop,
                                     void (*done)(const Lab_sweep_run&, size_t, size_t)) {
    std::vector<Lab_sweep_run> runs(combinations.size());
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].overrides = combinations[i];
    std::deque<Running> running;
    size_t next = 0, finished = 0;
    bool stopping = false;
    while (next < runs.size() || !running.empty()) {
        // `jobs` must be at least 1, or no run would ever start and the outer loop would not end.
        while (!stop.load() && next < runs.size() && static_cast<int>(running.size()) < jobs) {
            running.push_back({next, start_run(program, experiment, dir, common, combinations[next])});
            ++next;
        }
        if (stop.load() && !stopping) {
            stopping = true;
            // Gives up the runs not yet started, which keep their status of -1; the outer loop
            // then lasts only until the running ones have ended.
            next = runs.size();
            for (Running& r : running)
                r.process->terminate();
        }
        for (auto r = running.begin(); r != running.end();) {
            // The state is checked first because waitForFinished also returns false for a process
            // that has already ended. The wait of up to 20 ms keeps the loop from spinning.
            if (r->process->state() != QProcess::NotRunning && !r->process->waitForFinished(20)) {
                ++r;
                continue;
            }
            take_outcome(*r->process, runs[r->index]);
            if (done != nullptr) done(runs[r->index], ++finished, runs.size());
            r = running.erase(r);
        }
    }
    return runs;
}
