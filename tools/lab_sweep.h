// A sweep: every combination of the values given for some settings, each run as a process of
// its own ("vantor-lab run ... --set SECTION.key=value"), a given number at a time, into one
// folder. The runs share nothing, so they spread over the cores; the same runs can as well be
// spread over machines by any tool that starts commands (GNU parallel over ssh, an array job).
//
// Threads: the main thread; `stop` may be set from a signal handler.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <string>
#include <vector>

// One --vary argument: "SECTION.key=v1,v2,...".
struct Lab_vary {
    std::string setting; // "SECTION.key"
    std::vector<std::string> values;
};

// False with `error` (one line) when the text is not SECTION.key=VALUE[,VALUE...].
bool lab_read_vary(const std::string& text, Lab_vary* out, std::string* error);
// Every combination, the first setting's values changing slowest, as --set arguments.
std::vector<std::vector<std::string>> lab_combinations(const std::vector<Lab_vary>& vary);

struct Lab_sweep_run {
    std::vector<std::string> overrides; // the combination
    int status = -1;                    // the run's exit status; -1 not started or crashed
    QString folder;                     // the run's folder, as it printed it
    QString error;                      // what it said on stderr
};

// Runs `program run EXPERIMENT --out DIR [--set common]... [--set combination]...` for every
// combination, `jobs` at a time, telling each end by `done` (in the order they end). Once
// `stop` is set no run is started and the running ones are asked to stop (SIGTERM), so their
// folders say so.
std::vector<Lab_sweep_run> lab_sweep(const QString& program, const QString& experiment,
                                     const QString& dir, const QStringList& common,
                                     const std::vector<std::vector<std::string>>& combinations,
                                     int jobs, const std::atomic<bool>& stop,
                                     void (*done)(const Lab_sweep_run&, size_t finished,
                                                  size_t total));
