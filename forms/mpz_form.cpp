/*
 * Plots the model's poles and zeros as two lists, up to three of each, on every redraw.
 */
#include "forms/mpz_form.h"

#include "control/sys_model.h"

TMPZForm* MPZForm = nullptr;

TMPZForm::TMPZForm(QWidget* parent)
    : TPlaneForm(parent, "MPZForm", QStringLiteral("ARX model poles/zeros")) {
    MPZForm = this;
}

TMPZForm::~TMPZForm() {
    // An older window's end leaves a newer one's pointer alone.
    if (MPZForm == this) MPZForm = nullptr;
}

void TMPZForm::Redraw() {
    Complex poles[3];
    Complex zeros[3];
    int pole_count = 3;
    int zero_count = 3;
    arx_get_pz(poles, &pole_count, zeros, &zero_count);
    const Plane_list lists[] = {{poles, pole_count, 1}, {zeros, zero_count, 0}};
    Plot(lists, 2);
}
