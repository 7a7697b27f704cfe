#include "gamefiles/config.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/probe.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/tables.h"
#include "gamefiles/temporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

// The key of a configuration line: the trimmed text before its first "="; none without one.
std::optional<QString> line_key(const QString& text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return utrim(text.left(eq));
}

QString six_decimals(double value)
{
    return QString::number(value, 'f', 6);
}

// The configuration must be an existing regular file before anything else is looked at.
void require_config()
{
    const QString path = locations().CONFIG;
    const QFileInfo info(path);
    if (info.isDir())
        throw OsError(QStringLiteral("MX Simulator config is a folder, not a file: ") + QDir::toNativeSeparators(path));
    if (!info.isFile())
        throw NotFoundError(QStringLiteral("MX Simulator config not found: ") + QDir::toNativeSeparators(path));
}

// The configuration's bytes, with its access and modification times from before this read
// touched them, so that a backup can keep the times the file had.
struct RawConfig {
    QByteArray bytes;
    std::optional<platform::FileMeta> before;
};

RawConfig read_config()
{
    const QString path = locations().CONFIG;
    RawConfig raw;
    platform::FileMeta meta;
    if (!platform::read_meta(os_path(path), meta))
        raw.before = meta;
    raw.bytes = read_file_bytes(path);
    return raw;
}

// Writes the new bytes over the configuration after a backup; nothing at all (not even the
// backups folder) when no byte changes. Returns the backup's path, or none.
std::optional<QString> commit_config(const RawConfig& raw, const QByteArray& bytes, const QString& prefix,
                                     const QString& tmp_name)
{
    if (bytes == raw.bytes)
        return std::nullopt;
    const Locations& where = locations();
    make_folders(where.BACKUPS);
    const QString backup = where.BACKUPS + QLatin1Char('/') + prefix + backup_stamp() + QStringLiteral(".bak");
    copy_with_times(where.CONFIG, backup); // never leaves a half-written copy behind
    if (raw.before) {
        // Reading the configuration above may have moved its access time; keep the earlier one.
        platform::put_meta(os_path(backup), *raw.before);
    }
    replace_file_atomically(where.CONFIG, bytes, tmp_name);
    return backup;
}

// The setup's entries that may go into the configuration, with the camera values on top.
// Blank kit values are left out so the game keeps its previous bike and gear.
QHash<QString, QString> kept_values(const SetupRecord& setup, const std::optional<ConfigValues>& camera_values)
{
    QHash<QString, QString> kept;
    for (const auto& [key, value] : setup) {
        if (!ACTIVE_SETUP_KEYS.contains(key) || (is_kit_key(key) && utrim(value).isEmpty()))
            continue;
        kept.insert(key, value);
    }
    if (camera_values)
        for (auto it = camera_values->cbegin(); it != camera_values->cend(); ++it)
            kept.insert(it.key(), six_decimals(it.value()));
    return kept;
}

} // namespace

void check_config_value(const QString& key, const QString& value)
{
    const auto refuse = [&](const QString& why) {
        throw ValueError(QStringLiteral("The value of \"%1\" can't be a game setting: %2. Nothing changed.")
                             .arg(key, why));
    };
    if (code_point_count(value) > MAX_CONFIG_VALUE_LENGTH)
        refuse(QStringLiteral("it is longer than %1 characters").arg(MAX_CONFIG_VALUE_LENGTH));
    // A tab is an ordinary character of a setting (a rider name may hold one), and U+FFFD is what
    // a name that was not UTF-8 reads as; both are written as they are. Any other control
    // character (NUL included) can't be part of a setting the game reads.
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            refuse(QStringLiteral("it holds a control character"));
}

ConfigText decode_config(const QByteArray& raw)
{
    QString error;
    const std::optional<QString> text = decode_utf8_strict(raw, true, &error);
    if (!text)
        throw DecodeError(error);
    ConfigText config;
    config.bom = starts_with_bom(raw);
    config.lines = split_lines(*text);
    for (const TextLine& line : config.lines)
        if (const std::optional<QString> key = line_key(line.text))
            config.keys.insert(*key);
    return config;
}

QByteArray rewrite_config(const ConfigText& config, const QHash<QString, QString>& values)
{
    QString text;
    for (const TextLine& line : config.lines) {
        const std::optional<QString> key = line_key(line.text);
        const auto value = key ? values.constFind(*key) : values.constEnd();
        if (value == values.constEnd()) {
            text += line.text;
        } else {
            if (has_line_break(*value))
                throw ValueError(QStringLiteral("The value of \"%1\" holds a line break and can't be written to the "
                                                "game config.")
                                     .arg(*key));
            text += *key + QLatin1Char('=') + *value;
        }
        text += line.brk;
    }
    return (config.bom ? BOM : QByteArray()) + text.toUtf8();
}

std::optional<QString> write_config_camera(const ConfigValues& values)
{
    require_config();
    const RawConfig raw = read_config();
    const ConfigText config = decode_config(raw.bytes);

    QStringList missing;
    QHash<QString, QString> selected;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!config.keys.contains(it.key()))
            missing.append(it.key());
        selected.insert(it.key(), six_decimals(it.value()));
    }
    if (!missing.isEmpty()) {
        std::sort(missing.begin(), missing.end(), codepoint_less);
        throw ValueError(QStringLiteral("Missing camera settings in MX Simulator config: ") +
                         missing.join(QStringLiteral(", ")));
    }
    return commit_config(raw, rewrite_config(config, selected), QStringLiteral("config."),
                         CONFIG_CAMERA_TMP);
}

ActivationResult activate_setup_config(const QString& path, const std::optional<ConfigValues>& camera_values)
{
    if (game_is_running())
        throw RefusalError(QStringLiteral("Close MX Simulator before setting an active setup."));
    require_config();
    const QHash<QString, QString> kept = kept_values(setup_data(path), camera_values);
    if (kept.isEmpty())
        throw ValueError(QStringLiteral("Selected setup contains no supported MX Simulator settings."));

    const RawConfig raw = read_config();
    const ConfigText config = decode_config(raw.bytes);
    ActivationResult result;
    QHash<QString, QString> selected;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (config.keys.contains(it.key())) {
            result.matched.insert(it.key());
            selected.insert(it.key(), it.value());
        } else {
            result.skipped.insert(it.key());
        }
    }
    if (result.matched.isEmpty())
        throw ValueError(QStringLiteral("No matching setup keys were found in the game config. Nothing changed."));
    // Checked in key order, so the same setup always names the same key.
    QStringList written(result.matched.cbegin(), result.matched.cend());
    std::sort(written.begin(), written.end(), codepoint_less);
    for (const QString& key : written)
        check_config_value(key, selected.value(key));
    result.backup = commit_config(raw, rewrite_config(config, selected), QStringLiteral("config.active."),
                                  CONFIG_ACTIVE_TMP);
    return result;
}
