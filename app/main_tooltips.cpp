// The main window's tooltips: what each control does, its unit and range, and for the PID
// terms the part of the control law it sets. One table by control name.
#include <QStringList>
#include <QWidget>

#include "app/main_form.h"

namespace {

// Holds the main window's tooltip texts in one constant table and hands them out in three ways:
// pushed onto the controls, as the list of names, and as the text for one name. The table stays
// the unchanged source even where a control's live tooltip grows. ShowLearningState asks ToolTipOf
// for the plain text of the three tuning buttons and joins the current refusal to it, so a refusal
// replaces the one before it instead of piling up. Both fields point at string literals, which
// live as long as the program, so nothing here is owned or freed.
struct Tip {
    // Must equal the widget's objectName exactly, case included, since both the child search and
    // ToolTipOf compare whole names. Renaming a control without changing its entry leaves it
    // without a tip and raises no error. Each name should stand once: with two entries SetToolTips
    // would leave the later text on the control, while ToolTipOf would return the earlier one.
    const char* control; // objectName
    // Shown as plain text, where \n breaks the line. Qt guesses the format from the content, so a
    // text that looks like it holds HTML tags would be taken as rich text and lose these breaks.
    // Per cent signs stay literal because the text is joined with + and never serves as a pattern
    // for arg().
    const char* text;
};

// The law: u = k*(beta*w - y) + I + D, clamped to 0..1 (-1..1 bidirectional);
// I grows by k*T*e/Ti + k*T*(u - v)/Tt each period, D filters k*Td*d(beta*w - y)/dt over Td/N.
const Tip TIPS[] = {
    {"CBinDevs", "Sound card input that receives the two encoder tracks (left A, right B).\n"
                 "\"Vantor motor simulator\" runs a built-in virtual motor. Read at Start."},
    {"CBoutDevs", "Sound card output that sends the PWM wave to the motor driver (left channel).\n"
                  "Choose the simulator here too to run without hardware. Read at Start."},
    {"UDper", "Input buffer period T, ms (50..10000; below 50 Start refuses).\n"
              "One control step and one display refresh per buffer. Read at Start."},
    {"UDodel", "Output delay, ms (0..10000): how far the PWM output runs ahead of the input.\n"
               "Read at Start."},
    {"CBsrate", "Sampling rate of input and output, Hz. Higher rates resolve the encoder\n"
                "edges and the PWM duty more finely. Read at Start."},
    {"BtnGo", "Start: open the devices and run the loop. Stop: close them. Key: F5.\n"
              "Every setting marked \"read at Start\" is taken again at each Start."},
    {"CBrec", "REC (toggle): while down, every control step is written to rec.csv\n"
              "in the program's start directory."},
    {"RBman", "Manual mode: the duty comes from the PWM track bar or the PWM \"Duty [%]\" entry;\n"
              "the set-point follows the measured speed."},
    {"RBauto", "Auto mode: the PID regulator holds the set-point w of the bar."},
    {"RBautoP", "Auto mode - pulser: w jumps between bar - pk-pk/2 and bar + pk-pk/2\n"
                "every half Pulse T."},
    {"RBautoS", "Auto mode - stepper: w climbs and falls in eight steps of pk-pk/4 around\n"
                "the bar, one step per Pulse T."},
    {"RBautoR", "Auto mode - random: a new random w within bar +- pk-pk/2 every Pulse T."},
    {"UDregPper", "Pulse T, ms (200..32767): period of the set-point generator."},
    {"UdregPpkpk", "pk-pk, Hz (rev/s) (0..32767): peak-to-peak swing of the set-point generator."},
    {"SBtest",
     "Set-point w, Hz (rev/s), 0..Range (-Range..Range with Bidirect).\n"
     "Keys: arrows move it by 1, Home/End to the ends. The number beside it is w in force."},
    {"STw", "The set-point w the regulator holds now, Hz (rev/s)."},
    {"Udmanw", "Set-point w, Hz (rev/s) (0..100), applied when ENTER is pressed;\n"
               "the bar moves as far as its range allows."},
    {"EregSk", "k, proportional gain, duty per rev/s (0.0001..1000); ENTER applies the group.\n"
               "Term k*(beta*w - y); it also scales the integral and derivative terms."},
    {"EregSti", "Ti, integral time, s (0.0001..1000); ENTER applies the group.\n"
                "Integral term: I += k*T*e/Ti per period (e = w - y). Smaller is stronger."},
    {"EregStd", "Td, derivative time, s (0.0001..1000); ENTER applies the group.\n"
                "Derivative term k*Td*d(beta*w - y)/dt, filtered over Td/N."},
    {"EregSbeta", "beta, set-point weight, pure number (0..1); ENTER applies the group.\n"
                  "Weights w in the proportional and derivative terms: beta*w - y."},
    {"EregStt", "Tt, anti-windup tracking time, s (0.001..1000); ENTER applies the group.\n"
                "While the output is clamped, I += k*T*(u - v)/Tt pulls the integral back."},
    {"EregSn", "N, derivative filter divisor, pure number (0.1..50); ENTER applies the group.\n"
               "The derivative term is low-pass filtered with time constant Td/N."},
    {"UDppr", "Encoder pulses per revolution (1..1024); the speed is edges / pulses."},
    {"CBscale", "Horizontal scale of the encoder wave: 100 % shows one sample per pixel."},
    {"ScaleLevel", "Input level of the encoder tracks, 8-bit (0..255); 128 is the mid level."},
    {"ScaleTime", "Time from the trigger (the rising edge at the centre), ms; it follows Scale\n"
                  "and the sampling rate of the wave shown."},
    {"ScaleSpd", "Speed, rev/s (Hz): the chart's range, set by Range and Bidirect."},
    {"ScaleRpm", "Speed, rpm: 60 times the rev/s on the left."},
    {"ScaleDuty", "Duty of the PWM output, % (0..100)."},
    {"ScaleSpdTime", "Time before now, s: one control period a refresh, spread over\n"
                     "as many points as the update rate gives (2x: half the time shown)."},
    {"ScaleDutyTime", "Time before now, s: one control period a refresh, spread over\n"
                      "as many points as the update rate gives (2x: half the time shown)."},
    {"UDspdMax", "Range, Hz (rev/s) (1..10000): top of the speed chart and of the set-point bar."},
    {"CBspdSym", "Bidirect: the speed and the duty may be negative (-Range..Range).\n"
                 "Needs a bipolar driver (with the simulator: Simulator... > bipolar bridge)."},
    {"CBspdRate", "Chart points per refresh (1x..4x); the two charts scroll alike."},
    {"Eduty", "Duty the PWM output has now, % (read-only)."},
    {"UDnpwm", "Manual duty, % (0..100), applied with ENTER in Manual mode."},
    {"UDfreq", "PWM frequency, Hz (10..10000); takes effect at once."},
    {"Exlim", "Red while the regulator's output is clamped (0 or 100 % duty)."},
    {"CBinv", "Invert the PWM wave (for drivers that switch on the low level)."},
    {"CBdutyRate", "Chart points per refresh (1x..4x); the two charts scroll alike."},
    {"TBpwm", "Manual duty: top is 100 %, bottom 0 %. Active in Manual mode;\n"
              "in the other modes it follows the regulator's duty."},
    {"CBarxEnab", "Model on: the Neuro-ARX model learns from duty and speed each step."},
    {"BtnArxRst", "Reset the model's coefficients to their initial values."},
    {"BtnArxClipTf", "Copy the model as numerator and denominator vectors,\n"
                     "num = [b1 b2 b3], den = [1 a1 a2 a3]."},
    {"BtnArxTrace", "Show prediction (toggle): while down the speed chart shows\n"
                    "the model's prediction ym (light blue)."},
    {"BtnArxClip", "Copy the model as a rational expression in z^-1,\n"
                   "(b1*z^-1 + b2*z^-2 + b3*z^-3) / (1 + a1*z^-1 + a2*z^-2 + a3*z^-3)."},
    {"UDarxSn", "Patterns (10..1024): how many past steps the model learns from; ENTER applies."},
    {"UDarxLrnC", "Max cycles (1..1024): learning iterations per step at most; ENTER applies."},
    {"EarxLrnE", "Max error (0.001..1000): learning stops below this error; ENTER applies."},
    {"UDarxFp", "Filter periods (1..1024): the shown model follows the learnt one\n"
                "smoothed over this many periods."},
    {"EznCk", "Gain coefficient (0.001..10): K = Kkrit * this. ENTER applies."},
    {"EznCti", "Integral coefficient (0.001..10): Ti = Tkrit * this. ENTER applies."},
    {"EznCtd", "Derivative coefficient (0.001..10): Td = Tkrit * this. ENTER applies."},
    {"BtnAutoTune", "Apply K, Ti, Td of the rows on the right to the regulator once."},
    {"BtnAdaptive", "Adaptive-tune (toggle): while down the regulator takes K, Ti, Td\n"
                    "from the model at every step (with the rule Optimal: the model-optimal\n"
                    "constants, searched about once a second)."},
    {"CBznRule", "Tuning rule: fills the three coefficients (K, Ti, Td factors) and applies them.\n"
                 "Designed 0.3/1.0/0.125: gentle. Ziegler-Nichols 0.6/0.5/0.125 and Pessen\n"
                 "0.7/0.4/0.15: fast, large overshoot. Some overshoot 0.33/0.5/0.33: quick with\n"
                 "little overshoot. No overshoot 0.2/0.5/0.33. Tyreus-Luyben 0.45/2.2/0.159:\n"
                 "robust, slow integral. Typing a coefficient shows Custom.\n"
                 "Optimal: Auto-tune (once) and Adaptive-tune use the model-optimal k, Ti, Td\n"
                 "and Tt, as Auto-tune (optimal) does: the one to use."},
    {"BtnOptTune",
     "Search k, Ti, Td and Tt that bring the model's loop to a 10 rev/s step fastest\n"
     "(least IAE) with at most 10 % overshoot and max sensitivity 1.6, and apply\n"
     "them once. The message panel shows the predicted overshoot and settling."},
};

} // namespace

