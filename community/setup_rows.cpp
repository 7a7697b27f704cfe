/*
 * Turns a published setup row into settings and name texts for an install, and a local setup
 * record into a row for a publish. On the install side check_published_row rejects an unusable row
 * first, then installed_settings cleans each value with installed_value and lets
 * installable_setting judge the cleaned text. The resulting SetupRecord is what
 * installed_setup_text writes out. No state is kept between calls: the publish checks and name
 * helpers report through return values, while check_published_row throws ValueError.
 */
#include "community/setup_rows.h"

#include "community/community_rules.h"
#include "community/mod_rules.h"
#include "gamefiles/errors.h"
#include "gamefiles/tables.h"
#include "gamefiles/text.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

const QString TXT = QStringLiteral(".txt");

bool ends_with_txt(const QString& name)
{
    return name.endsWith(TXT, Qt::CaseInsensitive);
}

// Every accepted character is ASCII, which is why install_name_base can narrow it to a single
// UTF-16 unit without loss.
bool allowed_in_name_base(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '.' || c == '-';
}

// The JSON text of one string as the backend's writer escapes it with ASCII output.
qsizetype escaped_length(const QString& text)
{
    // Starts at 2 for the enclosing quotes. The text a"b gives 2 + 1 + 2 + 1 = 6, and a character
    // outside the Basic Multilingual Plane adds 12 because both its units are counted.
    qsizetype length = 2;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t')
            length += 2;
        else if (u >= 0x20 && u <= 0x7E)
            length += 1;
        else
            length += 6; // \uXXXX (DEL too), and a pair of them outside the Basic Multilingual Plane
    }
    return length;
}

// A JSON string's text with every character: QString::fromStdString drops a leading
// byte-order mark.
QString json_string_text(const std::string& text)
{
    return decode_utf8_lenient(QByteArray::fromStdString(text), false);
}

} // namespace

