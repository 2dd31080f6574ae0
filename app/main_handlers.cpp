// Parameter entry and the main window's commands: the numeric-entry rule, the key filter of
// the number edits, the three parameter groups, and the handlers of the controls and menu.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <new>

#include "app/help_lookup.h"
#include "app/help_path_dialog.h"
#include "app/main_form.h"
#include "app/number_format.h"
#include "engine/recording.h"
#include "app/web_viewer.h"
#include "control/encoder.h"
#include "control/pwm.h"
#include "control/regulator.h"
#include "control/arx_tuning.h"
#include "engine/tune_actions.h"
#include "control/sys_model.h"
#include "control/tuning.h"
#include "forms/ab_form.h"
#include "plot/chart_scale.h"

namespace {

QChar decimal_separator() {
    return QLocale().decimalPoint().at(0);
}

// What the message panel calls a number edit: the parameter's name.
QString number_field_name(const QLineEdit* edit) {
    static const QHash<QString, QString> names{
        {"EregSk", "k"},       {"EregSti", "Ti"},        {"EregStd", "Td"}, {"EregSn", "N"},
        {"EregSbeta", "beta"}, {"EregStt", "Tt"},        {"EznCk", "zn_k"}, {"EznCti", "zn_Ti"},
        {"EznCtd", "zn_Td"},   {"EarxLrnE", "Max error"}};
    return names.value(edit->objectName(), edit->objectName());
}

} // namespace

// Both "." and "," are taken as the decimal separator; text that is no finite number gives
// the fallback, and the message panel is told at the end of the command. The field shows what
// is in force; the value returned is not rounded.
double TMForm::ReadNumber(QLineEdit* edit, double min, double max, double fallback,
                          const QString& pattern) {
    bool ok = false;
    double value = QLocale().toDouble(with_decimal_separator(edit->text()), &ok);
    const bool number = ok && std::isfinite(value);
    if (!number) value = fallback;
    if (value < min)
        value = min;
    else if (value > max)
        value = max;
    if (!number) NoteNotANumber(number_field_name(edit), edit->text(), value);
    edit->setText(format_float(value, pattern));
    return value;
}

void TMForm::NoteNotANumber(const QString& field, const QString& text, double used) {
    UnreadNumbers << QStringLiteral("%1: \"%2\" is not a number: %3 used")
                         .arg(field, text,
                              QLocale().toString(used, 'g', QLocale::FloatingPointShortest));
}

QString TMForm::TakeUnreadNumbers() {
    const QString text = UnreadNumbers.isEmpty() ? QString() : " " + UnreadNumbers.join("; ");
    UnreadNumbers.clear();
    return text;
}

void TMForm::ReportUnreadNumbers() {
    if (const QString text = TakeUnreadNumbers(); !text.isEmpty()) ShowMessage(text);
}

bool TMForm::HandleEntryKey(QChar& key) {
    if (key == ENTER_KEY) {
        key = QChar();
        return true;
    }
    if (key == u'.' || key == u',') key = decimal_separator();
    return false;
}

// A key handler may swallow the key (null) or change it; a changed key is typed in its place.
bool TMForm::eventFilter(QObject* watched, QEvent* event) {
    if (MessagePanelClicked(watched, event)) {
        MMmessagesClick();
        return true;
    }
    const auto handler = key_handlers_.constFind(watched);
    if (event->type() != QEvent::KeyPress || handler == key_handlers_.constEnd())
        return QMainWindow::eventFilter(watched, event);
    auto* key_event = static_cast<QKeyEvent*>(event);
    const bool enter = key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter;
    if (!enter && key_event->text().size() != 1) return false;
    if (auto* spin_box = qobject_cast<QSpinBox*>(watched); spin_box != nullptr && enter)
        spin_box->interpretText();
    const QChar typed = enter ? ENTER_KEY : key_event->text().at(0);
    QChar key = typed;
    (this->*handler.value())(key);
    if (key == typed) return false;
    if (!key.isNull()) {
        QKeyEvent replaced(QEvent::KeyPress, 0, key_event->modifiers(), QString(key));
        QCoreApplication::sendEvent(watched, &replaced);
    }
    return true;
}

void TMForm::ReadRegulatorParams(Engine_regulator& r) {
    r.k = ReadNumber(EregSk, 0.0001, 1000, 1, "0.0000");
    r.Ti = ReadNumber(EregSti, 0.0001, 1000, 1, "0.0000");
    r.Td = ReadNumber(EregStd, 0.0001, 1000, 1, "0.0000");
    r.N = ReadNumber(EregSn, 0.1, 50, 3, "0.0");
    r.beta = ReadNumber(EregSbeta, 0, 1, 1, "0.000");
    r.Tt = ReadNumber(EregStt, 0.001, 1000, 1, "0.000");
}

