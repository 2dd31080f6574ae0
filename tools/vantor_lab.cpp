// vantor-lab: runs experiments on the regulator without a window and compares their results.
//   vantor-lab run EXPERIMENT.ini [--out DIR] [--set SECTION.key=value ...]
//   vantor-lab compare RUN_DIR... [--plot FILE.png] [--from SECONDS]
//   vantor-lab sweep EXPERIMENT.ini --vary SECTION.key=V1,V2,... [--vary ...] [--jobs N]
//                    [--out DIR] [--set SECTION.key=value ...]
//   vantor-lab devices
// Exit status: 0 done; 2 a bad experiment file or bad arguments; 3 a device that cannot be
// opened or is lost; 4 a folder or file that cannot be written (the message names it and why);
// 128 + the signal when stopped by SIGINT, SIGTERM or SIGHUP (the run's files are whole and
// say so).
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QThread>
#include <QJsonDocument>
#include <QBuffer>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "tools/lab_files.h"
#include "tools/lab_report.h"
#include "tools/lab_sweep.h"

namespace {

constexpr int EXIT_DONE = 0, EXIT_BAD_INPUT = 2, EXIT_DEVICE = 3, EXIT_NOT_WRITTEN = 4;

const char USAGE[] =
    "usage: vantor-lab run EXPERIMENT.ini [--out DIR] [--set SECTION.key=value ...]\n"
    "       vantor-lab compare RUN_DIR... [--plot FILE.png] [--from SECONDS]\n"
    "       vantor-lab sweep EXPERIMENT.ini --vary SECTION.key=V1,V2,... [--vary ...]\n"
    "                        [--jobs N] [--out DIR] [--set SECTION.key=value ...]\n"
    "       vantor-lab devices\n"
    "       vantor-lab --help\n";

const char HELP[] =
    "Runs an experiment on the speed regulator without a window, or compares finished runs.\n"
    "\n"
    "run EXPERIMENT.ini   runs the experiment file's program (on the motor simulator in\n"
    "                     virtual time, on a sound card in real time) and writes a new folder\n"
    "                     under DIR (default: the current folder) named after the time and the\n"
    "                     experiment, holding rec.csv, summary.json and plot.png.\n"
    "  --out DIR          where the run's folder is made (DIR too, when missing)\n"
    "  --set S.key=value  overrides a setting of the file, e.g. --set REGULATOR.k=0.03\n"
    "compare RUN_DIR...   prints the runs' figures side by side and draws their speeds and\n"
    "                     duties in one plot; a sweep's folder stands for its runs\n"
    "  --plot FILE.png    where the plot goes (default: compare.png)\n"
    "  --from SECONDS     the figures of the steps that start then or later only\n"
    "sweep EXPERIMENT.ini runs every combination of the --vary values, each as a run of its\n"
    "                     own, into one new folder under DIR, then compares them there\n"
    "                     (compare.txt, compare.png)\n"
    "  --vary S.key=V1,V2 the values of one setting; several --vary give every combination\n"
    "  --jobs N           runs at once (default: the number of cores)\n"
    "devices              lists the input and output devices by the names the experiment\n"
    "                     file's device, input and output take\n"
    "\n"
    "Exit status: 0 done, 2 bad experiment file or arguments, 3 device failure, 4 a folder or\n"
    "file that cannot be written, 130/143/129 stopped by SIGINT (Ctrl+C)/SIGTERM/SIGHUP.\n"
    "The experiment file's format and the figures: man vantor-lab.\n";

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};

// The first signal is the one that stopped the run (Ctrl+C reaches a sweep and its runs, and
// the sweep then passes SIGTERM on).
void request_stop(int signal) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, signal);
    stop_requested.store(true);
}

// Ctrl+C, a kill and a closed terminal all end a run the same way: whole files that say so.
void stop_on_signals() {
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
#ifdef SIGHUP
    std::signal(SIGHUP, request_stop);
#endif
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
    default: return "";
    }
}

int bad_input(const QString& message) {
    std::fprintf(stderr, "vantor-lab: %s\n", message.toLocal8Bit().constData());
    return EXIT_BAD_INPUT;
}

