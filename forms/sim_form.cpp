/*
 * Builds the panel of controls for the simulated motor and turns their readings into the simulator
 * device's load and parameters. A change of load goes to the device at once as a torque in N m,
 * while a change of a signal, bridge or motor control rewrites the parameter set that the next
 * Start uses. Values travel the other way, from a parameter set into the controls, with signals
 * blocked, so filling the panel writes nothing back. The rows must be created before values are
 * shown or signals connected, since both steps use the controls' pointers.
 */
#include "forms/sim_form.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "audio/sim_device.h"
#include "forms/aux_window.h"

namespace {

// 1 kg is 1000 g and 1 m^2 is 10000 cm^2, so the panel's 625 g cm^2 is 6.25e-5 kg m^2.
constexpr double G_CM2_PER_KG_M2 = 1e7;
constexpr double MNM_PER_NM = 1e3;

// The breakaway torque keeps its designed ratio to the Coulomb friction.
double stiction_ratio() {
    // Taken from the defaults, not from the device's current parameters, so repeated edits of the
    // friction cannot make the ratio drift.
    Motor_params d;
    motor_sim_defaults(&d);
    return d.stiction / d.coulomb;
}

QLabel* caption(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// Serves both spin box types: the bounds and step are passed as double and convert to int for a
// QSpinBox, so whole numbers are needed there.
template <class Spin>
Spin* spin(QWidget* parent, const char* name, double low, double high, double step,
           const QString& tip) {
    auto* box = new Spin(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setToolTip(tip);
    return box;
}

QDoubleSpinBox* tenths(QWidget* parent, const char* name, double high, double step,
                       const QString& tip) {
    auto* box = spin<QDoubleSpinBox>(parent, name, 0.0, high, step, tip);
    box->setDecimals(1);
    return box;
}

} // namespace

TSimForm::TSimForm(QWidget* parent) : QWidget(parent) {
    setObjectName("SimForm");
    setWindowTitle("Vantor motor simulator");
    setWindowFlags(aux_window_flags(false));
    setFont(window_font());

    auto* layout = new QVBoxLayout(this);
    STstate = new QLabel(this);
    STstate->setObjectName("STstate");
    STstate->setWordWrap(true);
    layout->addWidget(STstate);
    layout->addLayout(CreateLoadRow());
    auto* form = new QFormLayout;
    CreateSignalRows(form);
    CreateMotorRows(form);
    layout->addLayout(form);
    BtnDefaults = new QPushButton("Defaults", this);
    BtnDefaults->setObjectName("BtnDefaults");
    BtnDefaults->setToolTip("The simulator's designed motor and encoder, no load.");
    layout->addWidget(BtnDefaults);

    Motor_params p;
    sim_device_params(&p); // what the next Start will use
    // The load starts at 0 % to agree with the button, which starts up.
    ShowValues(p, 0.0);
    ConnectControls();
    SetInUse(false);
    adjustSize();
}

QHBoxLayout* TSimForm::CreateLoadRow() {
    auto* row = new QHBoxLayout;
    BtnLoad = new QToolButton(this);
    BtnLoad->setObjectName("BtnLoad");
    BtnLoad->setText("Load step");
    BtnLoad->setCheckable(true);
    BtnLoad->setToolTip("Down: the load torque acts on the motor at once (a disturbance);\n"
                        "up: no load. Watch the regulator recover.");
    TBload = new QSlider(Qt::Horizontal, this);
    TBload->setObjectName("TBload");
    TBload->setRange(0, 100);
    TBload->setToolTip("Load torque, % of the motor's stall torque (0..100), applied at once\n"
                       "while \"Load step\" is down. The load pulls backwards, like a weight.");
    // The tip is copied from the slider, so the slider has to be made first.
    UDload = spin<QSpinBox>(this, "UDload", 0, 100, 1, TBload->toolTip());
    UDload->setSuffix(" %");
    row->addWidget(BtnLoad);
    row->addWidget(TBload, 1);
    row->addWidget(UDload);
    return row;
}

// The encoder's signal as the line input delivers it.
void TSimForm::CreateSignalRows(QFormLayout* form) {
    UDnoise = tenths(this, "UDnoise", 20.0, 0.5,
                     "White noise on the encoder tracks, 8-bit steps (0..20, default 1).\n"
                     "Applied at the next Start.");
    form->addRow(caption("Encoder noise [LSB]:", this), UDnoise);
    UDamplitude = spin<QSpinBox>(
        this, "UDamplitude", 1, 127, 1,
        "Encoder track amplitude around the mid level 128, 8-bit steps\n"
        "(1..127, default 100). Below about 6 the signal is too weak to read:\n"
        "try it and watch the message panel. Applied at the next Start.");
    form->addRow(caption("Encoder amplitude [LSB]:", this), UDamplitude);
    UDhum = tenths(this, "UDhum", 40.0, 1.0,
                   "Mains hum picked up on the line input, amplitude in 8-bit steps\n"
                   "(0..40, default 0), on both tracks. Applied at the next Start.");
    form->addRow(caption("Mains hum [LSB]:", this), UDhum);
    UDhumHz = spin<QSpinBox>(this, "UDhumHz", 1, 1000, 1,
                             "The hum's frequency: 50 Hz or 60 Hz where you live (default 50).\n"
                             "Applied at the next Start.");
    UDhumHz->setSuffix(" Hz");
    form->addRow(caption("Hum frequency:", this), UDhumHz);
}

// The motor and its bridge.
void TSimForm::CreateMotorRows(QFormLayout* form) {
    CBbipolar = new QCheckBox("Bipolar bridge (-V/+V)", this);
    CBbipolar->setObjectName("CBbipolar");
    CBbipolar->setToolTip("Unchecked: the bridge switches 0/+V, so the motor turns one way only.\n"
                          "Checked: -V/+V, 50 % duty stands still; use with \"Bidirect\".\n"
                          "Applied at the next Start.");
    form->addRow(CBbipolar);
    UDinertia = spin<QSpinBox>(this, "UDinertia", 50, 20000, 25,
                               "Rotor and flywheel inertia, g cm^2 (50..20000, default 625).\n"
                               "More inertia: a slower motor (time constant near 0.2 s at 625).\n"
                               "Applied at the next Start.");
    form->addRow(caption("Inertia [g cm^2]:", this), UDinertia);
    UDcoulomb = tenths(this, "UDcoulomb", 50.0, 0.5,
                       "Coulomb friction while turning, mN m (0..50, default 5.2, about 5 % of\n"
                       "the stall torque); breakaway at rest is 1.25 times as much.\n"
                       "Applied at the next Start.");
    form->addRow(caption("Friction [mN m]:", this), UDcoulomb);
}

void TSimForm::ConnectControls() {
    // Slider and number mirror each other without looping, because setValue emits nothing when the
    // value is unchanged: dragging to 30 sets the box to 30, whose signal sets the slider to the
    // 30 it already has. Only the box is connected to ApplyLoad, so one move applies the load
    // once.
    connect(TBload, &QSlider::valueChanged, UDload, &QSpinBox::setValue);
    connect(UDload, &QSpinBox::valueChanged, TBload, &QSlider::setValue);
    connect(UDload, &QSpinBox::valueChanged, this, &TSimForm::ApplyLoad);
    connect(BtnLoad, &QToolButton::toggled, this, &TSimForm::ApplyLoad);
    for (QDoubleSpinBox* box : {UDnoise, UDhum, UDcoulomb})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TSimForm::ApplyMotor);
    for (QSpinBox* box : {UDamplitude, UDhumHz, UDinertia})
        connect(box, &QSpinBox::valueChanged, this, &TSimForm::ApplyMotor);
    connect(CBbipolar, &QCheckBox::toggled, this, &TSimForm::ApplyMotor);
    connect(BtnDefaults, &QPushButton::clicked, this, &TSimForm::Defaults);
}

// Only enables or disables; the values and the load last applied stay as they are. The state label
// is left out of the list so that its hint stays readable while the panel is disabled.
void TSimForm::SetInUse(bool in_use) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             BtnLoad, TBload, UDload, UDnoise, UDamplitude, UDhum, UDhumHz, CBbipolar, UDinertia, UDcoulomb,
             BtnDefaults})
        control->setEnabled(in_use);
    STstate->setText(in_use ? QStringLiteral("The load acts at once; the rest from the next Start.")
                            : QStringLiteral("Choose \"Vantor motor simulator\" as the input and "
                                             "the output device to use this panel."));
}

