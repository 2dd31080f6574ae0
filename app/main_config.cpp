// The main window's settings in config.ini: one table of keys, read in its order when the
// window is first shown and written in the same order when it closes.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ini_file.h"
#include "app/main_form.h"
#include "app/number_format.h"
#include "forms/ms_form.h"
#include "forms/sim_form.h"

namespace {

enum Config_kind {
    KEY_DIRECTORY, // the export dialog's directory
    KEY_LIST,      // index of a list's selected item
    KEY_SPIN,      // a spin control's position
    KEY_FLAG,      // a check box or toggle button: 1 on, 0 off
    KEY_TEXT,      // an edit field's text, unchecked
    KEY_STEP_SPIN, // the step-response window's length spin, which only takes the value
    KEY_PLACE,     // a plot window's place: the keys <key>_left and <key>_top
    KEY_DOUBLE,    // a decimal spin box, written with a point whatever the locale
};

struct Config_key {
    const char* section;
    const char* key;
    Config_kind kind;
    double def; // when the key is missing
    QWidget* control;
};

std::vector<Config_key> config_keys(const TMForm* f) {
    std::vector<Config_key> keys{
        {"PATH", "last", KEY_DIRECTORY, 0, f->OD1},
        {"Vantor", "sample_rate", KEY_LIST, 7, f->CBsrate},
        {"Vantor", "period", KEY_SPIN, 100, f->UDper},
        {"Vantor", "delay", KEY_SPIN, 20, f->UDodel},
        {"ENCODER", "pulse_per_rev", KEY_SPIN, 24, f->UDppr},
        {"SPEED", "max", KEY_SPIN, 50, f->UDspdMax},
        {"SPEED", "sym", KEY_FLAG, 0, f->CBspdSym},
        {"PWM", "freq", KEY_SPIN, 480, f->UDfreq},
        {"REGULATOR", "gen_period", KEY_SPIN, 4000, f->UDregPper},
        {"REGULATOR", "gen_pkpk", KEY_SPIN, 20, f->UdregPpkpk},
        {"REGULATOR", "k", KEY_TEXT, 0.01, f->EregSk},
        {"REGULATOR", "Ti", KEY_TEXT, 1, f->EregSti},
        {"REGULATOR", "Td", KEY_TEXT, 0.001, f->EregStd},
        {"REGULATOR", "Tt", KEY_TEXT, 1, f->EregStt},
        {"REGULATOR", "N", KEY_TEXT, 3, f->EregSn},
        {"REGULATOR", "beta", KEY_TEXT, 1, f->EregSbeta},
        {"MODEL", "enabled", KEY_FLAG, 1, f->CBarxEnab},
        {"MODEL", "show_pred", KEY_FLAG, 1, f->BtnArxTrace},
        {"MODEL", "sd_patterns", KEY_SPIN, 200, f->UDarxSn},
        {"MODEL", "sd_cycles", KEY_SPIN, 50, f->UDarxLrnC},
        {"MODEL", "sd_error", KEY_TEXT, 0.001, f->EarxLrnE},
        {"MODEL", "sd_filter", KEY_SPIN, 20, f->UDarxFp},
        {"AUTO", "zn_k", KEY_TEXT, 0.3, f->EznCk},
        {"AUTO", "zn_Ti", KEY_TEXT, 1, f->EznCti},
        {"AUTO", "zn_Td", KEY_TEXT, 0.125, f->EznCtd},
        {"STEP", "max_time", KEY_STEP_SPIN, 10, f->findChild<TMSForm*>()->UDlen},
        {"AUTO", "rule", KEY_LIST, 0, f->CBznRule},
    };
    for (const TMForm::PlotWindow& plot : f->PlotWindows)
        keys.push_back({"WINDOWS", plot.key, KEY_PLACE, 0, plot.window});
    const TSimForm* sim = f->SimForm;
    keys.insert(keys.end(), {
                                {"SIMULATOR", "load", KEY_SPIN, 0, sim->UDload},
                                {"SIMULATOR", "noise", KEY_DOUBLE, 1, sim->UDnoise},
                                {"SIMULATOR", "amplitude", KEY_SPIN, 100, sim->UDamplitude},
                                {"SIMULATOR", "hum_lsb", KEY_DOUBLE, 0, sim->UDhum},
                                {"SIMULATOR", "hum_hz", KEY_SPIN, 50, sim->UDhumHz},
                                {"SIMULATOR", "bipolar", KEY_FLAG, 0, sim->CBbipolar},
                                {"SIMULATOR", "inertia", KEY_SPIN, 625, sim->UDinertia},
                                {"SIMULATOR", "coulomb", KEY_DOUBLE, 5.2, sim->UDcoulomb},
                            });
    return keys;
}

std::string to_file_text(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QString from_file_text(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The directory of the file the export dialog saved to, with its trailing separator; empty
// while nothing was exported (the dialog then only names a directory).
QString exported_directory(const QFileDialog* dialog) {
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty() || QFileInfo(files.first()).isDir()) return {};
    return QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath() + u'/');
}

void load_step_length(IniFile* ini, const Config_key& row, TMForm* form) {
    auto* spin = static_cast<QSpinBox*>(row.control);
    const QSignalBlocker quiet(spin); // the window uses it when it is next drawn
    form->LoadSpinValue(ini, row.section, row.key, static_cast<int>(row.def), spin);
}

void load_list_index(IniFile* ini, const Config_key& row) {
    auto* list = static_cast<QComboBox*>(row.control);
    const int index = ini_read_int(ini, row.section, row.key, static_cast<int>(row.def));
    list->setCurrentIndex(index < 0 ? 0 : std::min(index, list->count() - 1));
}

QString config_read_problem(Ini_read read) {
    switch (read) {
    case INI_READ_NOT_A_FILE:
        return QStringLiteral("it is not a file");
    case INI_READ_TOO_LARGE:
        return QStringLiteral("it is larger than %1 MB").arg(INI_MAX_FILE_SIZE >> 20);
    case INI_READ_DENIED:
        return QStringLiteral("no permission to read it");
    case INI_READ_MISSING:
        return QStringLiteral("it was not there");
    case INI_READ_FAILED:
    case INI_READ_OK:
        break;
    }
    return QStringLiteral("a read error");
}

void write_row(IniFile* ini, const Config_key& row, TMForm* form) {
    switch (row.kind) {
    case KEY_DIRECTORY:
        if (const QString dir = exported_directory(static_cast<QFileDialog*>(row.control));
            !dir.isEmpty())
            ini_write_text(ini, row.section, row.key, to_file_text(dir));
        break;
    case KEY_LIST:
        ini_write_int(ini, row.section, row.key,
                      static_cast<QComboBox*>(row.control)->currentIndex());
        break;
    case KEY_SPIN:
    case KEY_STEP_SPIN:
        ini_write_int(ini, row.section, row.key, static_cast<QSpinBox*>(row.control)->value());
        break;
    case KEY_FLAG:
        ini_write_int(ini, row.section, row.key,
                      static_cast<QAbstractButton*>(row.control)->isChecked() ? 1 : 0);
        break;
    case KEY_TEXT:
        ini_write_text(ini, row.section, row.key,
                       to_file_text(static_cast<QLineEdit*>(row.control)->text()));
        break;
    case KEY_PLACE:
        form->SaveWindowPlace(ini, row.section, row.key, row.control);
        break;
    case KEY_DOUBLE: {
        const auto* spin = static_cast<QDoubleSpinBox*>(row.control);
        ini_write_text(ini, row.section, row.key,
                       QString::number(spin->value(), 'f', spin->decimals()).toStdString());
        break;
    }
    }
}

// A key's value as its kind reads it: an integer (decimal or hexadecimal), or for a decimal
// spin box a finite number with a point.
bool config_number(Config_kind kind, const std::string& text, double* value) {
    if (kind != KEY_DOUBLE) {
        int integer = 0;
        if (!ini_parse_int(text, &integer)) return false;
        *value = integer;
        return true;
    }
    bool ok = false;
    *value = QString::fromStdString(text).toDouble(&ok);
    return ok && std::isfinite(*value);
}

// A numeric key that is there but holds no number: its control takes the default (as the
// readers do), and the message panel is told. Edit texts are noted when they are applied;
// window places that are no number are chosen anew.
void note_unread_number(IniFile* ini, const Config_key& row, TMForm* form) {
    if (row.kind == KEY_DIRECTORY || row.kind == KEY_TEXT || row.kind == KEY_PLACE) return;
    const char* const missing = "\n"; // no value holds a line break
    const std::string text = ini_read_text(ini, row.section, row.key, missing);
    double value = 0.0;
    if (text != missing && !config_number(row.kind, text, &value))
        form->NoteNotANumber(row.key, from_file_text(text), row.def);
}

// Text that is no number gives the default; the spin box keeps the value in its range.
void load_double(IniFile* ini, const Config_key& row) {
    double value = 0.0;
    if (!config_number(KEY_DOUBLE, ini_read_text(ini, row.section, row.key, ""), &value))
        value = row.def;
    static_cast<QDoubleSpinBox*>(row.control)->setValue(value);
}

} // namespace

