// Operating modes and set-point sources: the mode radio buttons, the set-point scroll bar and
// entry, the set-point generator (pulser, stepper, random) and the manual duty.
#include <QChar>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "app/main_form.h"
#include "app/number_format.h"
#include "control/regulator.h"
#include "engine/setpoint_generator.h"

void TMForm::RBmanClick() {
    TBpwmChange();
    TimerPulser->stop();
}

void TMForm::RBautoClick() {
    reg_set_manual(0, 0.0);
    TimerPulser->stop();
    SBtestChange();
}

// The three generator modes: automatic operation, the timer on, the set-point from the bar.
void TMForm::StartGenerator(int mode) {
    reg_set_manual(0, 0.0);
    Generator.mode = mode;
    TimerPulser->start();
    EregPperChange();
    SBtestChange();
}

void TMForm::RBautoPClick() {
    StartGenerator(GEN_PULSER);
}

// The stepper restarts its staircase each time it is chosen.
void TMForm::RBautoSClick() {
    Generator.step = 0;
    StartGenerator(GEN_STEPPER);
}

void TMForm::RBautoRClick() {
    StartGenerator(GEN_RANDOM);
}

void TMForm::EregPperChange() {
    TimerPulser->setInterval(gen_interval_ms(Generator.mode, UDregPper->value()));
}

void TMForm::TimerPulserTimer() {
    SetDesired(gen_tick(Generator, SBtest->value(), UdregPpkpk->value(), UDspdMax->value()));
}

void TMForm::SBtestChange() {
    SetDesired(SBtest->value());
}

// The scroll bar keeps to its own limits; the regulator gets the typed value itself.
void TMForm::EmanwKeyPress(QChar& key) {
    if (key != ENTER_KEY) return;
    SBtest->setValue(Udmanw->value());
    SetDesired(Udmanw->value());
}

void TMForm::SetDesired(double w) {
    reg_set_w(w);
    ShowDesired();
}

void TMForm::ShowDesired() {
    double w = 0.0;
    reg_get_w(&w);
    const QString text = format_float(w, QStringLiteral("0.0 Hz"));
    if (STw->text() != text) STw->setText(text);
}

// The track bar has 0 at the top: position p is a duty of 100 - p percent.
void TMForm::TBpwmChange() {
    if (RBman->isChecked()) reg_set_manual(1, (100 - TBpwm->value()) * 0.01);
}

void TMForm::EnpwmKeyPress(QChar& key) {
    if (key != ENTER_KEY || !RBman->isChecked()) return;
    TBpwm->setValue(100 - UDnpwm->value());
    reg_set_manual(1, UDnpwm->value() * 0.01);
}
