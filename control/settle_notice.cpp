/*
 * Re-arms a told notice first and judges settling second, so one call can do both when the model
 * has moved and is settled again.
 */
#include "control/settle_notice.h"

#include "control/sys_model.h"

#include <cmath>

namespace {

bool moved(double told, double now) {
    // Negated so that a NaN counts as moved.
    return !(std::fabs(now - told) <= SETTLE_NOTICE_SHARE * std::fabs(told));
}

} // namespace

bool settle_notice_due(Settle_notice* notice, const Arx_snapshot& model) {
    if (notice == nullptr) return false;
    if (notice->told &&
        (!model.trained || moved(notice->Kkrit, model.Kkrit) || moved(notice->Tkrit, model.Tkrit)))
        notice->told = false;
    if (notice->told || !model.settled) return false;
    *notice = {true, model.Kkrit, model.Tkrit};
    return true;
}