QString value_text(const Json& value)
{
    // Strings are taken out before the dump below, which would put quotes around them and escape
    // their content.
    if (value.is_string())
        return json_string_text(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.is_null())
        return QStringLiteral("None");
    // The replace handler substitutes invalid UTF-8 inside the value; the default handler would
    // throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString member_text_or(const Json& row, const char* key, const QString& fallback)
{
    if (!row.is_object())
        return fallback;
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return fallback;
    const QString text = value_text(*it);
    // The number 0 and the value false give "0" and "False", so neither falls back.
    return text.isEmpty() ? fallback : text;
}

QString installed_value(const Json& value)
{
    const QString text = value_text(value);
    QString single_line;
    single_line.reserve(text.size());
    for (const QChar c : text)
        if (!is_line_break(c.unicode()))
            single_line.append(c);
    // The cut comes after the removal, so line breaks do not use up any of the 512 code points.
    return code_point_left(single_line, INSTALLED_VALUE_LIMIT);
}

namespace {

// A number as the program writes one: an optional "-", digits with at most one ".", an optional
// exponent. Anything else ("1,000", " 5", a Unicode minus) the game would read as another number.
bool plain_number(const QString& value, double& v)
{
    // Accepts "5", "5.", ".5" and "-1e3"; refuses "+5", "." and "0x10".
    static const QRegularExpression form(
        QStringLiteral("^-?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!form.match(value).hasMatch())
        return false;
    bool number = false;
    v = QLocale::c().toDouble(value, &number);
    // A value such as 1e999 has the right form but overflows a double, and is refused here.
    return number && std::isfinite(v);
}

} // namespace

// Expects a value already cleaned by installed_value. The tests run in order and the first table
// that knows the key decides alone; a key none of them knows is accepted with any text free of
// control characters.
bool installable_setting(const QString& key, const QString& value)
{
    if (key == QLatin1String("name") || key == QLatin1String("number"))
        return false;
    // Every SELECT refuses a control character: a setup holding one could never be applied.
    const QList<uint> code_points = value.toUcs4();
    if (std::any_of(code_points.cbegin(), code_points.cend(), [](uint c) { return is_control(c); }))
        return false;
    if (is_kit_key(key))
        return !value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\')) &&
               !value.contains(QLatin1Char(':')) && !value.contains(QLatin1String("..")) && !is_device_name(value);
    // The comparison is exact, so a choice in other letter case is refused.
    if (const QStringList* choices = choices_of(key))
        return choices->contains(value);
    // Both ends of the range are allowed.
    if (const auto range = LIMITS.constFind(key); range != LIMITS.cend()) {
        double v = 0;
        return plain_number(value, v) && v >= range->minimum && v <= range->maximum;
    }
    // This key has no entry in LIMITS when control gets here, so only the number's form and
    // finiteness count.
    if (key == QLatin1String("land_damping_rampup")) {
        double v = 0;
        return plain_number(value, v);
    }
    return true;
}

SetupRecord installed_settings(const Json& setup_data)
{
    SetupRecord settings;
    if (!setup_data.is_object())
        return settings;
    for (auto it = setup_data.begin(); it != setup_data.end(); ++it) {
        // Only an exact allowed key counts: any other byte (a byte-order mark too) makes it foreign.
        const QString key = QString::fromLatin1(it.key().data(), qsizetype(it.key().size()));
        if (!ACTIVE_SETUP_KEYS.contains(key))
            continue;
        const QString value = installed_value(it.value());
        // A refused setting is left out and the others still install. The text tested is exactly
        // the text stored.
        if (installable_setting(key, value))
            settings.set(key, value);
    }
    return settings;
}

InstallableSetup check_published_row(const Json& row)
{
    const Json empty = Json::object();
    // Both operands are const lvalues, so this binds to one of them without a copy; empty
    // therefore has to outlive fields.
    const Json& fields = row.is_object() ? row : empty;
    const auto status = fields.find("status");
    // The type is tested before get, which would throw a JSON exception instead of the user's
    // message.
    if (status == fields.end() || !status->is_string() || status->get<std::string>() != "approved")
        throw ValueError(QStringLiteral("This setup is not published."));
    const auto data = fields.find("setup_data");
    if (data == fields.end() || !data->is_object() || data->empty())
        throw ValueError(QStringLiteral("Invalid setup data."));
    InstallableSetup setup;
    setup.settings = installed_settings(*data);
    // A non-empty object can still yield nothing: one holding just "name" ends here.
    if (setup.settings.empty())
        throw ValueError(QStringLiteral("No supported MX Simulator settings in this setup."));
    const auto title = fields.find("title");
    if (title != fields.end())
        setup.title = *title;
    return setup;
}

QString install_name_base(const Json& title)
{
    const QString fallback = QStringLiteral("Community Setup");
    // Null is caught before value_text, which would name the setup "None".
    const QString text = title.is_null() ? QString() : value_text(title);
    if (text.isEmpty())
        return fallback;
    QString base;
    // Walking code points gives one "_" for an emoji, where UTF-16 units would give two.
    for (const char32_t c : text.toUcs4())
        base.append(allowed_in_name_base(c) ? QChar(static_cast<char16_t>(c)) : QChar(u'_'));
    // Example: " ..My/Setup. " has become " ..My_Setup. " and is trimmed to "My_Setup". A title of
    // dots alone leaves nothing and takes the fallback.
    qsizetype start = 0;
    qsizetype end = base.size();
    auto trimmed_away = [](QChar c) { return c == u' ' || c == u'.'; };
    while (start < end && trimmed_away(base.at(start)))
        ++start;
    while (end > start && trimmed_away(base.at(end - 1)))
        --end;
    // Only ASCII is left, so units are code points here.
    base = base.mid(start, end - start).left(INSTALL_BASE_LIMIT);
    return base.isEmpty() ? fallback : base;
}

QString install_candidate(const QString& base)
{
    // One suffix is removed at most: "a.txt.txt" becomes "a.txt".
    return ends_with_txt(base) ? base.chopped(TXT.size()) : base;
}

QString typed_install_name(const QString& entered)
{
    const QString name = utrim(entered);
    if (!ends_with_txt(name))
        return name;
    // Example: "Fast .TXT " is trimmed to "Fast .TXT", chopped to "Fast " and ends as "Fast". An
    // entry of just ".txt" gives an empty name, which usable_install_name refuses.
    QList<uint> stem = name.chopped(TXT.size()).toUcs4();
    while (!stem.isEmpty() && is_unicode_space(stem.back()))
        stem.removeLast();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(stem.constData()), stem.size());
}

bool usable_install_name(const QString& name)
{
    const qsizetype length = code_point_count(name);
    const QList<uint> code_points = name.toUcs4();
    return length >= 1 && length <= INSTALL_NAME_LIMIT && safe_filename(name) &&
           std::none_of(code_points.cbegin(), code_points.cend(), [](uint c) { return is_control(c); });
}

QSet<QString> taken_setup_names(const QStringList& setup_paths)
{
    QSet<QString> taken;
    for (const QString& path : setup_paths) {
        const QString name = QFileInfo(path).fileName();
        // "Fast.txt" and "FAST.TXT" become one entry, so a candidate name must be case-folded
        // before it is looked up here.
        taken.insert(casefold(ends_with_txt(name) ? name.chopped(TXT.size()) : name));
    }
    return taken;
}

QByteArray installed_setup_text(const SetupRecord& settings)
{
    QString text;
    // Nothing is escaped, so a line break in a value would start another setting; installed_value
    // has removed them from installed ones.
    for (const auto& [key, value] : settings)
        text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    return text.toUtf8();
}

QString proposed_publish_title(const QString& file_name)
{
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place does not count as an extension: ".txt" stays whole, while "a.b.txt"
    // gives "a.b".
    const QString stem = dot > 0 ? file_name.left(dot) : file_name;
    return code_point_left(stem, 80);
}

std::optional<QString> checked_publish_title(const QString& entered)
{
    return mod_title_in_bounds(entered); // the same bounds as a skin or gear post's title
}

qsizetype published_data_length(const SetupRecord& record)
{
    // Example: a record with bike=x measures 2 + 6 + 2 + 3 = 13, the length of {"bike": "x"}.
    qsizetype length = 2; // the braces
    for (const auto& [key, value] : record)
        length += escaped_length(key) + 2 + escaped_length(value); // ": "
    // Separators stand between members only; the test keeps an empty record at 2.
    if (record.size() > 1)
        length += 2 * (record.size() - 1); // ", "
    return length;
}

Json published_setup_row(const QString& user_id, const QString& title, const SetupRecord& record)
{
    Json data = Json::object();
    // Numbers are stored as JSON strings too, so their spelling survives until value_text reads
    // them back.
    for (const auto& [key, value] : record)
        data[key.toStdString()] = value.toStdString();
    Json row = Json::object();
    row["user_id"] = user_id.toStdString();
    row["title"] = title.toStdString();
    row["bike_model"] = record.contains(QStringLiteral("bike"))
                            ? Json(record.value(QStringLiteral("bike")).toStdString())
                            : Json(nullptr);
    row["setup_data"] = std::move(data);
    // check_published_row accepts this exact text and no other status.
    row["status"] = "approved";
    return row;
}

std::optional<QString> title_search_pattern(const QString& search)
{
    QString text = utrim(search);
    if (text.isEmpty())
        return std::nullopt;
    // The backend reads "*" as "%" too: no typed character may act as a wildcard.
    text.remove(QLatin1Char('%'));
    // Typed " MX_50% " reaches like_literal as "MX50".
    text.remove(QLatin1Char('_'));
    text.remove(QLatin1Char('*'));
    return QStringLiteral("%") + like_literal(text) + QStringLiteral("%");
}

int setup_list_height(int rows)
{
    // Up to three rows stay at 420, since 119 * 3 + 20 is 377; four rows give 496.
    return std::max(420, 119 * rows + 20);
}
