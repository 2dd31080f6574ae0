// Start/Stop as the user presses it, for the window's tests: the press, then the wait for the
// session's answer (the devices open and close off the GUI thread), with the window's events
// running meanwhile.
//
// Threads: the GUI thread.
#pragma once

#include <QTest>

#include "app/main_form.h"
#include "app/session.h"

// True once the session has answered (or refused the press at once); false if it was still
// busy after `timeout_ms`.
inline bool press_go(TMForm& form, int timeout_ms = 15000) {
    form.BtnGoClick();
    const Session* session = form.findChild<Session*>();
    return QTest::qWaitFor([session] { return !session->busy(); }, timeout_ms);
}
