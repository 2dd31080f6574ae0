// Which help page the Help command opens: the one below the start directory first, else the
// one installed with the program (`../share/vantor/help/` beside its executable), so that a
// program started from a menu or from any folder still finds its help.
//
// Threads: main (GUI) thread; it only looks at files.
#pragma once

#include <QString>

// The page under `help_path` if that file exists, else the installed page relative to
// `program_dir` if that exists, else an empty text (no help to show).
QString help_page_to_open(const QString& help_path, const QString& program_dir);
