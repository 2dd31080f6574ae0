/*
 * Creates numbered run folders and writes files through a temporary neighbour. Paths arrive as
 * QString and pass through UTF-8 text to fs::path, and back again for messages. The folder routine
 * hands its error code and path to one helper that words the cause; the helper looks along the
 * path for a file standing where a folder is needed before it reads the code itself.
 */
#include "tools/lab_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/utf8_path.h"

namespace fs = std::filesystem;

namespace {

QString text_of(const fs::path& path) {
    return QString::fromStdString(utf8_text(path));
}

// The nearest part of `path` that exists but is not a folder, if any.
bool file_in_the_way(const fs::path& path, fs::path* found) {
    // Goes from the full path up towards the root: for a/b/c with b a plain file, c cannot be
    // looked up and the next step finds b. A lookup that fails gives a status for which exists()
    // is false, so the walk goes on.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        const fs::file_status status = fs::status(p, ec);
        if (fs::exists(status) && !fs::is_directory(status)) {
            *found = p;
            return true;
        }
        // The root is its own parent, so an absolute path would loop forever without this; a
        // relative path ends at the empty path instead.
        if (p == p.parent_path()) break;
    }
    return false;
}

QString cause(const std::error_code& ec, const fs::path& path) {
    fs::path in_the_way;
    if (file_in_the_way(path, &in_the_way))
        return text_of(in_the_way) + " is a file, not a folder";
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return "no permission to write there";
    if (ec == std::errc::read_only_file_system) return "the file system is read-only";
    if (ec == std::errc::filename_too_long) return "the name is too long";
    if (ec == std::errc::no_space_on_device) return "the disk is full";
    if (ec == std::errc::file_too_large) return "the file is larger than this user may write";
    if (ec == std::errc::is_a_directory) return "a folder of that name is in the way";
    return QString::fromLocal8Bit(ec.message().c_str());
}

} // namespace

bool lab_make_folder(const QString& parent, const QString& stem, QString* made, QString* error) {
    const fs::path base = utf8_path(parent.toStdString());
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec || !fs::is_directory(base)) {
        *error = parent + ": no folder can be made there: " + cause(ec, base);
        return false;
    }
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem : stem + "-" + QString::number(n);
        const fs::path candidate = base / utf8_path(name.toStdString());
        // True only for the call that made the folder, so two runs starting together cannot share
        // one. With "run" and "run-2" taken, n = 3 gives "run-3".
        if (fs::create_directory(candidate, ec)) {
            *made = text_of(candidate.lexically_normal());
            return true;
        }
        // A name already taken only moves the loop on to the next number; another error ends it at
        // once.
        if (ec && ec != std::errc::file_exists) {
            *error = text_of(candidate) + ": no folder can be made there: " + cause(ec, candidate);
            return false;
        }
    }
    *error = parent + ": 999 runs of the same name and second are there already";
    return false;
}

// The bytes go to "NAME.part" beside the file and are renamed onto it only when all of them
// were written and the file closed without an error.
bool lab_save_whole(const QString& path, const QByteArray& bytes, QString* error) {
    const fs::path target = utf8_path(path.toStdString());
    fs::path part = target;
    // Appended to the whole name, so "a.csv" gives "a.csv.part" in the same folder and the rename
    // stays within one directory.
    part += ".part";
    std::error_code ec;
    errno = 0;
    std::FILE* file = path_fopen(part, "wb");
    if (file != nullptr) {
        const bool written =
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file) ==
                static_cast<size_t>(bytes.size()) &&
            std::fflush(file) == 0;
        if (!written) ec.assign(errno, std::generic_category());
        // fclose stands first in the condition so that the file is closed after a failed write
        // too; an error code set earlier is kept.
        if (std::fclose(file) != 0 && !ec) ec.assign(errno, std::generic_category());
        if (!ec) fs::rename(part, target, ec);
        if (ec) fs::remove(part);
    } else {
        ec.assign(errno, std::generic_category());
    }
    if (!ec) return true;
    *error = path + ": cannot be written: " + cause(ec, target);
    return false;
}