void TMForm::ApplyRegulatorParams() {
    Engine_regulator r;
    ReadRegulatorParams(r);
    reg_set_params(r.k, r.Ti, r.Td, r.N, r.beta, r.Tt);
}

void TMForm::ReadTuningCoefficients(Engine_model& m) {
    m.zn_k = ReadNumber(EznCk, 0.001, 10, 1, "0.000");
    m.zn_Ti = ReadNumber(EznCti, 0.001, 10, 1, "0.000");
    m.zn_Td = ReadNumber(EznCtd, 0.001, 10, 1, "0.000");
}

void TMForm::ApplyTuningCoefficients() {
    Engine_model m;
    ReadTuningCoefficients(m);
    arx_set_zn(m.zn_k, m.zn_Ti, m.zn_Td);
}

double TMForm::ReadMaxError() {
    return ReadNumber(EarxLrnE, 0.001, 1000, 1, "0.000");
}

void TMForm::ApplyLearningParams() {
    arx_set_learning(UDarxLrnC->value(), ReadMaxError());
}

void TMForm::ShowPidConstants(double K, double Ti, double Td) {
    EregSk->setText(format_float(K, "0.0000"));
    EregSti->setText(format_float(Ti, "0.0000"));
    EregStd->setText(format_float(Td, "0.0000"));
}

void TMForm::EregSkKeyPress(QChar& key) {
    if (!HandleEntryKey(key)) return;
    ApplyRegulatorParams();
    ReportUnreadNumbers();
}

void TMForm::EznCkKeyPress(QChar& key) {
    if (!HandleEntryKey(key)) return;
    ApplyTuningCoefficients();
    ReportUnreadNumbers();
}

void TMForm::EarxLrnEKeyPress(QChar& key) {
    if (!HandleEntryKey(key)) return;
    ApplyLearningParams();
    ReportUnreadNumbers();
}

// The model swaps its pattern store under its own lock, between two model steps.
void TMForm::EarxSnKeyPress(QChar& key) {
    if (key == ENTER_KEY) arx_setup(UDarxSn->value(), 0.0);
}

void TMForm::EarxFpChange() {
    arx_set_filter(UDarxFp->value());
}

// Buffer period and output delay take effect at the next Start.
void TMForm::EpprChange() {
    enc_set_ppr(UDppr->value());
}

void TMForm::EpfreqChange() {
    pwm_set_freq(UDfreq->value());
}

void TMForm::CBinvClick() {
    pwm_set_invert(CBinv->isChecked() ? 1 : 0);
}

void TMForm::ApplySpeedChartRange() {
    graph_chart_set_range(&SpeedChart, UDspdMax->value(), CBspdSym->isChecked() ? 1.0 : 0.0,
                          CBspdRate->currentIndex());
    ScaleSpd->update();
    ScaleRpm->update();
    ScaleSpdTime->update();
}

void TMForm::ApplyDutyChartRange() {
    graph_chart_set_range(&DutyChart, 100.0, 0.0, CBdutyRate->currentIndex());
    ScaleDuty->update();
    ScaleDutyTime->update();
}

// A position outside the new limits is pulled in, which sends it to the regulator.
void TMForm::EspdMaxChange() {
    const int range = UDspdMax->value();
    SBtest->setMinimum(CBspdSym->isChecked() ? -range : 0);
    SBtest->setMaximum(range);
    ApplySpeedChartRange();
}

// The scroll bar's limits follow "Bidirect" at the next change of the range.
void TMForm::CBspdSymClick() {
    ApplySpeedChartRange();
    reg_set_bidirect(CBspdSym->isChecked() ? 1 : 0);
}

// The two rate lists always show the same item, so both charts advance alike.
void TMForm::MirrorRateList(const QComboBox* changed, QComboBox* other) {
    {
        const QSignalBlocker mirror(other);
        other->setCurrentIndex(changed->currentIndex());
    }
    ApplySpeedChartRange();
    ApplyDutyChartRange();
}

void TMForm::CBspdRateChange() {
    MirrorRateList(CBspdRate, CBdutyRate);
}

void TMForm::CBdutyRateChange() {
    MirrorRateList(CBdutyRate, CBspdRate);
}

void TMForm::CBarxEnabClick() {
    arx_enable(CBarxEnab->isChecked() ? 1 : 0);
}

void TMForm::BtnArxRstClick() {
    arx_reset(1);
    ShowLearningState();
}

