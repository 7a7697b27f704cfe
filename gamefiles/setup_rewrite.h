#pragma once
// The in-place rewrite of a setup file: only the lines of the changed keys are replaced, every
// other line keeps its bytes and its line break, and keys the file lacks are added at its end.

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Setup key to the value text to save, in the order in which missing keys are added.
using SetupChanges = std::vector<std::pair<QString, QString>>;

// The name a player knows a setup key by ("Bike Model" for bike), for messages.
QString setup_field_label(const QString& key);

// Refuses (ValueError naming the field) a value holding a line-break character: it would split
// its line and could inject keys into the setup file and the game configuration.
void check_setup_values(const SetupChanges& changes);

// The new bytes of a setup file from its old bytes. The old bytes are read as UTF-8 with a leading
// byte-order mark skipped and invalid sequences replaced; the result is as setup_text_bytes gives it.
// Raises ValueError as check_setup_values does.
QByteArray rewrite_setup_text(const QByteArray& old_bytes, const SetupChanges& changes);

// Rewrites the setup file at path: when its bytes change, a backup with its times goes to BACKUPS
// (the file name, ".", the time stamp, ".bak") and the file is replaced atomically. Returns the
// backup path, or none when no byte changed (nothing is written then). Raises OsError or ValueError.
std::optional<QString> save_setup_file(const QString& path, const SetupChanges& changes);
