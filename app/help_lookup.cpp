/*
 * Tests two candidate paths in order with isFile, so a folder of that name does not count.
 */
#include "app/help_lookup.h"

#include <QDir>
#include <QFileInfo>

QString help_page_to_open(const QString& help_path, const QString& program_dir) {
    if (!help_path.isEmpty() && QFileInfo(help_path).isFile()) return help_path;
    if (program_dir.isEmpty()) return QString();
    // cleanPath folds the `..` textually: `/usr/bin` leads to `/usr/share/vantor/help/`.
    const QString installed =
        QDir::cleanPath(program_dir + "/../share/vantor/help/Vantor_regulator_eng.html");
    return QFileInfo(installed).isFile() ? installed : QString();
}