int fail(int status, const QString& message) {
    std::fprintf(stderr, "vantor-lab: %s\n", message.toLocal8Bit().constData());
    return status;
}

// Letters, digits, '-', '_' and '.' only, so the name cannot leave the output folder.
QString folder_safe(const QString& name) {
    QString safe;
    for (QChar c : name)
        safe += c.isLetterOrNumber() || c == '-' || c == '_' || c == '.' ? c : QChar('_');
    return safe.isEmpty() || safe.startsWith('.') ? "_" + safe : safe;
}

// The time, the experiment and the overrides: runs of one file with other settings tell apart.
// Kept within the 255 bytes a file name may have on common file systems, with room for a
// counter.
QString run_folder_stem(const Experiment& e, const std::vector<std::string>& overrides) {
    QString stem = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + "-" +
                   folder_safe(QString::fromStdString(e.name));
    for (const std::string& o : overrides)
        stem += "-" + folder_safe(QString::fromStdString(o));
    while (stem.toUtf8().size() > 240)
        stem.chop(1);
    return stem;
}

struct Run_args {
    QString experiment, out = ".";
    std::vector<std::string> overrides;
};

bool read_run_args(const QStringList& args, Run_args* run, QString* error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if ((a == "--out" || a == "--set") && !has_value) {
            *error = a + " needs a value";
            return false;
        }
        if (a == "--out") run->out = args[++i];
        else if (a == "--set") run->overrides.push_back(args[++i].toStdString());
        else if (a.startsWith("--") || !run->experiment.isEmpty()) {
            *error = "unexpected argument \"" + a + "\"";
            return false;
        } else run->experiment = a;
    }
    if (run->experiment.isEmpty()) *error = "run needs an experiment file";
    return !run->experiment.isEmpty();
}

