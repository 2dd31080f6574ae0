// Plane_form: what the two pole/zero windows share. A window with one z-plane image that
// fits its scale to the values on every redraw (the unit circle always fits, values beyond
// +-100 are neither drawn nor counted) and redraws when it is resized; a double click on the
// image exports it as a bitmap. The windows differ only in the values Redraw fetches.
//
// Threads: main thread only. Redraw fetches copies through the model's getters, which never
// wait for the learning on the input thread.
#pragma once

#include "control/sys_model.h" // Complex
#include "forms/aux_window.h"

// One list of values to plot: `count` entries of `points`, crosses when is_pole.
struct Plane_list {
    const Complex* points;
    int count;
    int is_pole;
};

// Pixels per unit at which the unit circle and every listed value within +-100 fit around the
// centre of a width x height image with a quarter of margin.
double plane_fit_scale(int width, int height, const Plane_list* lists, int list_count);

class TPlaneForm : public TPlotForm {
    Q_OBJECT

  public:
    // Fits the scale to the lists, draws the axes and the lists in order, repaints.
    void Plot(const Plane_list* lists, int list_count);

  protected:
    TPlaneForm(QWidget* parent, const char* object_name, const QString& caption);
};