// A file that is there but cannot be read leaves the controls at their designed values, like
// no file, and is never overwritten; the message panel says so at once. Numeric keys that hold
// no number are noted for the panel (the edits' texts are read, and noted, when applied).
void TMForm::LoadConfig(IniFile* ini) {
    if (!ini) return;
    if (!ini->loaded) {
        RaiseFault(MessagePanel::ConfigFault,
                   QStringLiteral(" config.ini could not be read: defaults in use"));
        return;
    }
    for (const Config_key& row : config_keys(this)) {
        note_unread_number(ini, row, this);
        switch (row.kind) {
        case KEY_DIRECTORY:
            if (const QString dir = from_file_text(ini_read_text(ini, row.section, row.key, ""));
                !dir.isEmpty())
                OD1->setDirectory(dir);
            break;
        case KEY_LIST:
            load_list_index(ini, row);
            break;
        case KEY_SPIN:
            LoadSpinValue(ini, row.section, row.key, static_cast<int>(row.def),
                          static_cast<QSpinBox*>(row.control));
            break;
        case KEY_STEP_SPIN:
            load_step_length(ini, row, this);
            break;
        case KEY_FLAG:
            static_cast<QAbstractButton*>(row.control)
                ->setChecked(ini_read_int(ini, row.section, row.key, int(row.def)) != 0);
            break;
        case KEY_TEXT:
            LoadNumberText(ini, row.section, row.key, row.def,
                           static_cast<QLineEdit*>(row.control));
            break;
        case KEY_PLACE:
            LoadWindowPlace(ini, row.section, row.key, row.control);
            break;
        case KEY_DOUBLE:
            load_double(ini, row);
            break;
        }
    }
}

