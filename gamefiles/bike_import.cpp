#include "gamefiles/bike_import.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/text.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

#ifdef Q_OS_WIN
const char* const LINE_BREAK = "\r\n";
#else
const char* const LINE_BREAK = "\n";
#endif

// A file's text, decoded strictly with a leading byte-order mark skipped.
QString strict_text(const QString& path)
{
    QString error;
    const std::optional<QString> text = decode_utf8_strict(read_file_bytes(path), true, &error);
    if (!text)
        throw DecodeError(error);
    return *text;
}

} // namespace

QStringList bike_ids_in(const QString& text)
{
    QStringList ids;
    QSet<QString> seen;
    for (const TextLine& line : split_lines(text)) {
        const QString id = utrim(line.text);
        if (!seen.contains(id) && BIKE_ID().match(id).hasMatch()) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

QStringList read_bike_ids(const QString& path)
{
    return bike_ids_in(strict_text(path));
}

QByteArray bike_catalog_bytes(const QStringList& ids)
{
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        const QString fa = casefold(a), fb = casefold(b);
        return fa != fb ? codepoint_less(fa, fb) : codepoint_less(a, b);
    });
    QByteArray bytes;
    for (const QString& id : sorted)
        bytes += id.toUtf8() + LINE_BREAK;
    return bytes;
}

void merge_into_bike_catalog(const QStringList& ids)
{
    const Locations& where = locations();
    make_folders(where.DATA);
    QStringList all;
    // The scan reads a catalogue with a leading byte-order mark skipped, so the import does too:
    // the first id must not be lost because a hand-made file began with a mark.
    if (QFileInfo::exists(where.BIKE_CATALOG))
        all = bike_ids_in(strict_text(where.BIKE_CATALOG));
    QSet<QString> held(all.cbegin(), all.cend());
    for (const QString& id : ids)
        if (!held.contains(id)) {
            held.insert(id);
            all.append(id);
        }
    replace_file_atomically(where.BIKE_CATALOG, bike_catalog_bytes(all), QStringLiteral("stock_bikes.txt.rigbay_tmp"));
}
