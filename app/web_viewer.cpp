/*
 * Tries the cheap evidence first, two lookups of executables and an environment variable, and
 * starts a child process only when these settle nothing.
 */
#include "app/web_viewer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

namespace {

// The desktop's default program for HTML pages; true when xdg-mime cannot say.
bool html_default_or_unknown() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {"query", "default", "text/html"});
    if (!query.waitForFinished(2000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0) {
        // Also reached when xdg-mime failed by itself; the second wait collects a process that was
        // still running after two seconds.
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    // Exit code 0 with blank output is the only result that gives false.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool web_viewer_available() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return true;
    if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
    if (!QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty()) return true;
    return html_default_or_unknown();
}

#else

bool web_viewer_available() {
    return true;
}

#endif