// A stopped run ends as the shell reports a process ended by that signal: 128 + its number.
int report_outcome(const Lab_result& result, const QString& folder) {
    std::printf("%s\n", QDir::toNativeSeparators(folder).toLocal8Bit().constData());
    if (result.lost)
        return fail(EXIT_DEVICE, "device lost: " + QString::fromLocal8Bit(result.lost_device.c_str()) +
                                     " (the run's files hold what ran before)");
    if (result.interrupted)
        return fail(128 + stop_signal.load(),
                    QString("stopped before the end by ") + signal_name(stop_signal.load()));
    return EXIT_DONE;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every file that is not whole is named; the summary first, so a run whose plot could not be
// written still has its figures.
int write_run(const Experiment& e, const Lab_result& result, const QString& folder) {
    const QByteArray summary = QJsonDocument(lab_summary(e, result)).toJson(QJsonDocument::Indented);
    QStringList faults;
    QString error;
    if (!lab_save_whole(QDir(folder).filePath("summary.json"), summary, &error)) faults << error;
    if (!lab_save_whole(QDir(folder).filePath("plot.png"), png_bytes(lab_run_plot(e, result)),
                        &error))
        faults << error;
    if (!result.recording_fault.empty())
        faults << QDir(folder).filePath("rec.csv") + ": " +
                      QString::fromStdString(result.recording_fault);
    if (faults.isEmpty()) return report_outcome(result, folder);
    std::printf("%s\n", QDir::toNativeSeparators(folder).toLocal8Bit().constData());
    for (const QString& fault : faults)
        fail(EXIT_NOT_WRITTEN, fault);
    return EXIT_NOT_WRITTEN;
}

// Plots are painted offscreen: the command needs no display. (Windows' own platform needs
// none either, and only it finds the system's fonts.) Made only once the arguments and the
// experiment file are known to be good, so a bad one gets its one line and nothing else.
void start_painting(int& argc, char** argv) {
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    static QGuiApplication app(argc, argv);
}

int run(const QStringList& args, int& argc, char** argv) {
    Run_args a;
    QString error;
    if (!read_run_args(args, &a, &error)) return bad_input(error + "\n" + USAGE);
    Experiment e;
    std::string parse_error;
    if (!experiment_read(a.experiment.toStdString(), a.overrides, &e, &parse_error))
        return bad_input(QString::fromStdString(parse_error));
    if (!lab_choose_devices(e, &parse_error))
        return fail(EXIT_DEVICE, QString::fromStdString(parse_error));
    QString folder;
    if (!lab_make_folder(a.out, run_folder_stem(e, a.overrides), &folder, &error))
        return fail(EXIT_NOT_WRITTEN, error);
    start_painting(argc, argv);
    stop_on_signals();
    Lab_result result = lab_run(e, folder.toStdString(), stop_requested);
    if (result.interrupted) result.stopped_by = signal_name(stop_signal.load());
    if (result.open_result != ENGINE_OPENED) {
        QDir().rmdir(folder);
        // the devices as the experiment names them
        const Engine_open_request asked{e.config.rate, e.config.period_ms, e.config.delay_ms,
                                        e.input, e.output};
        const QString reason = QString::fromStdString(engine_open_text(result.open_result, asked));
        return fail(EXIT_DEVICE, "cannot open input \"" + QString::fromStdString(e.input) +
                                     "\" and output \"" + QString::fromStdString(e.output) +
                                     "\": " + reason.trimmed());
    }
    return write_run(e, result, folder);
}

// A run's folder, or a sweep's: the runs in it, by name (their time first).
bool read_runs(const QString& dir, std::vector<Lab_saved_run>* runs, QString* error) {
    Lab_saved_run r;
    if (lab_read_run(dir, &r, error)) {
        runs->push_back(std::move(r));
        return true;
    }
    const QStringList inside = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    size_t found = 0;
    for (const QString& sub : inside) {
        Lab_saved_run s;
        QString ignored;
        if (lab_read_run(QDir(dir).filePath(sub), &s, &ignored)) runs->push_back(std::move(s)), ++found;
    }
    return found > 0;
}

int compare(const QStringList& args, int& argc, char** argv) {
    QString plot = "compare.png";
    double from = 0.0;
    std::vector<Lab_saved_run> runs;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--plot" || args[i] == "--from") {
            if (i + 1 >= args.size()) return bad_input(args[i] + " needs a value");
            const QString value = args[++i];
            bool number = true;
            if (args[i - 1] == "--plot") plot = value;
            else from = value.toDouble(&number);
            if (!number) return bad_input("--from needs a time in s, not \"" + value + "\"");
            continue;
        }
        QString error;
        if (!read_runs(args[i], &runs, &error)) return bad_input(error);
    }
    if (runs.empty()) return bad_input(QString("compare needs run folders\n") + USAGE);
    start_painting(argc, argv);
    std::printf("%s", lab_compare_table(runs, from).toLocal8Bit().constData());
    QString error;
    if (!lab_save_whole(plot, png_bytes(lab_compare_plot(runs)), &error))
        return fail(EXIT_NOT_WRITTEN, error);
    std::printf("plot: %s\n", QDir::toNativeSeparators(plot).toLocal8Bit().constData());
    return EXIT_DONE;
}

struct Sweep_args {
    QString experiment, out = ".";
    QStringList common;
    std::vector<Lab_vary> vary;
    int jobs = std::max(1, QThread::idealThreadCount());
};

bool read_sweep_option(const QString& option, const QString& value, Sweep_args* a,
                       QString* error) {
    std::string why;
    bool number = true;
    if (option == "--out") a->out = value;
    else if (option == "--set") a->common << value;
    else if (option == "--jobs") a->jobs = value.toInt(&number);
    else if (!lab_read_vary(value.toStdString(), &a->vary.emplace_back(), &why))
        *error = QString::fromStdString(why);
    if (!number || a->jobs < 1) *error = "--jobs needs a count of runs at once, not \"" + value + "\"";
    return error->isEmpty();
}

bool read_sweep_args(const QStringList& args, Sweep_args* a, QString* error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool option = arg == "--out" || arg == "--set" || arg == "--jobs" || arg == "--vary";
        if (option && i + 1 >= args.size()) *error = arg + " needs a value";
        else if (option) read_sweep_option(arg, args[++i], a, error);
        else if (arg.startsWith("--") || !a->experiment.isEmpty())
            *error = "unexpected argument \"" + arg + "\"";
        else a->experiment = arg;
        if (!error->isEmpty()) return false;
    }
    if (a->experiment.isEmpty()) *error = "sweep needs an experiment file";
    else if (a->vary.empty()) *error = "sweep needs at least one --vary";
    return error->isEmpty();
}

