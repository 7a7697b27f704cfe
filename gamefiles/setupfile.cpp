/*
 * Turns setup files into records and judges new file names. Bytes are read from disk, decoded
 * leniently and cut into lines by for_each_setup_entry, which hands key and value views to a
 * callback; the callback stores copies in a SetupRecord. The record pairs an ordered list with a
 * hash of positions, and both must change together. The name checks at the end touch no file and
 * share the device and ending tests, so the refusal and its explanation agree.
 */
#include "gamefiles/setupfile.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/text.h"

#include <optional>

// A known key keeps its place and only its value changes: a=1, b=2, a=3 leaves a=3, b=2.
void SetupRecord::set(const QString& key, const QString& value)
{
    const auto it = index_.constFind(key);
    if (it != index_.constEnd()) {
        entries_[static_cast<size_t>(*it)].second = value;
        return;
    }
    // Must run before the append, while the old size is still the position the new entry will get.
    index_.insert(key, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(key, value);
}

// The fallback is for absent keys only; a line "x=" stores an empty value, and that empty value is
// returned.
QString SetupRecord::value(const QString& key, const QString& fallback) const
{
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? fallback : entries_[static_cast<size_t>(*it)].second;
}

void SetupRecord::remove(const QString& key)
{
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return;
    entries_.erase(entries_.begin() + *it);
    // Erasing moves every later entry down by one, so the stored positions are rebuilt; a stale
    // one would point at the wrong entry or past the end.
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
        index_.insert(entries_[i].first, static_cast<qsizetype>(i));
}

namespace {

// The file's bytes, stopping once more than limit have come (when a limit is given).
QByteArray read_bytes(const QString& path, platform::File::Pipes pipes, std::optional<qint64> limit)
{
    platform::Failure failure;
    platform::File file = platform::File::open_read(os_path(path), pipes, failure);
    if (failure)
        raise_failure(failure, path);
    QByteArray bytes;
    char buf[65536];
    while (!limit || bytes.size() <= *limit) {
        const std::int64_t n = file.read(buf, sizeof buf, failure);
        if (n < 0)
            raise_failure(failure, path);
        if (n == 0)
            break;
        bytes.append(buf, static_cast<qsizetype>(n));
    }
    return bytes;
}

} // namespace

QByteArray read_file_bytes(const QString& path)
{
    return read_bytes(path, platform::File::Pipes::wait, std::nullopt);
}

QByteArray read_file_bytes_bounded(const QString& path, qint64 limit)
{
    return read_bytes(path, platform::File::Pipes::never_wait, limit);
}

void for_each_setup_entry(QStringView text, const std::function<void(QStringView key, QStringView value)>& fn)
{
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype eq = -1;
    // Running to i == n gives one extra pass that counts the end of the text as a break, so a last
    // line without one is still delivered. For "a=1" the pass at i = 3 calls fn, then i becomes 4
    // and the loop ends.
    for (qsizetype i = 0; i <= n;) {
        const qsizetype brk = i < n ? line_break_length(text, i) : 1;
        if (brk == 0) {
            // Only the first "=" of a line splits it: "a=b=c" gives key "a" and value "b=c". A
            // line without one is skipped.
            if (eq < 0 && text.at(i) == u'=')
                eq = i;
            ++i;
            continue;
        }
        if (eq >= 0)
            fn(utrim(text.sliced(start, eq - start)), utrim(text.sliced(eq + 1, i - eq - 1)));
        i += brk;
        start = i;
        eq = -1;
    }
}

SetupRecord parse_setup_text(const QString& text)
{
    SetupRecord record;
    // The views point into text, so the record takes its own copies.
    for_each_setup_entry(text, [&](QStringView key, QStringView value) { record.set(key.toString(), value.toString()); });
    return record;
}

SetupRecord setup_data(const QString& path)
{
    return parse_setup_text(decode_utf8_lenient(read_file_bytes(path), true));
}

// The result follows the order of the file, not of keys, and a wanted key the file lacks is simply
// absent.
SetupRecord setup_values(const QString& path, const QStringList& keys)
{
    SetupRecord record;
    const QString text = decode_utf8_lenient(read_file_bytes(path), true);
    for_each_setup_entry(text, [&](QStringView key, QStringView value) {
        for (const QString& wanted : keys)
            if (key == wanted) {
                record.set(wanted, value.toString());
                // Leaves the callback only; later lines are still visited, so a later duplicate
                // replaces the value.
                return;
            }
    });
    return record;
}

QByteArray setup_text_bytes(const QString& text)
{
    const QByteArray mark = text.startsWith(QChar(0xFEFF)) ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    return mark + text.toUtf8();
}

bool is_device_name(const QString& name)
{
    static const QStringList devices = [] {
        QStringList list = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                            QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        const QString digits = QStringLiteral("0123456789\u00B9\u00B2\u00B3");
        for (const QChar d : digits)
            list << QStringLiteral("COM") + d << QStringLiteral("LPT") + d;
        return list;
    }();
    // Windows drops the extension and the blanks before it: "nul .txt" is NUL too.
    QString base = name.section(QLatin1Char('.'), 0, 0);
    // With "nul .txt" the part before the first dot is "nul ", which matches only once the blank
    // is gone.
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return devices.contains(base, Qt::CaseInsensitive);
}

namespace {

// Windows drops a dot or a blank at the end of a name.
bool ends_in_dot_or_blank(const QString& name)
{
    return name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '));
}

} // namespace

bool safe_filename(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|\r\n");
    for (const QChar c : name)
        if (forbidden.contains(c) || c.unicode() == 0)
            return false;
    return !is_device_name(name) && !ends_in_dot_or_blank(name);
}

std::optional<QString> windows_name_problem(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    // Tested before the ending, so "nul." is explained as a device name. The two-argument arg call
    // fills both places at once, so a "%2" inside the name stays as typed.
    if (is_device_name(name))
        return QStringLiteral("\"%1\" can't be a file name: Windows keeps %2 for a device, in any letter case "
                              "and with any extension.")
            .arg(name, name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper());
    if (ends_in_dot_or_blank(name))
        return QStringLiteral("\"%1\" can't be a file name: Windows drops a dot or a blank at the end of a name.")
            .arg(name);
    return std::nullopt;
}
