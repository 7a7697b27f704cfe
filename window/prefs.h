#pragma once
// The preferences file's exact form: two-space JSON, non-ASCII escaped, CR LF line breaks.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The bytes of the preferences file for this mapping.
QByteArray serialize_prefs(const nlohmann::ordered_json& prefs);

// The mapping in a preferences file's bytes, or none for anything that is not a JSON object in
// strict UTF-8 without a byte-order mark, or that nests more than 64 levels.
std::optional<nlohmann::ordered_json> read_prefs_object(const QByteArray& bytes);
// The same, with an empty mapping for none.
nlohmann::ordered_json parse_prefs(const QByteArray& bytes);

// Writes the preferences file atomically (temporary file beside it, then one rename).
// Raises OsError with the system's text; the folder is never created here.
void write_prefs_file(const QString& path, const nlohmann::ordered_json& prefs);
