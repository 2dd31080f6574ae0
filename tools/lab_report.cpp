/*
 * Turns a finished run into a JSON summary and a chart, and turns saved run folders back into a
 * comparison table and chart. lab_summary joins the run's result with state held elsewhere: the
 * learnt model, the law in force and the retune log, so it has to be called while these still
 * describe that run. In the other direction lab_read_run loads summary.json and rec.csv, and the
 * comparison functions work from what it stored. Both directions share the JSON key names and the
 * use of null for a figure that does not exist, so a change to either must be made on both sides.
 */
#include "tools/lab_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <functional>

#include "control/arx_tuning.h"
#include "control/frequency_response.h"
#include "control/regulator.h"
#include "control/retune_log.h"
#include "control/sys_model.h"
#include "tools/lab_plot.h"
#include "tools/lab_warnings.h"

namespace {

// JSON has no NaN: a figure that does not exist is null.
QJsonValue figure(double v) {
    // Infinity becomes null as well as NaN.
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// Period boundaries in whole microseconds: 10.01, not 10.010000000000002.
double seconds(int periods, double T) {
    return std::round(periods * T * 1e6) / 1e6;
}

QJsonObject step_json(const Step_figures& s, double T) {
    return {{"from_s", seconds(s.first, T)},
            {"to_s", seconds(s.end, T)},
            {"w", s.w},
            {"size", s.size},
            {"iae", s.iae},
            {"ise", s.ise},
            {"overshoot_percent", figure(s.overshoot_percent)},
            {"rise_time_s", figure(s.rise_time)},
            {"settling_time_s", figure(s.settling_time)},
            {"steady_state_error", s.steady_state_error},
            {"saturated_periods", s.saturated}};
}

QJsonObject model_json() {
    // Both arrays start as zeros, so an entry the call leaves alone is written as 0. The first
    // three model values go out as b and the last three as a.
    double model[6] = {}, critical[2] = {};
    arx_get_model(nullptr, model, critical, nullptr, nullptr);
    // True in the READY state alone, yet the numbers below are written in every state; a reader
    // has to look at this flag before using them.
    return {{"trained", arx_tune_state() == ARX_TUNE_READY},
            {"b", QJsonArray{model[0], model[1], model[2]}},
            {"a", QJsonArray{model[3], model[4], model[5]}},
            {"Kkrit", critical[0]},
            {"Tkrit", critical[1]}};
}

// For figures whose existence is told by another value: the number is written only when that
// condition holds and it is finite.
QJsonValue figure_or_null(bool exists, double value) {
    return exists && std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

// The loop of the model and the constants in force, by the textbook rules (the crossover closest
// to instability of each kind); null without a learnt model.
QJsonValue margins_json() {
    // Only these two states count as having no model here; this is wider than the "trained" flag
    // of model_json, which asks for READY.
    if (arx_tune_state() == ARX_TUNE_UNTRAINED || arx_tune_state() == ARX_TUNE_NO_SIGNAL)
        return QJsonValue();
    double model[6] = {};
    arx_get_model(nullptr, model, nullptr, nullptr, nullptr);
    Freq_margins m{};
    // A non-zero result makes the whole entry null, not just single figures.
    if (freq_margins(model, reg_get_law(), &m) != 0) return QJsonValue();
    // A crossover frequency of 0 or less stands for no such crossover, and both it and the margin
    // measured there are then written as null.
    const bool gain_crossover = m.gain_crossover > 0.0;
    const bool phase_crossover = m.phase_crossover > 0.0;
    return QJsonObject{{"stable", m.stable},
                       {"phase_margin_deg", figure_or_null(gain_crossover, m.phase_margin)},
                       {"gain_crossover_rad_s", figure_or_null(gain_crossover, m.gain_crossover)},
                       {"gain_margin_db", figure_or_null(phase_crossover, m.gain_margin)},
                       {"phase_crossover_rad_s", figure_or_null(phase_crossover, m.phase_crossover)},
                       {"ms", figure_or_null(m.stable, m.ms)},
                       {"ms_rad_s", figure_or_null(m.stable, m.ms_omega)}};
}

QJsonObject law_json(const Pid_law& law) {
    return {{"k", law.k},   {"Ti", law.Ti},     {"Td", law.Td},
            {"N", law.N},   {"beta", law.beta}, {"Tt", law.Tt},
            {"bidirect", law.bidirect}};
}

// A refused tuning gets a reason but no constants or prediction, so a reader should look at
// "applied" before it asks for either.
QJsonObject tuning_json(const Tune_record& t) {
    const Tune_outcome& o = t.outcome;
    QJsonObject json{{"time_s", t.time},
                     {"kind", t.kind == TUNE_RULE ? "once" : "optimal"},
                     {"applied", o.applied},
                     {"Kkrit", o.Kkrit},
                     {"Tkrit", o.Tkrit}};
    if (!o.applied) {
        json["reason"] = tune_refusal_text(o);
        return json;
    }
    json["constants"] = law_json(o.law);
    // The predicted overshoot is a fraction and is written in percent: 0.05 becomes 5. A negative
    // predicted settling time means there is none; it is turned into NAN so that figure() writes
    // null.
    json["predicted"] = QJsonObject{{"overshoot_percent", 100 * o.predicted.overshoot},
                                    {"settling_time_s", figure(o.predicted.settling >= 0
                                                                   ? o.predicted.settling
                                                                   : NAN)},
                                    {"iae", o.predicted.iae}};
    return json;
}

QJsonArray steps_json(const Lab_result& result, double T) {
    QJsonArray steps;
    for (const Step_figures& s : step_figures(result.periods, T))
        steps.append(step_json(s, T));
    return steps;
}

// d.peak is the period number at which the deviation peaked, so it is converted to seconds like
// the two ends; the deviation itself keeps its sign.
QJsonObject disturbance_json(const Disturbance_figures& d, double T) {
    return {{"from_s", seconds(d.first, T)},
            {"to_s", seconds(d.end, T)},
            {"w", d.w},
            {"load_before_nm", d.load_before},
            {"load_nm", d.load},
            {"peak_deviation", d.peak_deviation},
            {"peak_at_s", seconds(d.peak, T)},
            {"iae", d.iae},
            {"recovery_time_s", figure(d.recovery_time)}};
}

QJsonArray disturbances_json(const Lab_result& result, double T) {
    QJsonArray found;
    for (const Disturbance_figures& d : disturbance_figures(result.periods, T))
        found.append(disturbance_json(d, T));
    return found;
}

QJsonArray overrides_json(const Experiment& e) {
    QJsonArray overrides;
    for (const std::string& o : e.overrides)
        overrides.append(QString::fromStdString(o));
    return overrides;
}

QString run_title(const Experiment& e) {
    QString title = QString::fromStdString(e.name);
    for (const std::string& o : e.overrides)
        title += "   " + QString::fromStdString(o);
    return title;
}

// The events that change what the loop does, by kind: set-point, load, tuning, recording.
Plot_marker event_marker(const Program_event& ev, double x) {
    switch (ev.kind) {
    case EVENT_SETPOINT: return {x, "w " + QString::number(ev.value), QColor(0xd6, 0x27, 0x28)};
    case EVENT_MANUAL: return {x, "manual", QColor(0xd6, 0x27, 0x28)};
    case EVENT_GENERATOR: return {x, "generator", QColor(0xd6, 0x27, 0x28)};
    case EVENT_LOAD:
        return {x, "load " + QString::number(ev.value, 'g', 3) + " N m", QColor(0x94, 0x67, 0xbd)};
    case EVENT_TUNE_RULE: return {x, "tune once", QColor(0x2c, 0xa0, 0x2c)};
    case EVENT_TUNE_OPTIMAL: return {x, "tune optimal", QColor(0x2c, 0xa0, 0x2c)};
    case EVENT_ADAPTIVE: return {x, "adaptive", QColor(0x2c, 0xa0, 0x2c)};
    case EVENT_RECORD: return {x, ev.mode ? "record on" : "record off", Qt::darkGray};
    }
    // A kind not listed above still gets a line, black and without a label.
    return {x, "", Qt::black};
}

std::vector<Plot_marker> event_markers(const Experiment& e, const Lab_result& result, double T) {
    std::vector<Plot_marker> markers;
    // event_periods runs parallel to the program's events, and the loop stops at the shorter list.
    // A negative entry gives no marker; period 250 at T = 0.01 gives one at 2.5 s.
    for (size_t i = 0; i < e.program.events.size() && i < result.event_periods.size(); ++i)
        if (result.event_periods[i] >= 0)
            markers.push_back(event_marker(e.program.events[i], seconds(result.event_periods[i], T)));
    return markers;
}

// rec.csv's time restarts at 0 when it starts recording: the experiment time of that line.
QJsonValue recording_start(const Experiment& e, const Lab_result& result, double T) {
    // With recording on in the configuration the two clocks start together, so the events are not
    // searched.
    if (e.config.record != 0) return 0.0;
    // The first event that switches recording on decides: if its period is negative the answer is
    // null, and later ones are not looked at.
    for (size_t i = 0; i < e.program.events.size() && i < result.event_periods.size(); ++i)
        if (e.program.events[i].kind == EVENT_RECORD && e.program.events[i].mode == 1)
            return result.event_periods[i] >= 0 ? QJsonValue(seconds(result.event_periods[i], T))
                                                : QJsonValue();
    return QJsonValue();
}

// Pulls one member out of every period, so one function serves speed, set-point and duty; scale
// changes the unit, such as 100 for a fraction shown in percent.
std::vector<double> column(const std::vector<Period_record>& periods, double Period_record::*field,
                           double scale) {
    std::vector<double> v;
    for (const Period_record& p : periods)
        v.push_back(p.*field * scale);
    return v;
}

// Period n lies at n * T. These values are for drawing only and are not rounded the way seconds()
// rounds.
std::vector<double> times(size_t count, double T) {
    std::vector<double> t(count);
    for (size_t n = 0; n < count; ++n)
        t[n] = static_cast<double>(n) * T;
    return t;
}

// ---- reading a run back ----

bool read_summary(const QString& dir, QJsonObject* summary, QString* error) {
    QFile file(QDir(dir).filePath("summary.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + ": cannot be read";
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // False for a failed parse and also for valid JSON whose top level is not an object. *summary
    // is left as it was in both cases.
    if (!doc.isObject()) {
        *error = file.fileName() + ": not a summary (" + parse.errorString() + ")";
        return false;
    }
    *summary = doc.object();
    return true;
}

// Appends to the run's vectors without clearing them, and an error halfway leaves the lines read
// so far; lab_read_run empties them in that case.
bool read_recording(const QString& dir, Lab_saved_run* run, QString* error) {
    QFile file(QDir(dir).filePath("rec.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.fileName() + ": cannot be read";
        return false;
    }
    QTextStream in(&file);
    for (int line = 0; !in.atEnd(); ++line) {
        const QStringList fields = in.readLine().split(';');
        if (line < 2) continue; // names, units
        // The flags start false, so a field that is missing or does not parse makes the check
        // below fail. Fields after the fourth are ignored.
        bool ok[4] = {};
        double values[4];
        for (int i = 0; i < 4 && i < fields.size(); ++i)
            values[i] = fields[i].toDouble(&ok[i]);
        // One bad line rejects the whole recording. The count starts at 0, so the message adds 1
        // to give the number an editor shows.
        if (fields.size() < 4 || !(ok[0] && ok[1] && ok[2] && ok[3])) {
            *error = file.fileName() + ":" + QString::number(line + 1) + ": not a recording line";
            return false;
        }
        run->t.push_back(values[0]);
        // The file holds duty as a fraction; 0.25 becomes 25 to match the percent axis of the
        // chart.
        run->duty.push_back(values[1] * 100.0);
        run->w.push_back(values[2]);
        run->y.push_back(values[3]);
    }
    return true;
}

// ---- comparing ----

struct Totals {
    double iae = 0, ise = 0, overshoot = 0, rise = 0, settling = 0, steady = 0;
    int rises = 0, saturated = 0, steps = 0;
    bool unsettled = false;
    double peak = 0, recovery = 0; // the disturbances'
    int disturbances = 0;
    bool unrecovered = false;
};

void add_disturbances(const QJsonObject& summary, double from, Totals& t) {
    for (const QJsonValue& v : summary["disturbances"].toArray()) {
        const QJsonObject d = v.toObject();
        // Chosen by where the disturbance starts: with from = 5, one that starts at 4.9 and runs
        // on past 5 is left out entirely.
        if (d["from_s"].toDouble() < from) continue;
        ++t.disturbances;
        const double peak = d["peak_deviation"].toDouble();
        // Compared by size but stored with its sign: deviations of 1.2 and -1.5 leave -1.5.
        if (std::fabs(peak) > std::fabs(t.peak)) t.peak = peak;
        if (d["recovery_time_s"].isNull()) t.unrecovered = true;
        t.recovery = std::max(t.recovery, d["recovery_time_s"].toDouble());
    }
}

Totals totals(const QJsonObject& summary, double from) {
    Totals t;
    for (const QJsonValue& v : summary["steps"].toArray()) {
        const QJsonObject s = v.toObject();
        // The same rule as for disturbances: a step counts in full or not at all, by its start
        // time.
        if (s["from_s"].toDouble() < from) continue;
        ++t.steps;
        t.iae += s["iae"].toDouble();
        t.ise += s["ise"].toDouble();
        t.overshoot = std::max(t.overshoot, s["overshoot_percent"].toDouble());
        // Only steps that have a rise time enter the mean. Times of 0.2, null and 0.4 give a sum
        // of 0.6 over 2 rises, shown as 0.300.
        if (!s["rise_time_s"].isNull()) t.rise += s["rise_time_s"].toDouble(), ++t.rises;
        // A step of size 0 has nothing to settle to, so its null settling time does not mark the
        // run as unsettled.
        if (s["size"].toDouble() != 0.0 && s["settling_time_s"].isNull()) t.unsettled = true;
        t.settling = std::max(t.settling, s["settling_time_s"].toDouble());
        t.steady = std::max(t.steady, std::fabs(s["steady_state_error"].toDouble()));
        t.saturated += s["saturated_periods"].toInt();
    }
    add_disturbances(summary, from, t);
    return t;
}

QString number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// How the run ended, as its summary says; a folder without one was cut short before it.
QString run_status(const Lab_saved_run& r) {
    // The stored summary is empty both when the file is missing and when it could not be parsed,
    // so the disk is asked again to tell the two apart.
    if (r.summary.isEmpty())
        return QFileInfo::exists(QDir(r.dir).filePath("summary.json")) ? "summary.json unreadable"
                                                                       : "no summary.json";
    // Tested before the interruption, so a run with both flags set is reported as a lost device.
    if (r.summary["device_lost"].toBool()) return "device lost";
    if (r.summary["interrupted"].toBool()) {
        // A null "stopped_by" reads as an empty string, and the brackets are then left out.
        const QString by = r.summary["stopped_by"].toString();
        return by.isEmpty() ? "interrupted" : "interrupted (" + by + ")";
    }
    return "done";
}

using Row = std::pair<QString, std::function<QString(const Lab_saved_run&, const Totals&)>>;

QString model_figure(const Lab_saved_run& r, const char* key, int decimals) {
    return number(r.summary["model"].toObject()[key].toDouble(), decimals);
}

std::vector<Row> compare_rows() {
    // Builds the cell function for one key. The key is captured as a bare pointer, which holds
    // because the callers pass string literals, and these live as long as the program.
    const auto constant = [](const char* key) {
        return [key](const Lab_saved_run& r, const Totals&) {
            return number(r.summary["constants"].toObject()[key].toDouble(), 4);
        };
    };
    // The order here is the order of the printed rows. lab_compare_table looks for "folder" and
    // "status" by these exact labels, so a renamed one would be treated like an ordinary figure
    // and print a dash for a run without a summary.
    return {
        {"folder", [](const Lab_saved_run& r, const Totals&) { return QDir(r.dir).dirName(); }},
        {"status", [](const Lab_saved_run& r, const Totals&) { return run_status(r); }},
        {"steps", [](const Lab_saved_run&, const Totals& t) { return QString::number(t.steps); }},
        {"IAE, rev", [](const Lab_saved_run&, const Totals& t) { return number(t.iae, 3); }},
        {"ISE, rev^2/s", [](const Lab_saved_run&, const Totals& t) { return number(t.ise, 3); }},
        {"worst overshoot, %",
         [](const Lab_saved_run&, const Totals& t) { return number(t.overshoot, 1); }},
        {"mean rise time, s",
         [](const Lab_saved_run&, const Totals& t) {
             // The dash also keeps the mean from dividing by zero.
             return t.rises > 0 ? number(t.rise / t.rises, 3) : QString("-");
         }},
        {"worst settling, s",
         [](const Lab_saved_run&, const Totals& t) {
             // One unsettled step replaces the number, since the worst time over the others would
             // look better than the run was.
             return t.unsettled ? QString("not settled") : number(t.settling, 2);
         }},
        {"worst |steady-state error|",
         [](const Lab_saved_run&, const Totals& t) { return number(t.steady, 3); }},
        {"saturated periods",
         [](const Lab_saved_run&, const Totals& t) { return QString::number(t.saturated); }},
        {"disturbances",
         [](const Lab_saved_run&, const Totals& t) { return QString::number(t.disturbances); }},
        {"largest deviation, rev/s",
         [](const Lab_saved_run&, const Totals& t) {
             return t.disturbances > 0 ? number(t.peak, 2) : QString("-");
         }},
        {"worst recovery, s",
         [](const Lab_saved_run&, const Totals& t) {
             // The order matters: with no disturbances there is nothing to recover from, so the
             // dash comes first, then the flag, and only then the worst time.
             return t.disturbances == 0 ? QString("-")
                    : t.unrecovered     ? QString("not recovered")
                                        : number(t.recovery, 2);
         }},
        {"k", constant("k")},
        {"Ti, s", constant("Ti")},
        {"Td, s", constant("Td")},
        {"Kkrit", [](const Lab_saved_run& r, const Totals&) { return model_figure(r, "Kkrit", 5); }},
        {"Tkrit, s",
         [](const Lab_saved_run& r, const Totals&) { return model_figure(r, "Tkrit", 4); }},
    };
}

// lab_run_plot takes the first three by fixed place, and lab_compare_plot goes round the whole
// array by run number.
const QColor PALETTE[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                          QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
                          QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b)};

// The table's column heading (the run's place), the overrides (what tells runs of one file
// apart, so first: a long name is cut at its end) and the experiment.
QString legend_name(const std::vector<Lab_saved_run>& runs, size_t i) {
    QString name = QString::number(i + 1);
    // Drops everything up to the first dot to save legend width: "a.b=0.5" becomes "b=0.5", since
    // later dots are kept.
    for (const QJsonValue& o : runs[i].summary["overrides"].toArray())
        name += " " + o.toString().section('.', 1);
    return name + " " + runs[i].summary["experiment"].toString();
}

} // namespace

namespace {

QJsonObject retune_constants_json(const Retune_constants& c) {
    return {{"k", c.k}, {"Ti", c.Ti}, {"Td", c.Td}, {"Tt", c.Tt}};
}

// An applied retuning has "before" and "after"; a refused one has a reason instead of "after" and,
// where there was one, the set that was turned down as "proposed".
QJsonObject retuning_json(const Retune_event& e) {
    QJsonObject json{{"time_s", std::round(e.time * 1e6) / 1e6},
                     {"applied", e.outcome == RETUNE_APPLIED},
                     {"search", retune_search_name(e.search)},
                     {"before", retune_constants_json(e.before)}};
    if (e.outcome == RETUNE_APPLIED) {
        json["after"] = retune_constants_json(e.after);
        return json;
    }
    // The same member, e.after, holds the constants that were turned down; with the not-found
    // outcome it is not written at all.
    if (e.outcome != RETUNE_REFUSED_NOT_FOUND) json["proposed"] = retune_constants_json(e.after);
    char reason[160];
    retune_reason_text(e, reason, sizeof reason);
    json["reason"] = QString::fromUtf8(reason);
    return json;
}

// The run's retune log, read once the run is over; entries the ring overwrote are counted.
QJsonArray retunings_json(int* lost) {
    QJsonArray out;
    *lost = 0;
    // The count includes entries that can no longer be read. With a count of 70 and 6 failed
    // reads, the array gets 64 objects and *lost ends at 6.
    for (long i = 0; i < retune_log_count(); ++i) {
        Retune_event e{};
        if (retune_log_read(i, &e))
            out.append(retuning_json(e));
        else
            ++*lost;
    }
    return out;
}

QJsonArray warnings_json(const Experiment& e, const Lab_result& result) {
    QJsonArray out;
    for (const Lab_warning& w : lab_warnings(e, result))
        out.append(QJsonObject{{"time_s", w.time}, {"text", QString::fromStdString(w.text)}});
    return out;
}

} // namespace

QJsonObject lab_summary(const Experiment& e, const Lab_result& result) {
    // The configuration holds milliseconds; everything in the summary is in seconds.
    const double T = e.config.period_ms * 1e-3;
    QJsonArray tunings;
    for (const Tune_record& t : e.program.tunes)
        tunings.append(tuning_json(t));
    int retunings_lost = 0;
    // Run before the object is put together, because the call also fills retunings_lost, which
    // goes in under its own key.
    const QJsonArray retunings = retunings_json(&retunings_lost);
    // Steps and disturbances come from the recorded periods, while model, constants and margins
    // are read from the live state at this moment: they show what the run ended with, not what it
    // started with.
    return {{"experiment", QString::fromStdString(e.name)},
            {"devices", QJsonObject{{"input", QString::fromStdString(e.input)},
                                    {"output", QString::fromStdString(e.output)}}},
            {"rate_hz", e.config.rate},
            {"period_s", T},
            {"duration_s", e.duration},
            {"periods", static_cast<int>(result.periods.size())},
            {"overrides", overrides_json(e)},
            {"interrupted", result.interrupted},
            {"stopped_by", result.stopped_by.empty() ? QJsonValue()
                                                     : QString::fromStdString(result.stopped_by)},
            {"device_lost", result.lost},
            {"rec_csv_from_s", recording_start(e, result, T)},
            {"recording_fault", result.recording_fault.empty()
                                    ? QJsonValue()
                                    : QString::fromStdString(result.recording_fault)},
            {"steps", steps_json(result, T)},
            {"disturbances", disturbances_json(result, T)},
            {"model", model_json()},
            {"constants", law_json(reg_get_law())},
            {"margins", margins_json()},
            {"tunings", tunings},
            {"retunings", retunings},
            {"retunings_lost", retunings_lost},
            {"warnings", warnings_json(e, result)}};
}

QImage lab_run_plot(const Experiment& e, const Lab_result& result) {
    const double T = e.config.period_ms * 1e-3;
    // Both panels share this time column, whose length matches the columns taken from the same
    // periods.
    const std::vector<double> t = times(result.periods.size(), T);
    Plot_panel speed{"speed, rev/s",
                     {{"speed y", PALETTE[0], t, column(result.periods, &Period_record::y, 1.0)},
                      {"set-point w", PALETTE[1], t, column(result.periods, &Period_record::w, 1.0),
                       true}}};
    Plot_panel duty{"duty, %",
                    {{"duty", PALETTE[2], t, column(result.periods, &Period_record::u, 100.0)}}};
    return plot_panels(run_title(e), "time, s", {speed, duty}, event_markers(e, result, T));
}

// A folder cut short before its summary is shown as such, and one without rec.csv has no
// curve; a folder with neither is no run.
bool lab_read_run(const QString& dir, Lab_saved_run* run, QString* error) {
    // The run should arrive with empty vectors, as read_recording adds to them.
    run->dir = dir;
    QString no_recording;
    // A failure here fills *error even if the recording is then read and the function returns
    // true, so *error has a meaning only after a false result. When both reads fail, the message
    // is the summary's.
    const bool summary = read_summary(dir, &run->summary, error);
    const bool recording = read_recording(dir, run, &no_recording);
    // read_summary leaves its target alone on failure, so it is emptied here; the table and
    // run_status take an empty object as the sign of no summary.
    if (!summary) run->summary = QJsonObject();
    // Removes the part of a recording that was read before a bad line, so a curve is either
    // complete or absent.
    if (!recording) run->t.clear(), run->duty.clear(), run->w.clear(), run->y.clear();
    return summary || recording;
}

QString lab_compare_table(const std::vector<Lab_saved_run>& runs, double from) {
    // cells[row][column], column 0 the figure's name, row 0 the runs' places
    std::vector<QStringList> cells{{"run"}};
    for (size_t i = 0; i < runs.size(); ++i)
        cells[0] << QString::number(i + 1);
    for (const Row& row : compare_rows()) {
        // These two rows still say something about a run without a summary; its other rows show a
        // dash in place of zeros that would look like results.
        const bool about_the_run = row.first == "folder" || row.first == "status";
        QStringList line{row.first};
        for (const Lab_saved_run& r : runs)
            line << (r.summary.isEmpty() && !about_the_run ? QString("-")
                                                           : row.second(r, totals(r.summary, from)));
        cells.push_back(line);
    }
    // One width for the label column and one for each run. Each line holds exactly that many
    // cells, which is what makes line[c] valid below.
    std::vector<int> width(runs.size() + 1, 0);
    for (const QStringList& line : cells)
        for (size_t c = 0; c < width.size(); ++c)
            width[c] = std::max(width[c], static_cast<int>(line[c].size()));
    QString text;
    for (const QStringList& line : cells) {
        // Labels are padded on the right and figures on the left, so numbers of equal decimals
        // line up; two spaces part the columns.
        QString out = line[0].leftJustified(width[0]);
        for (size_t c = 1; c < width.size(); ++c)
            out += "  " + line[c].rightJustified(width[c]);
        text += out + "\n";
    }
    return text;
}

QImage lab_compare_plot(const std::vector<Lab_saved_run>& runs) {
    Plot_panel speed{"speed, rev/s", {}};
    Plot_panel duty{"duty, %", {}};
    for (size_t i = 0; i < runs.size(); ++i) {
        const Lab_saved_run& r = runs[i];
        // With six colours the seventh run takes the first one again (6 % 6 = 0), and only the
        // number in its legend name tells the two apart.
        const QColor colour = PALETTE[i % std::size(PALETTE)];
        const QString name = legend_name(runs, i);
        // A run without a recording adds empty vectors: it keeps its legend entry and its colour
        // but draws no curve.
        speed.series.push_back({name, colour, r.t, r.y});
        duty.series.push_back({name, colour, r.t, r.duty});
    }
    // Only the first run's set-point is drawn, dashed and in black, so it serves as a reference
    // for the others only where they followed the same program. The check guards runs[0].
    if (!runs.empty())
        speed.series.push_back({"set-point of 1",
                                Qt::black, runs[0].t, runs[0].w, true});
    return plot_panels("comparison", "time, s", {speed, duty});
}
