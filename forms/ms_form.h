// Ms_form: the window "ARX model step/impulse response". It plots the shown model's response
// to a unit step or a unit pulse over a length of whole seconds, with value and time axes,
// ticks, numbers, axis names and, for the step, a dotted line at the steady-state gain; or,
// with "Closed loop", the predicted closed loops of the model under the regulator beside the
// motor's last set-point step as measured, with the overshoot and settling of each in the
// legend. The prediction is of that same step, from the set-point before it to the one after,
// through the law with its output clamp and anti-windup, so a step beyond the drive's reach is
// predicted saturating; without a measured step it is a step of TUNING_STEP from rest. Both
// are drawn as the change from the step's start. The response is simulated anew on every
// redraw, so the plot follows the model while it learns.
// A double click on the plot exports it as a bitmap.
//
// Threads: main thread only. Redraw takes a copy of the model through arx_get_model, which
// never waits for the learning on the input thread.
#pragma once

#include <array>
#include <QStringList>
#include <chrono>

#include "control/regulator.h"
#include "forms/aux_window.h"

struct Step_record; // control/step_record.h

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class TMSForm : public TPlotForm {
    Q_OBJECT

  public:
    explicit TMSForm(QWidget* parent = nullptr);

    // The closed-loop view's curves: "now", "once", "optimal" and "measured".
    static constexpr int LOOP_CURVE_COUNT = 4;
    ~TMSForm() override;

    QLabel* Label1;
    QSpinBox* UDlen; // the length L in whole seconds, 1..1000
    QLineEdit* Elen; // UDlen's text
    QRadioButton* CBstep;
    QRadioButton* CBpulse;
    // With Step: the predicted closed loop of the model through the regulator's law for a
    // 10 rev/s step from rest, with the constants now and with what each tuning command would
    // apply now. Off: the model's own response.
    QCheckBox* CBclosed;
    // The measured step the closed-loop view draws beside the prediction (not owned; none:
    // the prediction alone). Its samples count when taken at the regulator's period.
    const Step_record* Measured = nullptr;
    // The closed-loop view's legend as last drawn, a line a curve: "now: 0.9 %, 1.35 s".
    QStringList Legend;

    // The response buffer: absent (capacity 0) until a redraw needs samples; it grows to the
    // longest response asked for and is released when the window closes.
    double* Response = nullptr;
    int ResponseCapacity = 0;

    // Simulates the response over the chosen length at the regulator's period and plots it.
    // A period that is not positive and finite counts as zero samples: axes only.
    void Redraw() override;

    // The length's change and either option's click: each redraws.
    void ElenChange();
    void CBstepClick();
    // Releases the response buffer; the window hides.
    void FormClose();

    // Where each closed-loop curve lies in the response buffer; count 0 for one not drawn.
    struct Loop_curves {
        std::array<double*, LOOP_CURVE_COUNT> curve;
        std::array<int, LOOP_CURVE_COUNT> count;
        double size; // rev/s, the step the curves are of
    };

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void RedrawClosedLoop(int length, double period, const double model[6]);
    int ClosedLoopCurves(int n, double period, const double model[6], Loop_curves& out);
    // The laws of the curves that exist now; false where a command would not act.
    std::array<bool, 3> LoopLaws(std::array<Pid_law, 3>& laws);
    // The model-optimal search costs milliseconds: its law is searched again at most once a
    // second, not on every redraw.
    bool OptimalLaw(const Pid_law& now, Pid_law* out);
    std::chrono::steady_clock::time_point OptimalSearched{};
    bool OptimalFound = false;
    Pid_law Optimal{};
    // Room for n samples; false (buffer released) when memory runs out.
    bool ReserveResponse(int n);
    void ReleaseResponse();
};

// The program's window: set while one exists (the last one made), for the main window's menu,
// display refresh and settings file.
extern TMSForm* MSForm;
