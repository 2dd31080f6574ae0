#include "app/main_form.h"

void TMForm::RefreshView(int code) {
    (void)code;
}
