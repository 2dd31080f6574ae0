// Pz_form: the window "Critical poles (closed loop)", the three poles of the modelled loop
// at the critical gain on the z-plane, live while the loop runs.
//
// Threads: main thread only.
#pragma once

#include "forms/plane_form.h"

class TPZForm : public TPlaneForm {
    Q_OBJECT

  public:
    explicit TPZForm(QWidget* parent = nullptr);
    ~TPZForm() override;

    void Redraw() override;
};

// The program's window: set while one exists (the last one made), for the main window's menu
// and display refresh.
extern TPZForm* PZForm;
