// The main window's settings in config.ini: the settings record (app/settings.h) is read when
// the window is first shown and copied into the controls in its order; when the window closes
// the controls are copied into a record, which is written in the same order.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "app/ini_file.h"
#include "app/main_form.h"
#include "app/number_format.h"
#include "app/settings.h"
#include "forms/ms_form.h"
#include "forms/sim_form.h"

namespace {

// The control that shows each key of the settings record, by "section/key".
QHash<QString, QWidget*> config_controls(const TMForm* f) {
    QHash<QString, QWidget*> controls{
        {"PATH/last", f->OD1},
        {"Vantor/sample_rate", f->CBsrate},
        {"Vantor/period", f->UDper},
        {"Vantor/delay", f->UDodel},
        {"ENCODER/pulse_per_rev", f->UDppr},
        {"SPEED/max", f->UDspdMax},
        {"SPEED/sym", f->CBspdSym},
        {"PWM/freq", f->UDfreq},
        {"REGULATOR/gen_period", f->UDregPper},
        {"REGULATOR/gen_pkpk", f->UdregPpkpk},
        {"REGULATOR/k", f->EregSk},
        {"REGULATOR/Ti", f->EregSti},
        {"REGULATOR/Td", f->EregStd},
        {"REGULATOR/Tt", f->EregStt},
        {"REGULATOR/N", f->EregSn},
        {"REGULATOR/beta", f->EregSbeta},
        {"MODEL/enabled", f->CBarxEnab},
        {"MODEL/show_pred", f->BtnArxTrace},
        {"MODEL/sd_patterns", f->UDarxSn},
        {"MODEL/sd_cycles", f->UDarxLrnC},
        {"MODEL/sd_error", f->EarxLrnE},
        {"MODEL/sd_filter", f->UDarxFp},
        {"AUTO/zn_k", f->EznCk},
        {"AUTO/zn_Ti", f->EznCti},
        {"AUTO/zn_Td", f->EznCtd},
        {"STEP/max_time", f->findChild<TMSForm*>()->UDlen},
        {"AUTO/rule", f->CBznRule},
    };
    for (const TMForm::PlotWindow& plot : f->PlotWindows)
        controls.insert(QStringLiteral("WINDOWS/") + plot.key, plot.window);
    const TSimForm* sim = f->SimForm;
    controls.insert({{"SIMULATOR/load", sim->UDload},
                     {"SIMULATOR/noise", sim->UDnoise},
                     {"SIMULATOR/amplitude", sim->UDamplitude},
                     {"SIMULATOR/hum_lsb", sim->UDhum},
                     {"SIMULATOR/hum_hz", sim->UDhumHz},
                     {"SIMULATOR/bipolar", sim->CBbipolar},
                     {"SIMULATOR/inertia", sim->UDinertia},
                     {"SIMULATOR/coulomb", sim->UDcoulomb}});
    return controls;
}

QWidget* control_of(const QHash<QString, QWidget*>& controls, const Setting& row) {
    return controls.value(QString::fromStdString(row.section + '/' + row.key));
}

std::vector<std::string> place_keys(const TMForm* f) {
    std::vector<std::string> keys;
    for (const TMForm::PlotWindow& plot : f->PlotWindows)
        keys.emplace_back(plot.key);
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

// The step-response window's length spin only takes the value: the window uses it when it is
// next drawn.
void load_spin(const Setting& row, QWidget* control, TMForm* form) {
    auto* spin = static_cast<QSpinBox*>(control);
    const QSignalBlocker quiet(row.section == "STEP" ? spin : nullptr);
    form->LoadSpinValue(row, spin);
}

void load_list_index(const Setting& row, QWidget* control) {
    auto* list = static_cast<QComboBox*>(control);
    const int index = static_cast<int>(row.number);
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

void apply_setting(const Setting& row, QWidget* control, TMForm* form) {
    switch (row.kind) {
    case SETTING_DIRECTORY:
        if (!row.text.empty()) form->OD1->setDirectory(from_file_text(row.text));
        break;
    case SETTING_INDEX:
        load_list_index(row, control);
        break;
    case SETTING_INT:
        load_spin(row, control, form);
        break;
    case SETTING_FLAG:
        static_cast<QAbstractButton*>(control)->setChecked(row.number != 0);
        break;
    case SETTING_TEXT:
        form->LoadNumberText(row, static_cast<QLineEdit*>(control));
        break;
    case SETTING_PLACE:
        form->LoadWindowPlace(row, control);
        break;
    case SETTING_DOUBLE:
        // the spin box keeps the value in its range
        static_cast<QDoubleSpinBox*>(control)->setValue(row.number);
        break;
    }
}

void take_setting(Setting* row, QWidget* control, TMForm* form) {
    switch (row->kind) {
    case SETTING_DIRECTORY:
        row->text = to_file_text(exported_directory(form->OD1));
        break;
    case SETTING_INDEX:
        row->number = static_cast<QComboBox*>(control)->currentIndex();
        break;
    case SETTING_INT:
        row->number = static_cast<QSpinBox*>(control)->value();
        break;
    case SETTING_FLAG:
        row->number = static_cast<QAbstractButton*>(control)->isChecked() ? 1 : 0;
        break;
    case SETTING_TEXT:
        row->text = to_file_text(static_cast<QLineEdit*>(control)->text());
        break;
    case SETTING_PLACE:
        form->SaveWindowPlace(row, control);
        break;
    case SETTING_DOUBLE: {
        const auto* spin = static_cast<QDoubleSpinBox*>(control);
        row->number = spin->value();
        row->decimals = spin->decimals();
        break;
    }
    }
}

} // namespace

// A file that is there but cannot be read leaves the controls at their designed values, like
// no file, and is never overwritten; the message panel says so at once. Numeric keys that hold
// no number are noted for the panel and give their defaults (the edits' texts are read, and
// noted, when applied; window places that are no number are chosen anew).
void TMForm::LoadConfig(IniFile* ini) {
    if (!ini) return;
    if (!ini->loaded) {
        RaiseFault(MessagePanel::ConfigFault,
                   QStringLiteral(" config.ini could not be read: defaults in use"));
        return;
    }
    Settings settings = settings_table(place_keys(this));
    settings_read(ini, &settings);
    const QHash<QString, QWidget*> controls = config_controls(this);
    for (const Setting& row : settings.rows) {
        if (row.unread)
            NoteNotANumber(QString::fromStdString(row.key), from_file_text(row.text), row.def);
        apply_setting(row, control_of(controls, row), this);
    }
}

void TMForm::SaveConfig(IniFile* ini) {
    if (!ini) return;
    Settings settings = settings_table(place_keys(this));
    const QHash<QString, QWidget*> controls = config_controls(this);
    for (Setting& row : settings.rows)
        take_setting(&row, control_of(controls, row), this);
    settings_write(ini, settings);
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

int TMForm::LoadSpinValue(const Setting& row, QSpinBox* spin) {
    const int value = std::clamp(static_cast<int>(row.number), spin->minimum(), spin->maximum());
    spin->setValue(value); // runs the spin's change handler when the position moves
    return value;
}

// The text as the file holds it with the locale's decimal separator; the default in the
// locale's form when the key is missing.
QString TMForm::LoadNumberText(const Setting& row, QLineEdit* edit) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString raw = row.found ? from_file_text(row.text)
                                  : locale.toString(row.def, 'g', QLocale::FloatingPointShortest);
    const QString text = with_decimal_separator(raw, locale);
    edit->setText(text);
    return text;
}
