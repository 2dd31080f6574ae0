/*
 * Each redraw fetches the three critical closed-loop poles afresh and hands them to the shared
 * plane plot, which draws them as crosses.
 */
#include "forms/pz_form.h"

#include "control/sys_model.h"

TPZForm* PZForm = nullptr;

TPZForm::TPZForm(QWidget* parent)
    : TPlaneForm(parent, "PZForm", QStringLiteral("Critical poles (closed loop)")) {
    PZForm = this;
}

TPZForm::~TPZForm() {
    if (PZForm == this) PZForm = nullptr;
}

void TPZForm::Redraw() {
    Complex poles[3];
    arx_get_crit_poles(poles);
    const Plane_list lists[] = {{poles, 3, 1}};
    Plot(lists, 1);
}
