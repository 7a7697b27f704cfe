/*
 * Recognises this program's temporary files by name and sweeps up the leftovers. The sweep pairs
 * each folder with its own name test and hands both to one helper, which lists the folder, filters
 * the names and deletes what is a regular file. Both tests accept an optional tail of a dash and
 * eight lowercase hex digits.
 */
#include "gamefiles/temporaries.h"

#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

const QString SETUP_TMP_SUFFIX = QStringLiteral(".rigbay_tmp");
const QString CONFIG_CAMERA_TMP = QStringLiteral("config.rigbay_tmp");
const QString CONFIG_ACTIVE_TMP = QStringLiteral("config.rigbay_active_tmp");

namespace {

// The unique form that unique_temporary_name adds.
const QString UNIQUE_FORM = QStringLiteral("(?:-[0-9a-f]{8})?");

void remove_matching(const QString& folder, bool (*matches)(const QString&))
{
    // A folder that doesn't exist yet has nothing to sweep, so this ends quietly.
    if (!QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    // The names are collected before the first removal, so deleting doesn't disturb the listing.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        if (!matches(name))
            continue;
        const std::string path = os_path(dir.filePath(name));
        // Removing a name never follows a link, so a link put there since this look stays safe too.
        if (platform::entry_kind(path) == platform::Entry::file)
            platform::remove_file(path);
    }
}

} // namespace

bool is_setup_temporary_name(const QString& name)
{
    // The ".+" wants at least one character before the suffix, so a bare ".rigbay_tmp" doesn't
    // match, while "race.txt.rigbay_tmp-0a1b2c3d" does.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral(".+") + QRegularExpression::escape(SETUP_TMP_SUFFIX) +
                                            UNIQUE_FORM),
        QRegularExpression::DotMatchesEverythingOption);
    return form.match(name).hasMatch();
}

bool is_config_temporary_name(const QString& name)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:%1|%2)%3")
            .arg(QRegularExpression::escape(CONFIG_CAMERA_TMP), QRegularExpression::escape(CONFIG_ACTIVE_TMP),
                 UNIQUE_FORM)));
    return form.match(name).hasMatch();
}

void remove_leftover_temporaries()
{
    const Locations& where = locations();
    remove_matching(where.SETUPS, is_setup_temporary_name);
    remove_matching(QFileInfo(where.CONFIG).absolutePath(), is_config_temporary_name);
}
