// Where a run's files go: the run's own new folder (its parents made when missing) and files
// written whole or not at all (a temporary file renamed into place). Every refusal says why:
// no permission, a read-only file system, a file in the way, a name too long, a full disk.
//
// Threads: any; nothing is shared.
#pragma once

#include <QByteArray>
#include <QString>

// Makes a new folder "STEM" (or "STEM-2", "STEM-3", ... when taken) under `parent`, making
// `parent` first when missing. False with `error` naming the path and the cause.
bool lab_make_folder(const QString& parent, const QString& stem, QString* made, QString* error);
// Writes `bytes` to `path` whole: on any failure the old file (or none) stays and `error`
// names the file and the cause.
bool lab_save_whole(const QString& path, const QByteArray& bytes, QString* error);
