#pragma once
// The one write path for users' files: backups that keep times and permission bits,
// exclusive creation, and an atomic replace through a temporary file beside the target.

#include "gamefiles/platform.h"

#include <QByteArray>
#include <QString>
#include <string>

// The local time now as "%Y%m%d_%H%M%S_%f" (microseconds), for backup names.
QString backup_stamp();

// Creates the folder with its missing parents; an existing folder is fine. Raises OsError.
void make_folders(const QString& path);

// Copies src over dst (replacing it), keeping the modification and access times and the
// permission bits. Raises OsError.
void copy_with_times(const QString& src, const QString& dst);

// Copies src to dst, which must not exist yet (exclusive), keeping times and permission bits.
// Raises OsError; an existing dst is left untouched.
void copy_to_new_file(const QString& src, const QString& dst);

// Writes bytes into a new file that must not exist yet (exclusive creation). Raises OsError.
void create_new_file(const QString& path, const QByteArray& bytes);

// Writes bytes into a new file that must not exist yet, through a temporary file beside it
// (tmp_name, or a fresh unique name) put in place by one rename that never replaces a file.
// Raises OsError; on any failure no file of the new name and no temporary file is left.
void create_new_file_atomically(const QString& path, const QByteArray& bytes, const QString& tmp_name);

// Removes a file (a link itself, not what it leads to). Raises NotFoundError or OsError.
void remove_file(const QString& path);

// Replaces the target's content with bytes in one atomic rename. The temporary file is
// tmp_name in the target's folder, or a fresh unique name beside it when a file of that
// name already exists; it keeps the target's permission bits and is removed on any failure.
// Raises OsError naming the target; on failure the target is unchanged.
void replace_file_atomically(const QString& target, const QByteArray& bytes, const QString& tmp_name);

// The unique form of a temporary name, used when a file of the plain name exists: the name, "-" and
// eight lower-case hexadecimal digits.
QString unique_temporary_name(const QString& tmp_name);

// A path as the platform layer takes it.
std::string os_path(const QString& path);

// The text shown for a failure of the system on a path: the system's text, ": " and the path
// ("Permission denied: C:\Users\...\config").
QString os_error_text(const platform::Failure& failure, const QString& path);

// Raises a failure of the system as NotFoundError or OsError naming the path.
[[noreturn]] void raise_failure(const platform::Failure& failure, const QString& path);