double TSimForm::LoadTorque() const {
    if (!BtnLoad->isChecked()) return 0.0;
    // The percentage refers to the stall torque of the parameters the device holds now, so the
    // same slider position can mean another torque after they change. At 50 % the result is half
    // the stall torque.
    Motor_params p;
    sim_device_params(&p);
    return UDload->value() * 0.01 * motor_sim_stall_torque(p);
}

void TSimForm::ApplyLoad() {
    sim_device_set_load(LoadTorque());
}

void TSimForm::ApplyMotor() {
    Motor_params p;
    // Starts from the device's current set, so a field without a control on this panel keeps its
    // value. All the controls are then written, whichever of them changed.
    sim_device_params(&p);
    p.noise_lsb = UDnoise->value();
    p.amplitude = UDamplitude->value();
    p.hum_lsb = UDhum->value();
    p.hum_hz = UDhumHz->value();
    p.bipolar = CBbipolar->isChecked() ? 1 : 0;
    p.inertia = UDinertia->value() / G_CM2_PER_KG_M2;
    p.coulomb = UDcoulomb->value() / MNM_PER_NM;
    // Breakaway has no control of its own and must follow the friction: with the ratio at 1.25,
    // 5.2 mN m gives 0.0052 N m of Coulomb friction and 0.0065 N m of breakaway.
    p.stiction = p.coulomb * stiction_ratio();
    sim_device_set_params(&p);
}

