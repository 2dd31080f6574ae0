// What the lab command keeps of a run and how runs are compared: summary.json (how the run
// ended, its overrides, the steps' and disturbances' figures, the model, the constants in
// force, what tuning applied with its prediction), plot.png (speed and set-point over time,
// duty below, the program's events marked), and for several runs a table of their summaries
// side by side, one numbered column a run, and one overlaid plot whose legend uses those numbers.
//
// Threads: the main thread, after the engine has closed (it reads the model and the regulator).
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "tools/lab_run.h"

QJsonObject lab_summary(const Experiment& e, const Lab_result& result);
QImage lab_run_plot(const Experiment& e, const Lab_result& result);

// One finished run read back from its folder.
struct Lab_saved_run {
    QString dir;
    QJsonObject summary;
    std::vector<double> t, duty, w, y; // rec.csv's columns
};

// False with `error` set when the folder has neither a readable summary.json nor rec.csv;
// with one of them the run is kept (its summary empty, or its recording).
bool lab_read_run(const QString& dir, Lab_saved_run* run, QString* error);
// The runs' figures side by side, one column a run, as plain text; only the steps that start
// `from` s or later count.
QString lab_compare_table(const std::vector<Lab_saved_run>& runs, double from);
QImage lab_compare_plot(const std::vector<Lab_saved_run>& runs);
