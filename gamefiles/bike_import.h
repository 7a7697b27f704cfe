#pragma once
// Importing bike ids into the bike catalogue file, the only writer of that file.

#include <QString>
#include <QStringList>

// The distinct bike ids of a text, one a line: each line trimmed and kept when it matches
// BIKE_ID whole, letter case as written, in the order first seen.
QStringList bike_ids_in(const QString& text);

// The ids of a file the player chose: strict UTF-8 with a leading byte-order mark skipped.
// Raises OsError (NotFoundError when missing) or DecodeError with the decoder's text.
QStringList read_bike_ids(const QString& path);

// The catalogue's bytes for these ids: sorted by case-folded text (exact text breaks ties),
// one a line, each ended by the platform's line break, UTF-8 without a byte-order mark.
QByteArray bike_catalog_bytes(const QStringList& ids);

// Writes BIKE_CATALOG anew with its own valid ids and the given ones, creating DATA when
// needed. The catalogue is replaced in one rename, so a failed write leaves the old one whole.
// Raises OsError or DecodeError (a catalogue that is not UTF-8 is left as it is).
void merge_into_bike_catalog(const QStringList& ids);