int TMForm::AdaptiveMode() const {
    if (!BtnAdaptive->isChecked()) return ARX_ADAPTIVE_OFF;
    return CBznRule->currentIndex() == RULE_OPTIMAL ? ARX_ADAPTIVE_OPTIMAL : ARX_ADAPTIVE_RULE;
}

void TMForm::BtnAdaptiveClick() {
    arx_adaptive(AdaptiveMode());
}

QString TMForm::RefusalMessage(const QString& command, const Tune_refusal& refusal) {
    if (*refusal.reason == '\0') return QString();
    QString text = command + " " + refusal.reason;
    if (*refusal.advice != '\0') text += QStringLiteral(": ") + refusal.advice;
    return text;
}

QString TMForm::TuneRefusal(const QString& command, int state) {
    return RefusalMessage(command, tune_refusal_of_state(state));
}

// Constants from a model that has not learnt, or without a critical point (Kkrit = 0), would
// break the loop: the regulator then keeps its constants and the panel says why.
void TMForm::BtnAutoTuneClick() {
    if (CBznRule->currentIndex() == RULE_OPTIMAL) {
        BtnOptTuneClick();
        return;
    }
    const Tune_outcome outcome = tune_now(TUNE_RULE);
    if (!outcome.applied) {
        ShowMessage(RefusalMessage(" Auto-tune:", tune_refusal(outcome)));
        return;
    }
    ShowPidConstants(outcome.law.k, outcome.law.Ti, outcome.law.Td);
}

// What the optimiser found, and what the model predicts for it.
void TMForm::BtnOptTuneClick() {
    const Tune_outcome outcome = tune_now(TUNE_OPTIMAL);
    if (!outcome.applied) {
        ShowMessage(RefusalMessage(" Auto-tune (optimal):", tune_refusal(outcome)));
        return;
    }
    const Pid_law& law = outcome.law;
    ShowPidConstants(law.k, law.Ti, law.Td);
    EregStt->setText(format_float(law.Tt, "0.000"));
    const Step_quality& q = outcome.predicted;
    ShowMessage(QStringLiteral(" Auto-tune (optimal): k %1, Ti %2 s, Td %3 s, Tt %4 s; predicted "
                               "overshoot %5 %, settling %6 s")
                    .arg(format_float(law.k, "0.0000"), format_float(law.Ti, "0.000"),
                         format_float(law.Td, "0.000"), format_float(law.Tt, "0.000"),
                         format_float(100 * q.overshoot, "0.0"),
                         q.settling >= 0 ? format_float(q.settling, "0.00") : QString("-")));
}

void TMForm::CBznRuleActivated(int index) {
    arx_adaptive(AdaptiveMode());
    if (index < 0 || index >= TUNING_RULE_COUNT) return;
    const Tuning_rule& rule = TUNING_RULES[index];
    EznCk->setText(format_float(rule.k_factor, "0.000"));
    EznCti->setText(format_float(rule.Ti_factor, "0.000"));
    EznCtd->setText(format_float(rule.Td_factor, "0.000"));
    ApplyTuningCoefficients();
}

void TMForm::EznCkEdited() {
    CBznRule->setCurrentIndex(RULE_CUSTOM);
    arx_adaptive(AdaptiveMode());
}

void TMForm::CopyModelText(int form) {
    char text[ARX_TF_TEXT_SIZE] = {};
    arx_tf_text(text, form);
    CopyToClipboard(text);
}

void TMForm::BtnArxClipClick() {
    CopyModelText(0);
}

void TMForm::BtnArxClipTfClick() {
    CopyModelText(1);
}

int TMForm::CopyToClipboard(const char* text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (text == nullptr || clipboard == nullptr) return 1;
    try {
        clipboard->setText(QString::fromLatin1(text));
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

void TMForm::CBrecClick() {
    rec_button(CBrec->isChecked() ? 1 : 0);
}

void TMForm::ImgEncDblClick() {
    graph_export_bitmap(ImgEnc, OD1);
}

void TMForm::ImgSpdDblClick() {
    graph_export_bitmap(ImgSpd, OD1);
}

void TMForm::ImgDutyDblClick() {
    graph_export_bitmap(ImgDuty, OD1);
}

void TMForm::MMexitClick() {
    close();
}

// The page below the start directory first, else the one installed with the program. Where no
// browser can show it, a dialog says where it is.
void TMForm::MMhelpClick() {
    const QString page = help_page_to_open(HelpPath, QCoreApplication::applicationDirPath());
    if (page.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, "Error ...", "Missing help file!", QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    if (web_viewer_available() && QDesktopServices::openUrl(QUrl::fromLocalFile(page))) return;
    THelpPathDialog where(page, this);
    where.exec();
}

void TMForm::MMaboutClick() {
    if (AForm != nullptr) AForm->exec();
}
