#pragma once
// The local community records of "community_preview.json": how the file is read, the text a
// record's values show, and which records a category and a search keep. No widgets here.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

// A records file larger than this is not read: it counts as unreadable (start-up would
// otherwise hold it, several times over, in memory).
constexpr qint64 MAX_RECORDS_FILE_BYTES = 16 * 1024 * 1024;

// Nesting deeper than this counts as invalid JSON (deeper values can't be shown or searched
// without exhausting the stack).
constexpr int MAX_RECORDS_DEPTH = 256;

// The category that stands for every record, ordered by downloads.
inline const QString MOST_DOWNLOADED = QStringLiteral("Most Downloaded");

// The records a file's bytes hold: the JSON array when the bytes are strict UTF-8 without a
// byte-order mark and parse as JSON whose value is an array; an empty array otherwise.
nlohmann::ordered_json parse_community_records(const QByteArray& bytes);

// The same for a file; a missing, unreadable or oversized file gives an empty array. Never fails.
nlohmann::ordered_json read_community_records(const QString& path);

// The text form of a value: a text as it is, a number as JSON writes it, anything else as
// compact JSON.
QString record_value_text(const nlohmann::ordered_json& value);

// A record's field for a card: its text form, or the fallback when the key is absent or null.
QString record_field(const nlohmann::ordered_json& record, const char* key, const QString& fallback);

// The records to draw, in order: for MOST_DOWNLOADED every record by downloads, largest first
// (ties in file order), else those whose "category" is exactly the category, in file order; then
// those whose values' text forms, joined by single spaces and case-folded, contain the
// case-folded search text. Entries that are not objects are left out.
std::vector<nlohmann::ordered_json> records_to_show(const nlohmann::ordered_json& records, const QString& category,
                                                    const QString& search);

// A card's two texts: title, bike and author joined by "   •   ", and the downloads followed by
// " downloads".
QString record_card_text(const nlohmann::ordered_json& record);
QString record_card_downloads(const nlohmann::ordered_json& record);