// Needs the controls to exist as descendants of the form with their object names set, because it
// looks each one up at the moment of the call; a control added later gets no tip until the next
// call. It also puts the plain text back on the tuning buttons. Their refusal then returns with
// the next data refresh, when ShowLearningState finds the tooltip different from the one it wants.
void TMForm::SetToolTips() {
    // findChild searches nested children too, so a control inside a group or panel is found from
    // the form. It gives null when no widget has the name, and that entry is then passed over
    // while the rest are still applied.
    for (const Tip& tip : TIPS)
        if (auto* control = findChild<QWidget*>(tip.control)) control->setToolTip(tip.text);
}

// Gives the names as the table holds them, in table order, without asking whether a widget of that
// name exists. A name that SetToolTips passes over is therefore still in the list, which lets a
// caller compare the table with the real controls.
QStringList TMForm::ToolTipNames() {
    QStringList names;
    for (const Tip& tip : TIPS)
        names << tip.control;
    return names;
}

// Reads the table and not the widget, so the answer is the same before and after SetToolTips and
// whatever has been added to the live tooltip. For BtnAutoTune it returns only the "Apply K, Ti,
// Td ..." sentence, even while the button's tooltip also ends in "Now it would refuse: ...".
QString TMForm::ToolTipOf(const QString& control) {
    // The first match ends the scan. ShowLearningState does three such scans at each data refresh,
    // which a short table bears easily.
    for (const Tip& tip : TIPS)
        if (control == tip.control) return tip.text;
    // An unknown or empty name gives a null string, not an error. Joined with a refusal, it would
    // leave a tooltip that starts with the refusal's two line breaks, so a tuning button needs its
    // entry in the table.
    return QString();
}