// Every combination is read before any runs, so a bad value stops the sweep at once; `read`
// gets the experiment as the last combination sets it.
bool check_combinations(const Sweep_args& a, const std::vector<std::vector<std::string>>& all,
                        Experiment* read, std::string* error) {
    for (const std::vector<std::string>& combination : all) {
        std::vector<std::string> overrides;
        for (const QString& s : a.common)
            overrides.push_back(s.toStdString());
        overrides.insert(overrides.end(), combination.begin(), combination.end());
        if (!experiment_read(a.experiment.toStdString(), overrides, read, error)) return false;
    }
    return true;
}

void tell_run_done(const Lab_sweep_run& run, size_t finished, size_t total) {
    QString what;
    for (const std::string& o : run.overrides)
        what += QString::fromStdString(o) + " ";
    what += run.status == 0 ? run.folder
                            : "status " + QString::number(run.status) + ": " + run.error;
    std::printf("[%zu/%zu] %s\n", finished, total, what.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The first run that did not end with 0, in the order of the combinations; a crashed run is 1.
int sweep_status(const std::vector<Lab_sweep_run>& runs) {
    if (stop_requested.load()) return 128 + stop_signal.load();
    for (const Lab_sweep_run& r : runs)
        if (r.status != 0) return r.status < 0 ? 1 : r.status;
    return EXIT_DONE;
}

int compare_sweep(const std::vector<Lab_sweep_run>& runs, const QString& folder) {
    std::vector<Lab_saved_run> saved;
    for (const Lab_sweep_run& r : runs) {
        Lab_saved_run s;
        QString error;
        if (!r.folder.isEmpty() && lab_read_run(r.folder, &s, &error)) saved.push_back(std::move(s));
    }
    if (saved.empty()) return fail(sweep_status(runs), "no run left a folder to compare");
    const QString table = lab_compare_table(saved, 0.0);
    std::printf("%s", table.toLocal8Bit().constData());
    QString error;
    if (!lab_save_whole(QDir(folder).filePath("compare.txt"), table.toUtf8(), &error) ||
        !lab_save_whole(QDir(folder).filePath("compare.png"), png_bytes(lab_compare_plot(saved)),
                        &error))
        return fail(EXIT_NOT_WRITTEN, error);
    std::printf("%s\n", QDir::toNativeSeparators(folder).toLocal8Bit().constData());
    return sweep_status(runs);
}

int sweep(const QStringList& args, int& argc, char** argv) {
    Sweep_args a;
    QString error;
    if (!read_sweep_args(args, &a, &error)) return bad_input(error + "\n" + USAGE);
    const std::vector<std::vector<std::string>> all = lab_combinations(a.vary);
    Experiment e;
    std::string parse_error;
    if (!check_combinations(a, all, &e, &parse_error))
        return bad_input(QString::fromStdString(parse_error));
    QString folder;
    if (!lab_make_folder(a.out, run_folder_stem(e, {}) + "-sweep", &folder, &error))
        return fail(EXIT_NOT_WRITTEN, error);
    start_painting(argc, argv);
    stop_on_signals();
    const std::vector<Lab_sweep_run> runs =
        lab_sweep(QCoreApplication::applicationFilePath(), a.experiment, folder, a.common, all,
                  a.jobs, stop_requested, tell_run_done);
    return compare_sweep(runs, folder);
}

int devices() {
    for (int kind : {0, 1}) {
        std::printf("%s devices:\n", kind == 0 ? "input" : "output");
        for (const std::string& name : lab_device_names(kind))
            std::printf("  %s\n", name.c_str());
    }
    return EXIT_DONE;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty()) return bad_input(QString("a command is needed\n") + USAGE);
    const QString command = args.takeFirst();
    if (command == "--help" || command == "-h") {
        std::printf("%s%s", USAGE, HELP);
        return EXIT_DONE;
    }
    if (command == "run") return run(args, argc, argv);
    if (command == "compare") return compare(args, argc, argv);
    if (command == "sweep") return sweep(args, argc, argv);
    if (command == "devices" && args.isEmpty()) return devices();
    return bad_input("unknown command \"" + command + "\"\n" + USAGE);
}
