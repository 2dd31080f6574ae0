// What the model group shows while the model learns: until tuning would act (the tuning's own
// rule, arx_tune_state_of), the critical point and the constants tuned from it are greyed, the
// ARX panel counts the patterns learnt, and the tuning buttons' tooltips say why they would
// refuse.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/main_form.h"
#include "control/arx_tuning.h"
#include "control/sys_model.h"

namespace {

void set_tip(QWidget* control, const QString& text) {
    if (control->toolTip() != text) control->setToolTip(text);
}

} // namespace

QString TMForm::LearningRefusal(const Arx_snapshot& model) {
    const int state = arx_tune_state_of(model);
    if (state != ARX_TUNE_UNTRAINED || model.needed == 0)
        return TuneRefusal(QString(), state).trimmed();
    return QStringLiteral("the model has not learnt yet (%1/%2 patterns): let the motor run")
        .arg(model.learnt)
        .arg(model.needed);
}

void TMForm::ShowLearningState() {
    Arx_snapshot model{};
    arx_get_snapshot(&model);
    const bool ready = arx_tune_state_of(model) == ARX_TUNE_READY;
    for (QLineEdit* figure : {EarxKk, EarxTk, EarxK, EarxTi, EarxTd})
        figure->setEnabled(ready);
    const bool learning = model.needed > 0 && !model.trained;
    ShowStatus(2, learning ? QStringLiteral("learning %1/%2").arg(model.learnt).arg(model.needed)
                           : QStringLiteral("ARX MODEL:"));
    const QString refusal =
        ready ? QString() : QStringLiteral("\n\nNow it would refuse: ") + LearningRefusal(model) + ".";
    for (QWidget* button : {static_cast<QWidget*>(BtnAutoTune), static_cast<QWidget*>(BtnOptTune),
                            static_cast<QWidget*>(BtnAdaptive)})
        set_tip(button, ToolTipOf(button->objectName()) + refusal);
}
