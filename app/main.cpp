// Vantor: the application entry. Creates the main window and runs the event loop; an
// exception that escapes is shown in a message box and the program ends normally.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/main_form.h"
#include "forms/ab_form.h"

namespace {

const char* const TITLE = "Vantor PSD regulator";

void show_exception(const QString& text) {
    QMessageBox::critical(nullptr, TITLE, text);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(TITLE);
    // The desktop entry's name lets a Wayland shell match the window to its entry and icon.
    QGuiApplication::setDesktopFileName("org.example.vantor");
    QApplication::setWindowIcon(QIcon(":/app/org.example.vantor.png"));
    try {
        TMForm form;
        // The About box lives, hidden until the menu shows it, as long as the main window;
        // the main window makes and owns its plot windows itself.
        new TAForm(&form);
        form.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        show_exception(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        show_exception(QString());
    }
    return 0;
}
