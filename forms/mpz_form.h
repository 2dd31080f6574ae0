// Mpz_form: the window "ARX model poles/zeros", the poles (crosses) and zeros (circles) of
// the learnt model on the z-plane, live while the loop runs.
//
// Threads: main thread only.
#pragma once

#include "forms/plane_form.h"

class TMPZForm : public TPlaneForm {
    Q_OBJECT

  public:
    explicit TMPZForm(QWidget* parent = nullptr);
    ~TMPZForm() override;

    void Redraw() override;
};

// The program's window: set while one exists (the last one made), for the main window's menu
// and display refresh.
extern TMPZForm* MPZForm;
