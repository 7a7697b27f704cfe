/*
 * Reads the local records file and turns it into the filtered list and the card texts. The reader
 * bounds the file's size and hands the bytes to the parser; both answer unusable input with an
 * empty array, so a caller sees no difference between a missing, broken or empty file. Choosing
 * and formatting then work on those records without changing them.
 */
#include "community/records_rules.h"

#include "gamefiles/text.h"

#include <QFile>
#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// Downloads as a number for ordering; anything that is not a number counts as 0.
double downloads_of(const Json& record)
{
    const auto it = record.find("downloads");
    return it != record.end() && it->is_number() ? it->get<double>() : 0.0;
}

QString searchable_text(const Json& record)
{
    // Values are searched but not keys, including fields that no card shows. "Red Sand" and 250
    // become "red sand 250", so a search may span two neighbouring values.
    QStringList parts;
    for (const auto& item : record.items())
        parts << record_value_text(item.value());
    return casefold(parts.join(QLatin1Char(' ')));
}

} // namespace

Json parse_community_records(const QByteArray& bytes)
{
    // A byte-order mark makes the text invalid JSON here; the parser would skip it otherwise.
    if (starts_with_bom(bytes) || !decode_utf8_strict(bytes, false))
        return Json::array();
    const auto too_deep = [](int depth, Json::parse_event_t, Json&) {
        // Throwing stops the parse at once; returning false would merely discard the value and
        // read on.
        if (depth > MAX_RECORDS_DEPTH)
            throw std::length_error("nested too deeply");
        return true;
    };
    try {
        Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), too_deep);
        return value.is_array() ? value : Json::array();
    } catch (const std::exception&) {
        return Json::array();
    }
}

Json read_community_records(const QString& path)
{
    QFile file(path);
    // The size is tested first so that an oversized file is not loaded at all.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_RECORDS_FILE_BYTES)
        return Json::array();
    // One byte past the bound tells a file that grew meanwhile from one that fits.
    const QByteArray bytes = file.read(MAX_RECORDS_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MAX_RECORDS_FILE_BYTES)
        return Json::array();
    return parse_community_records(bytes);
}

QString record_value_text(const Json& value)
{
    // Taken directly, because dump() would put quotes around it.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString record_field(const Json& record, const char* key, const QString& fallback)
{
    // A null counts as missing, but an empty string is kept and shown as it is.
    const auto it = record.find(key);
    return it == record.end() || it->is_null() ? fallback : record_value_text(*it);
}

std::vector<Json> records_to_show(const Json& records, const QString& category, const QString& search)
{
    std::vector<Json> shown;
    if (!records.is_array())
        return shown;
    const std::string wanted = category.toStdString();
    // This choice takes every object, even one without a category; the others need an exact,
    // case-sensitive match.
    const bool by_downloads = category == MOST_DOWNLOADED;
    for (const Json& record : records) {
        if (!record.is_object())
            continue;
        const auto it = record.find("category");
        if (by_downloads || (it != record.end() && it->is_string() && it->get<std::string>() == wanted))
            shown.push_back(record);
    }
    // Stable, so equal counts keep file order: 5, missing, 9, 0 becomes 9, 5, missing, 0.
    if (by_downloads)
        std::stable_sort(shown.begin(), shown.end(),
                         [](const Json& a, const Json& b) { return downloads_of(a) > downloads_of(b); });
    const QString needle = casefold(search);
    if (!needle.isEmpty())
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                                   [&](const Json& r) { return !searchable_text(r).contains(needle); }),
                    shown.end());
    return shown;
}

QString record_card_text(const Json& record)
{
    const QString dot = QStringLiteral("   •   ");
    return record_field(record, "title", QStringLiteral("Untitled")) + dot +
           record_field(record, "bike", QStringLiteral("Unknown")) + dot +
           record_field(record, "author", QStringLiteral("Unknown rider"));
}

// Shows the stored value as text, even one that is no number and sorts as 0.
QString record_card_downloads(const Json& record)
{
    return record_field(record, "downloads", QStringLiteral("0")) + QStringLiteral(" downloads");
}
