// Sim_form: the "Simulator" panel, which lets a class push the built-in motor: a load torque
// stepped on and off and set on a slider (percent of the motor's stall torque, applied at
// once), the encoder's noise and amplitude, the bridge (unipolar or bipolar, so "Bidirect"
// can be tried), and the motor's inertia and Coulomb friction (applied at the next Start),
// with a button that restores the simulator's defaults. Its controls work only while the
// simulator is the device in use; the main window says when.
//
// Threads: main thread only (the thread that opens and closes the devices); the load reaches
// the running plant through the simulator device's atomic load setter.
#pragma once

#include <QWidget>

#include "sim/motor_sim.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QFormLayout;
class QHBoxLayout;
class QSlider;
class QSpinBox;
class QToolButton;

class TSimForm : public QWidget {
    Q_OBJECT

  public:
    explicit TSimForm(QWidget* parent = nullptr);

    QSlider* TBload;     // load level, % of stall torque, 0..100
    QSpinBox* UDload;    // the same level as a number
    QToolButton* BtnLoad; // down: the load acts on the motor
    QDoubleSpinBox* UDnoise;  // encoder noise, 8-bit steps (standard deviation)
    QSpinBox* UDamplitude;    // encoder amplitude around 128, 8-bit steps
    QDoubleSpinBox* UDhum;    // mains hum on the line input, 8-bit steps
    QSpinBox* UDhumHz;        // its frequency
    QCheckBox* CBbipolar;     // bridge -V/+V instead of 0/+V
    QSpinBox* UDinertia;      // rotor and flywheel, g cm^2
    QDoubleSpinBox* UDcoulomb; // Coulomb friction while turning, mN m
    QPushButton* BtnDefaults;
    QLabel* STstate;          // what the panel acts on now

    // Enables the controls when the simulator is the input and the output device.
    void SetInUse(bool in_use);
    // The load torque in N m that the panel asks for now (0 while the step is off).
    double LoadTorque() const;
    void ApplyLoad();  // to the plant, at once
    void ApplyMotor(); // to the simulator's parameters, used from the next Start on
    void Defaults();   // the simulator's defaults, applied

  private:
    QHBoxLayout* CreateLoadRow();
    void CreateSignalRows(QFormLayout* form);
    void CreateMotorRows(QFormLayout* form);
    void ConnectControls();
    void ShowValues(const Motor_params& p, double load_percent);
};