void TMForm::SaveConfig(IniFile* ini) {
    if (!ini) return;
    for (const Config_key& row : config_keys(this))
        write_row(ini, row, this);
    const int saved = ini_save(ini);
    if (saved == INI_SAVED) return;
    const QString path = QDir::toNativeSeparators(from_file_text(ini->path));
    QMessageBox::warning(this, QStringLiteral("Error ..."),
                         saved == INI_NOT_LOADED
                             ? QStringLiteral("%1 could not be read when Vantor started (%2), "
                                              "so it was left as it was.")
                                   .arg(path, config_read_problem(ini->read))
                             : QStringLiteral("Unable to write to %1").arg(path));
}

int TMForm::LoadSpinValue(IniFile* ini, const QString& section, const QString& key, int def,
                          QSpinBox* spin) {
    int value = ini_read_int(ini, to_file_text(section), to_file_text(key), def);
    if (!spin) return value;
    value = std::clamp(value, spin->minimum(), spin->maximum());
    spin->setValue(value); // runs the spin's change handler when the position moves
    return value;
}

QString TMForm::LoadNumberText(IniFile* ini, const QString& section, const QString& key, double def,
                               QLineEdit* edit) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString def_text = locale.toString(def, 'g', QLocale::FloatingPointShortest);
    const QString text = with_decimal_separator(
        from_file_text(
            ini_read_text(ini, to_file_text(section), to_file_text(key), to_file_text(def_text))),
        locale);
    if (edit) edit->setText(text);
    return text;
}
