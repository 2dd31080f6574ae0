// Fr_form: the window "Frequency response", the Bode view of the shown model G and of the loop
// L = C G it closes with the regulator's constants in force (control/frequency_response.h):
// magnitudes of G, L and the sensitivity |S| in dB over the frequency in Hz (log scale), the
// phases of G and L below, the gain crossover (phase margin) and the phase crossover (gain
// margin) closest to instability marked on both, the others named above, and the peak Ms of
// |S|. It follows the model on every redraw, like the other plot windows; its image has the
// PNG menu and the BMP double click.
//
// Threads: main thread only. Redraw copies the model through arx_get_model and the law
// through reg_get_law, neither of which waits for the input thread.
#pragma once

#include <QString>
#include <vector>

#include "control/frequency_response.h"
#include "forms/aux_window.h"

class QPainter;

class TFRForm : public TPlotForm {
    Q_OBJECT

  public:
    explicit TFRForm(QWidget* parent = nullptr);

    void Redraw() override;

    // What the last redraw found, and its figures as written in the plot's top lines.
    Freq_margins Margins{};
    QString Figures;

    // The figures' lines for a loop's margins, the crossover closest to instability of each
    // kind: "PM 46.6° at 0.804 Hz, GM 6.02 dB at 1.67 Hz, Ms 2.00"; "no gain crossover" or
    // "no phase crossover" where there is none; "loop unstable, ..." (without Ms) for an
    // unstable loop. When a kind has several, a second line names the others: "other
    // crossovers: PM 127.2° at 0.17 Hz, 127.6° at 0.826 Hz; GM 27.73 dB at 5 Hz".
    static QString FiguresOf(const Freq_margins& m);

  private:
    // The Bode panels below `top`, the figures' lines above it.
    void DrawBode(QPainter& painter, const std::vector<Freq_point>& points, int top) const;
};
