#include "app/main_form.h"

void TMForm::LoadConfig(IniFile* ini) {
    (void)ini;
}

void TMForm::SaveConfig(IniFile* ini) {
    (void)ini;
}

int TMForm::LoadSpinValue(IniFile* ini, const QString& section, const QString& key, int def,
                          QSpinBox* spin) {
    (void)ini, (void)section, (void)key, (void)spin;
    return def;
}

QString TMForm::LoadNumberText(IniFile* ini, const QString& section, const QString& key, double def,
                               QLineEdit* edit) {
    (void)ini, (void)section, (void)key, (void)def, (void)edit;
    return {};
}