void TSimForm::Defaults() {
    Motor_params p;
    motor_sim_defaults(&p);
    // Blocked signals mean that this changes the display only; the parameters and the load are
    // sent to the device below.
    ShowValues(p, 0.0);
    // Not blocked: if the button was down, its toggled signal already runs ApplyLoad, and the
    // torque drops to 0.
    BtnLoad->setChecked(false);
    sim_device_set_params(&p);
    // Covers the case where the button was already up and so emitted nothing.
    ApplyLoad();
}

void TSimForm::ShowValues(const Motor_params& p, double load_percent) {
    // Without the blockers the first setValue would run ApplyMotor, which reads all the controls
    // and would store a mixture of new and old values. The blockers lift when the function
    // returns.
    const QSignalBlocker b1(UDload), b2(TBload), b3(UDnoise), b4(UDamplitude), b5(CBbipolar),
        b8(UDhum), b9(UDhumHz),
        b6(UDinertia), b7(UDcoulomb);
    // Slider and box are both set here because their mirroring relies on the blocked signals.
    UDload->setValue(static_cast<int>(load_percent));
    TBload->setValue(static_cast<int>(load_percent));
    UDnoise->setValue(p.noise_lsb);
    UDamplitude->setValue(static_cast<int>(p.amplitude));
    UDhum->setValue(p.hum_lsb);
    UDhumHz->setValue(static_cast<int>(p.hum_hz));
    CBbipolar->setChecked(p.bipolar != 0);
    // The cast truncates, so 0.5 is added to round to nearest: a product of 624.9999 from the
    // binary fraction still shows 625. A value outside the box's range is shown as the nearest
    // bound, and the next motor edit would store that bound.
    UDinertia->setValue(static_cast<int>(p.inertia * G_CM2_PER_KG_M2 + 0.5));
    UDcoulomb->setValue(p.coulomb * MNM_PER_NM);
}
