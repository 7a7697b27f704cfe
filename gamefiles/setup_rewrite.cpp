/*
 * Changes chosen keys in a setup file and keeps the text of the other lines. save_setup_file reads
 * the bytes, has rewrite_setup_text build the new ones and compares the two; only a difference
 * leads to a backup and then to the replacement. Values are checked before any text is built, so a
 * refused value leaves the disk untouched. The labels for the error message come from the shared
 * tables.
 */
#include "gamefiles/setup_rewrite.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/tables.h"
#include "gamefiles/temporaries.h"
#include "gamefiles/text.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

template <typename Row>
QString label_in(const std::vector<Row>& rows, const QString& key)
{
    for (const Row& row : rows)
        if (row.key == key)
            return row.label;
    return {};
}

} // namespace

QString setup_field_label(const QString& key)
{
    if (key == QLatin1String("name"))
        return QStringLiteral("Name");
    if (key == QLatin1String("number"))
        return QStringLiteral("Number");
    // The row types differ, so each table is searched by its own label_in call; the first label
    // that isn't empty wins.
    for (const QString& label : {label_in(KIT, key), label_in(SUSPENSION, key), label_in(GEARING, key),
                                 label_in(RIDER_PHYSICS, key), label_in(RIDER_NUMERIC, key),
                                 label_in(RIDER_OPTIONS, key), label_in(CAMERA_SETTINGS, key)})
        if (!label.isEmpty())
            return label;
    return key;
}

void check_setup_values(const SetupChanges& changes)
{
    for (const auto& [key, value] : changes)
        if (has_line_break(value))
            throw ValueError(QStringLiteral("The value of \"%1\" holds a line break, which a setup file can't "
                                            "store. Nothing was saved.")
                                 .arg(setup_field_label(key)));
}

QByteArray rewrite_setup_text(const QByteArray& old_bytes, const SetupChanges& changes)
{
    check_setup_values(changes);
    QHash<QString, QString> wanted;
    for (const auto& [key, value] : changes)
        wanted.insert(key, value);

    const QString text = decode_utf8_lenient(old_bytes, true);
    QStringList lines;
    bool last_has_break = true; // an empty text has no unfinished line
    QSet<QString> found;
    for (const TextLine& line : split_lines(text)) {
        last_has_break = !line.brk.isEmpty();
        const qsizetype eq = line.text.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? QString() : utrim(line.text.left(eq));
        const auto it = eq < 0 ? wanted.constEnd() : wanted.constFind(key);
        // A line without "=" takes this path too and is copied with its own break.
        if (it == wanted.constEnd()) {
            lines.append(line.text + line.brk);
            continue;
        }
        // Spaces around the key and the old value are dropped: "bike = a" with a new value b
        // becomes "bike=b". Each line of a repeated key is rewritten, since readers take the last
        // one.
        lines.append(key + QLatin1Char('=') + *it + line.brk);
        found.insert(key);
    }

    const QString added_break = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    for (const auto& [key, value] : changes) {
        // An empty value clears a line that exists but never adds a new one.
        if (found.contains(key) || value.isEmpty())
            continue;
        // Any break ends the last line (a form feed as well as LF): only a line without one
        // needs a break before the first added key, or an empty line would appear.
        if (!last_has_break) {
            // The list can't be empty here, because the flag turns false only for a line just
            // read. Adding number=7 to "name=b" gives "name=b", a break, then "number=7" and a
            // break.
            lines.last() += added_break;
            last_has_break = true;
        }
        lines.append(key + QLatin1Char('=') + value + added_break);
        found.insert(key); // a key given twice is added once
    }
    return setup_text_bytes(lines.join(QString()));
}

std::optional<QString> save_setup_file(const QString& path, const SetupChanges& changes)
{
    const QByteArray old_bytes = read_file_bytes(path);
    const QByteArray new_bytes = rewrite_setup_text(old_bytes, changes);
    if (new_bytes == old_bytes)
        return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    const QString backups = locations().BACKUPS;
    make_folders(backups);
    const QString backup = backups + QLatin1Char('/') + name + QLatin1Char('.') + backup_stamp() +
                           QStringLiteral(".bak");
    // The copy comes first, so if it throws, the setup file still holds its old bytes.
    copy_with_times(path, backup);
    replace_file_atomically(path, new_bytes, name + SETUP_TMP_SUFFIX);
    return backup;
}
