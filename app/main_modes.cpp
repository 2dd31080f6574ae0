// Operating modes and set-point sources: the mode radio buttons, the set-point scroll bar and
// entry, the set-point generator (pulser, stepper, random) and the manual duty.
#include <QChar>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <cstdint>

#include "app/main_form.h"
#include "app/number_format.h"
#include "control/regulator.h"

int GenPhase = 0;

namespace {

constexpr int RANDOM_MAX = 32767;

// Linear congruential generator; the upper bits give 0..32767 with equal weight.
uint32_t random_state = 1;

} // namespace

int gen_random() {
    random_state = random_state * 1103515245u + 12345u;
    return int((random_state >> 16) & RANDOM_MAX);
}

void gen_random_restart() {
    random_state = 1;
}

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
    GenMode = mode;
    TimerPulser->start();
    EregPperChange();
    SBtestChange();
}

void TMForm::RBautoPClick() {
    StartGenerator(0);
}

// The stepper restarts its staircase each time it is chosen.
void TMForm::RBautoSClick() {
    GenStep = 0;
    StartGenerator(1);
}

void TMForm::RBautoRClick() {
    StartGenerator(2);
}

// The pulser ticks twice per period (low half, high half); the other generators once.
void TMForm::EregPperChange() {
    const int period = UDregPper->value();
    TimerPulser->setInterval(GenMode == 0 ? period / 2 : period);
}

// One set-point of the generator, in whole Hz, integer arithmetic truncating toward zero.
void TMForm::TimerPulserTimer() {
    const int base = SBtest->value();
    const int half = UdregPpkpk->value() / 2;
    int x = base;
    if (GenMode == 0) {
        x = GenPhase == 1 ? base + half : base - half;
    } else if (GenMode == 2) {
        x = base - half + (gen_random() * 2 * half) / RANDOM_MAX;
    } else {
        // Stepper: a triangle of 8 ticks, offsets 0, h/2, h, 3h/2, 2h, 3h/2, h, h/2.
        const int s = GenStep;
        const int d = s <= 4 ? (2 * half * s) / 4 : (2 * half * (8 - s)) / 4;
        x = base - half + d;
        GenStep = s + 1 == 8 ? 0 : s + 1;
    }
    const int range = UDspdMax->value();
    if (x > range)
        x = range;
    else if (x < 0)
        x = 0;
    SetDesired(x);
    GenPhase = 1 - GenPhase;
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
