#include "window/prefs.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/text.h"
#include "window/rigbay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// Deeper nesting than any preference needs; a file nested deeper is taken as malformed, so a
// hostile file can neither exhaust the stack nor balloon into a huge indented write-back.
constexpr int MAX_PREFS_DEPTH = 64;

// True when the JSON text opens more than max_depth arrays or objects at once. Brackets inside
// strings don't count; text that is no JSON at all is left for the parser to refuse.
bool nested_deeper_than(const QByteArray& bytes, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Keeps the file beside itself under a time-stamped name. A copy leaves a linked file linked;
// a file that can't even be read is moved aside whole instead. Raises OsError, and then the
// file has not been touched.
void keep_aside(const QString& path)
{
    if (platform::entry_kind(os_path(path)) == platform::Entry::missing)
        return;
    const QString kept = path + QStringLiteral(".unreadable-") + backup_stamp();
    try {
        copy_to_new_file(path, kept);
    } catch (const OsError&) {
        if (const platform::Failure failure = platform::place_new(os_path(path), os_path(kept)))
            raise_failure(failure, kept);
    }
}

} // namespace

QByteArray serialize_prefs(const nlohmann::ordered_json& prefs)
{
    const std::string text = prefs.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size() + text.size() / 16));
    // Every line feed in the dump is structural: those inside strings are escaped.
    for (const char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

std::optional<nlohmann::ordered_json> read_prefs_object(const QByteArray& bytes)
{
    if (starts_with_bom(bytes) || !decode_utf8_strict(bytes, false) || nested_deeper_than(bytes, MAX_PREFS_DEPTH))
        return std::nullopt;
    auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

nlohmann::ordered_json parse_prefs(const QByteArray& bytes)
{
    return read_prefs_object(bytes).value_or(nlohmann::ordered_json::object());
}

void write_prefs_file(const QString& path, const nlohmann::ordered_json& prefs)
{
    // A torn write would lose every stored choice, so the file is replaced whole or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw OsError(file.errorString() + QStringLiteral(": ") + QDir::toNativeSeparators(path));
    const QByteArray bytes = serialize_prefs(prefs);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw OsError(file.errorString() + QStringLiteral(": ") + QDir::toNativeSeparators(path));
}

Json Rigbay::load_prefs()
{
    QFile file(locations().PREFS);
    if (!file.open(QIODevice::ReadOnly)) {
        _prefs_unreadable = QFileInfo(file).isFile();
        return Json::object();
    }
    const QByteArray bytes = file.readAll();
    const bool read_whole = file.error() == QFileDevice::NoError;
    std::optional<Json> loaded = read_whole ? read_prefs_object(bytes) : std::nullopt;
    // An empty file holds nothing to lose.
    _prefs_unreadable = !loaded && (!read_whole || !bytes.isEmpty());
    return loaded ? std::move(*loaded) : Json::object();
}

void Rigbay::save_prefs()
{
    // What a cut-off or foreign file still holds (favourites, order, photos, riders) would be
    // gone with the first write: it is kept once, beside the new file.
    if (_prefs_unreadable) {
        keep_aside(locations().PREFS);
        _prefs_unreadable = false;
    }
    write_prefs_file(locations().PREFS, prefs);
}

bool Rigbay::save_prefs_quietly() noexcept
{
    try {
        save_prefs();
        return true;
    } catch (...) {
        return false;
    }
}

bool Rigbay::has_pref(const char* key) const
{
    return prefs.contains(key);
}

QString Rigbay::pref_string(const char* key, const QString& fallback) const
{
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> Rigbay::pref_number(const char* key) const
{
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

int Rigbay::pref_int(const char* key, int fallback) const
{
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_number())
        return fallback;
    if (it->is_number_integer())
        return static_cast<int>(std::clamp<long long>(it->get<long long>(), INT_MIN, INT_MAX));
    const double v = it->get<double>();
    if (!std::isfinite(v))
        return fallback;
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

QStringList Rigbay::pref_string_list(const char* key) const
{
    QStringList out;
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_array())
        return out;
    for (const auto& v : *it)
        if (v.is_string())
            out.append(QString::fromStdString(v.get<std::string>()));
    return out;
}

Json Rigbay::pref_object(const char* key) const
{
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_object())
        return Json::object();
    return *it;
}
