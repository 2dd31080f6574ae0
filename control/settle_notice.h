// Settle_notice: whether the model's settling is news to tell ("ARX model settled"). The model's
// own flag (control/sys_model.h) is judged over one window of filter periods and flickers while
// the critical point wanders near the 2 % edge; the notice has hysteresis: told once, it is told
// again only after the critical point has moved by more than SETTLE_NOTICE_SHARE from the one
// told, or the model has been reset (no longer trained), and has settled anew.
//
// A notice is owned by its caller and used by one thread (the main window's display refresh).
// Qt-free.
#pragma once

struct Arx_snapshot; // control/sys_model.h

constexpr double SETTLE_NOTICE_SHARE = 0.10;

struct Settle_notice {
    bool told = false;
    double Kkrit = 0.0, Tkrit = 0.0; // the critical point told
};

// One look at the model; true when its settling is to be told now (the notice then remembers
// the critical point told).
bool settle_notice_due(Settle_notice* notice, const Arx_snapshot& model);
